// Number texts and the small text rules of the scanner.

#ifndef QUIL_BASE_TEXT_H_
#define QUIL_BASE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quil {

// Upper-case hexadecimal without leading zeros; 0 is "0". A negative value
// shows its 32-bit two's complement ("FFFFFFFF" for -1).
std::string HexText(int32_t value);

// Decimal with a sign place: " 5", " 0", "-5".
std::string SignedText(int64_t value);

// Plain decimal digits: "5", "-5".
std::string PlainText(int64_t value);

// Removes leading and trailing blanks (the space character only; tabs and
// other characters stay).
std::string TrimBlanks(std::string_view s);

// Removes trailing blanks only.
std::string TrimTrailingBlanks(std::string_view s);

// `text` with every control character but TAB written as \xNN (upper-case
// hexadecimal), for a terminal or a line-based stream: a file name holding a
// line end or a terminal escape must neither forge lines nor reach the
// terminal.
// Names on Linux are UTF-8 by convention only: there, the C1 controls
// (U+0080 to U+009F, which some terminals obey as escapes) and every byte
// that is not part of valid UTF-8 are written as \xNN too. On Windows the
// bytes 0x80 to 0x9F are printable characters of the ANSI code page.
std::string Printable(std::string_view text);

// A name or path as a log line holds it: a TAB in it written as \x09, so
// that the TAB after it is the only one that ends a name ("fake.com<TAB>
// identified as ..." as a file name must not read as a hit). Windows names
// hold no TAB; Linux names may.
std::string LogName(std::string_view name);

// The length of the valid UTF-8 sequence at the start of `text`; 0 when
// its first byte begins none (overlong forms, surrogates and values past
// U+10FFFF included).
size_t Utf8SequenceLength(std::string_view text);

// Printable as Linux (`utf8`) or Windows writes it.
std::string PrintableText(std::string_view text, bool utf8);

// Whether `text` matches the shell pattern `pattern`: '*' any run of
// characters (separators too), '?' one character, "[abc]", "[a-z]" and
// "[!a]" one of a set; a backslash takes the next character as it is. With
// `fold_case` ASCII letters compare without case (Windows names).
bool ShellPatternMatches(std::string_view pattern, std::string_view text,
                         bool fold_case);

// `c` with an ASCII capital letter in lower case; every other byte, those
// of other code pages' letters too, as it is. The one case folding of
// Windows names, sorted lists and access keys.
char AsciiLower(char c);

// Whether `a` and `b` differ at most in the case of ASCII letters.
bool EqualsWithoutCase(std::string_view a, std::string_view b);

// Ascending byte order without regard to the case of ASCII letters, the
// order of sorted lists; a text sorts before every longer text that begins
// with it.
bool LessWithoutCase(std::string_view a, std::string_view b);

// Reads a numeric field: the number at the start of `field`, an optional
// sign, digits and an optional decimal fraction; reading stops at the first
// character that cannot belong to the number, and a field that does not
// start with a number is 0. The value is rounded half to even and must fit
// 32 bits (else RunTimeError 6). Exponents, blanks inside the number and
// other notations are not part of a number here: "1e3" reads as 1.
int32_t ReadNumericField(std::string_view field);

// Strict decimal integer for command lines and list files: optional sign,
// at least one digit, nothing else, within 32 bits. False otherwise.
bool ParseInt32(std::string_view text, int32_t* value);

}  // namespace quil

#endif  // QUIL_BASE_TEXT_H_
