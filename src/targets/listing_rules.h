// How a folder listing is filtered and ordered the way the Win32 search
// does it, for the platforms that list otherwise, and the file paths of a
// /proc/PID/maps text. Pure text rules, so they are tested anywhere.

#ifndef QUIL_TARGETS_LISTING_RULES_H_
#define QUIL_TARGETS_LISTING_RULES_H_

#include <string>
#include <string_view>
#include <vector>

namespace quil {

// A mask as FindFirstFileA reads it, which may differ from Wine's reading:
// '*' matches any run of characters, but right before a dot only up to the
// name's last dot; '?' one character, or none before a dot or at the end;
// a dot before '?' or '*' also matches the end of the name, so "*.*"
// matches every name. Dots and blanks at the end go, as from any path's
// last part. The mask and the names must come folded to one case.
template <typename Char>
class NameMask {
 public:
  explicit NameMask(std::basic_string_view<Char> folded_mask);

  bool Matches(std::basic_string_view<Char> folded_name) const;
  // "*", "*.*" and the like: nothing to look at in a name.
  bool MatchesEveryName() const {
    return parts_.size() == 1 && parts_[0].kind == Kind::kAny;
  }

 private:
  enum class Kind { kAny, kToLastDot, kOne, kDotOrEnd, kLiteral };
  struct Part {
    Kind kind;
    Char c;
  };
  std::vector<Part> parts_;
};

extern template class NameMask<char>;
extern template class NameMask<wchar_t>;

// Matches the name `name` against the mask `mask` as above, ASCII letters
// without case (names are bytes in whatever code page).
bool MatchesMask(std::string_view name, std::string_view mask);

// MatchesMask for the many names of a listing, the mask read once.
class FileNameMask {
 public:
  explicit FileNameMask(std::string_view mask);
  bool Matches(std::string_view name) const;

 private:
  NameMask<char> mask_;
};

// Case-blind ascending, like the folder queue and much like NTFS lists;
// names equal but for case follow byte order, so the order is total.
bool ListingOrder(std::string_view a, std::string_view b);

// The path of each line of a /proc/PID/maps text that has one, in order:
// the rest of the line after five fields (address, perms, offset, device,
// inode), spaces inside it kept; " (deleted)" and the like stay on.
std::vector<std::string> MappedPaths(std::string_view maps);

}  // namespace quil

#endif  // QUIL_TARGETS_LISTING_RULES_H_
