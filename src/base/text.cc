/*
 * Turns numbers into text and back, makes names fit for a terminal or a log line, and compares and
 * matches names. Printable picks the platform's rule and hands over to PrintableText, which walks
 * the bytes and asks Utf8SequenceLength how far each non-ASCII character reaches. AsciiLower is
 * the one folding under both comparisons and the pattern matcher. The functions share no mutable
 * state, so they can be called in any order. Bad input yields false, 0 or an escape; a numeric
 * field out of range throws instead.
 */
#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/numbers.h"
#include "base/run_time_error.h"

namespace quil {

std::string HexText(int32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Unsigned, so that the shift below brings in zeros and the loop ends; a negative signed value
  // would keep its sign bits and never reach 0.
  uint32_t v = static_cast<uint32_t>(value);
  // 32 bits make at most eight hexadecimal digits.
  char buf[8];
  int n = 0;
  // Digits come out lowest first and are reversed below: 404 gives 4, 9, 1 and so "194". The body
  // runs once even for 0, which makes "0".
  do {
    buf[n++] = kDigits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  std::string out;
  out.reserve(n);
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

std::string SignedText(int64_t value) {
  if (value < 0) return std::to_string(value);
  std::string out(1, ' ');
  out += std::to_string(value);
  return out;
}

std::string PlainText(int64_t value) { return std::to_string(value); }

std::string TrimBlanks(std::string_view s) {
  const size_t first = s.find_first_not_of(' ');
  // Empty or all-blank text has no first character to keep; substr would throw on npos.
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

std::string TrimTrailingBlanks(std::string_view s) {
  const size_t last = s.find_last_not_of(' ');
  if (last == std::string_view::npos) return {};
  return std::string(s.substr(0, last + 1));
}

namespace {

void AppendEscaped(unsigned char u, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  *out += "\\x";
  out->push_back(kHex[u >> 4]);
  out->push_back(kHex[u & 0xF]);
}

}  // namespace

size_t Utf8SequenceLength(std::string_view text) {
  // Reads past the end give 0, which is no continuation byte, so a sequence cut short fails the
  // checks below without a length test.
  const auto at = [&text](size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  const unsigned char b = at(0);
  const auto cont = [&at](size_t i) { return (at(i) & 0xC0) == 0x80; };
  if (b < 0x80) return 1;
  // C0 and C1 are left out because they could begin only overlong forms.
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    // The second byte's range is narrowed for two leads: E0 needs A0 or more, else the form is
    // overlong, and ED stops at 9F, since ED A0 starts the surrogates.
    const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
    return at(1) >= lo && at(1) <= hi && cont(2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    // F0 below 90 would be overlong, and F4 above 8F would pass U+10FFFF.
    const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= lo && at(1) <= hi && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// A backslash in the text is not escaped, so the result is for reading and cannot be turned back
// into the exact bytes.
std::string PrintableText(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if ((u < 0x20 && u != '\t') || u == 0x7F) {
      AppendEscaped(u, &out);
      ++i;
      continue;
    }
    if (!utf8 || u < 0x80) {
      out.push_back(text[i++]);
      continue;
    }
    // The byte is 0x80 or above here, so the length is 0 or 2 to 4.
    const size_t n = Utf8SequenceLength(text.substr(i));
    // U+0080 to U+009F: C2 80 to C2 9F.
    const bool c1 =
        n == 2 && u == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (n == 0 || c1) {
      // An invalid byte is escaped alone and reading resumes at the next one, so a valid sequence
      // right after it survives. A C1 control has both its bytes escaped.
      const size_t bytes = n == 0 ? 1 : n;
      for (size_t k = 0; k < bytes; ++k) {
        AppendEscaped(static_cast<unsigned char>(text[i + k]), &out);
      }
      i += bytes;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string LogName(std::string_view name) {
  // Called for every file examined: a name without a tab is copied whole.
  if (name.find('\t') == std::string_view::npos) return std::string(name);
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c == '\t') {
      out += "\\x09";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Printable(std::string_view text) {
#ifdef _WIN32
  return PrintableText(text, /*utf8=*/false);
#else
  return PrintableText(text, /*utf8=*/true);
#endif
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
unsigned char Fold(char c) { return static_cast<unsigned char>(AsciiLower(c)); }

}  // namespace

char AsciiLower(char c) {
  // Unlike tolower, this does not depend on the locale and takes negative char values.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsWithoutCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return AsciiLower(x) == AsciiLower(y);
  });
}

bool LessWithoutCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char x, char y) { return Fold(x) < Fold(y); });
}

int32_t ReadNumericField(std::string_view field) {
  size_t i = 0;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  const size_t digits_start = i;
  while (i < field.size() && IsDigit(field[i])) ++i;
  size_t digit_count = i - digits_start;
  if (i < field.size() && field[i] == '.') {
    const size_t after_point = i + 1;
    size_t j = after_point;
    while (j < field.size() && IsDigit(field[j])) ++j;
    digit_count += j - after_point;
    // A lone point belongs to the number only when digits surround it.
    if (j > after_point || i > digits_start) i = j;
  }
  // Digits on both sides of the point were counted, so "-" and "." end here. Past this line
  // `digits` is not empty, as back() and front() need.
  if (digit_count == 0) return 0;

  std::string_view digits = field.substr(digits_start, i - digits_start);
  if (digits.back() == '.') digits.remove_suffix(1);
  // from_chars wants a digit before the point.
  std::string number = digits.front() == '.' ? "0" : "";
  number.append(digits);
  double value = 0;
  const auto result =
      std::from_chars(number.data(), number.data() + number.size(), value,
                      std::chars_format::fixed);
  // Only a number beyond a double's range, such as 400 nines, stops here; range checking for 32
  // bits is left to the rounding.
  if (result.ec == std::errc::result_out_of_range) {
    throw RunTimeError(err::kOverflow);
  }
  // The sign goes on before the range is checked: -2147483648 fits 32 bits, 2147483648 does not.
  return RoundToInt32(negative ? -value : value);
}

bool ParseInt32(std::string_view text, int32_t* value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars takes a minus but no plus, so the plus is skipped here. The digit test keeps "+-5"
  // from reading as -5.
  if (*begin == '+') {
    ++begin;
    if (begin == end || !IsDigit(*begin)) return false;
  }
  int32_t v = 0;
  const auto result = std::from_chars(begin, end, v);
  // Stopping before the end means trailing characters, as in "5x". `*value` is left untouched on
  // every failure.
  if (result.ec != std::errc() || result.ptr != end) return false;
  *value = v;
  return true;
}

namespace {

char FoldIf(char c, bool fold) { return fold ? AsciiLower(c) : c; }

// The set at pattern[p] (just after '['), matched against `c`; `*end` gets
// the place after its ']'. False with *end = npos when the set is not
// closed, so that '[' is then an ordinary character.
bool SetMatches(std::string_view pattern, size_t p, char c, bool fold,
                size_t* end) {
  bool negate = false;
  if (p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^')) {
    negate = true;
    ++p;
  }
  bool found = false;
  bool first = true;
  // A ']' in first place is a member, not the end: "[]a]" holds ']' and 'a'.
  while (p < pattern.size() && (first || pattern[p] != ']')) {
    first = false;
    char lo = pattern[p];
    if (lo == '\\' && p + 1 < pattern.size()) lo = pattern[++p];
    char hi = lo;
    // A '-' just before the ']' is no range: "[a-]" holds 'a' and '-'.
    if (p + 2 < pattern.size() && pattern[p + 1] == '-' &&
        pattern[p + 2] != ']') {
      hi = pattern[p + 2];
      p += 2;
    }
    const char x = FoldIf(c, fold);
    if (FoldIf(lo, fold) <= x && x <= FoldIf(hi, fold)) found = true;
    ++p;
  }
  if (p >= pattern.size()) {
    *end = std::string_view::npos;
    return false;
  }
  *end = p + 1;
  return found != negate;
}

}  // namespace

bool ShellPatternMatches(std::string_view pattern, std::string_view text,
                         bool fold_case) {
  // Backtracking to the last '*' keeps this linear in practice.
  size_t p = 0, t = 0;
  // The last '*' seen and the text position where its run currently ends; npos means no '*' so
  // far.
  size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        // The star first takes nothing; the retry at the loop's end lengthens its run.
        star_p = p++;
        star_t = t;
        continue;
      }
      if (c == '?') {
        ++p;
        ++t;
        continue;
      }
      if (c == '[') {
        size_t end = 0;
        const bool in = SetMatches(pattern, p + 1, text[t], fold_case, &end);
        // A closed set without the character falls through to the retry; an unclosed one makes '['
        // match only itself.
        if (end != std::string_view::npos) {
          if (in) {
            p = end;
            ++t;
            continue;
          }
        } else if (text[t] == '[') {
          ++p;
          ++t;
          continue;
        }
      } else {
        char literal = c;
        size_t next = p + 1;
        // A backslash at the pattern's end has nothing to escape and stands for itself.
        if (c == '\\' && p + 1 < pattern.size()) {
          literal = pattern[p + 1];
          next = p + 2;
        }
        if (FoldIf(literal, fold_case) == FoldIf(text[t], fold_case)) {
          p = next;
          ++t;
          continue;
        }
      }
    }
    // On a mismatch the last star takes one more character and matching restarts behind it. With
    // "*.VIR" and "evil.VIR" the run grows to "evil" before the point matches. Earlier stars need
    // no retry, since the last one can take up whatever they would.
    if (star_p == std::string_view::npos) return false;
    p = star_p + 1;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the text is used up, only stars, which may match nothing, can remain in the pattern.
  return p == pattern.size();
}

}  // namespace quil
