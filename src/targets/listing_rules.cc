/*
 * Compiles a file name mask into a list of parts, then runs the parts over a name while keeping
 * the set of positions the match can have reached, so a star needs no backtracking. NameMask
 * compares characters exactly; FileNameMask folds ASCII letters in the mask once and in each name
 * it tests, and MatchesMask builds one for a single test. The listing order and the maps parser
 * are separate functions that share no state with the masks.
 */
#include "targets/listing_rules.h"

#include <algorithm>
#include <cstddef>

#include "base/text.h"

namespace quil {

template <typename Char>
NameMask<Char>::NameMask(std::basic_string_view<Char> mask) {
  const Char kDot = '.';
  // This turns "*." into "*", which matches every name. A mask of nothing but dots and blanks ends
  // up without parts and matches just the empty name.
  while (!mask.empty() && (mask.back() == kDot || mask.back() == Char(' '))) {
    mask.remove_suffix(1);
  }
  // Without this case "*.*" would become kToLastDot, kDotOrEnd, kAny, which MatchesEveryName does
  // not recognise.
  if (mask.size() == 3 && mask[0] == Char('*') && mask[1] == kDot &&
      mask[2] == Char('*')) {
    parts_.push_back({Kind::kAny, 0});
    return;
  }
  for (size_t i = 0; i < mask.size(); ++i) {
    const Char c = mask[i];
    const Char next = i + 1 < mask.size() ? mask[i + 1] : Char(0);
    if (c == Char('?')) {
      parts_.push_back({Kind::kOne, 0});
    } else if (c == Char('*')) {
      parts_.push_back({next == kDot ? Kind::kToLastDot : Kind::kAny, 0});
    } else if (c == kDot && (next == Char('?') || next == Char('*'))) {
      parts_.push_back({Kind::kDotOrEnd, 0});
    } else {
      parts_.push_back({Kind::kLiteral, c});
    }
  }
}

template <typename Char>
bool NameMask<Char>::Matches(std::basic_string_view<Char> name) const {
  if (MatchesEveryName()) return true;
  const size_t n = name.size();
  const size_t last_dot = name.rfind(Char('.'));
  // Which positions in the name the mask read so far can end at.
  std::vector<char> at(n + 1, 0), next(n + 1, 0);
  // For "c?.txt" and "c.txt": 'c' leads to position 1, '?' stays at 1 because a dot follows, and
  // the literals ".txt" lead to 5, the name's end.
  at[0] = 1;
  for (const Part& part : parts_) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t i = 0; i <= n; ++i) {
      if (!at[i]) continue;
      switch (part.kind) {
        case Kind::kAny:
          std::fill(next.begin() + static_cast<ptrdiff_t>(i), next.end(), 1);
          break;
        case Kind::kToLastDot: {
          // With "*.dll" and "a.b.dll" the star may end at 0 to 3, the last dot. Started past the
          // last dot, it may run to the end.
          const size_t end =
              last_dot != std::basic_string_view<Char>::npos && last_dot >= i
                  ? last_dot
                  : n;
          std::fill(next.begin() + static_cast<ptrdiff_t>(i),
                    next.begin() + static_cast<ptrdiff_t>(end) + 1, 1);
          break;
        }
        case Kind::kOne:
          // A '?' that meets a dot or the end takes nothing and leaves the position as it is.
          next[i < n && name[i] != Char('.') ? i + 1 : i] = 1;
          break;
        case Kind::kDotOrEnd:
          if (i < n && name[i] == Char('.')) next[i + 1] = 1;
          if (i == n) next[i] = 1;
          break;
        case Kind::kLiteral:
          if (i < n && name[i] == part.c) next[i + 1] = 1;
          break;
      }
    }
    // After the swap `next` holds the old positions, hence the clearing at the start of each
    // round.
    at.swap(next);
    if (std::find(at.begin(), at.end(), 1) == at.end()) return false;
  }
  return at[n] != 0;
}

// The member functions are defined in this source file, so another character type needs its own
// line here to link.
template class NameMask<char>;
template class NameMask<wchar_t>;

namespace {

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = AsciiLower(c);
  return folded;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  return FileNameMask(mask).Matches(name);
}

FileNameMask::FileNameMask(std::string_view mask) : mask_(Folded(mask)) {}

bool FileNameMask::Matches(std::string_view name) const {
  return mask_.MatchesEveryName() || mask_.Matches(Folded(name));
}

bool ListingOrder(std::string_view a, std::string_view b) {
  if (LessWithoutCase(a, b)) return true;
  if (LessWithoutCase(b, a)) return false;
  return a < b;
}

std::vector<std::string> MappedPaths(std::string_view maps) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < maps.size()) {
    size_t end = maps.find('\n', start);
    if (end == std::string_view::npos) end = maps.size();
    const std::string_view line = maps.substr(start, end - start);
    start = end + 1;
    size_t pos = 0;
    // Each turn skips one field and the blanks after it. An anonymous mapping runs out of line
    // here and adds no path.
    for (int field = 0; field < 5 && pos < line.size(); ++field) {
      while (pos < line.size() && line[pos] != ' ') ++pos;
      while (pos < line.size() && line[pos] == ' ') ++pos;
    }
    if (pos < line.size()) paths.emplace_back(line.substr(pos));
  }
  return paths;
}

}  // namespace quil
