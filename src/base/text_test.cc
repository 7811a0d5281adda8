/*
 * Checks the text rules mostly through tables: each row holds an input and the result expected,
 * and a loop runs the function on it and prints the input when a row fails. Expectations do not
 * stop a loop, so one run shows every failing row. The escaping tests call PrintableText with both
 * values of its flag, so the Linux and the Windows rule are checked on either platform. The tests
 * share no state and may run in any order.
 */
#include "base/text.h"

#include <cstdint>
#include <string>

#include "base/run_time_error.h"
#include "gtest/gtest.h"

namespace quil {
namespace {

// The rows cover the loop's ends: 0 must still give one digit, and the smallest value, with only
// the top bit set, fills all eight.
TEST(TextTest, HexIsUpperCaseWithoutLeadingZeros) {
  const struct {
    int32_t in;
    const char* out;
  } cases[] = {{0, "0"},
               {404, "194"},
               {0x10000194, "10000194"},
               {0x8020000, "8020000"},
               {255, "FF"},
               {-1, "FFFFFFFF"},
               {std::numeric_limits<int32_t>::min(), "80000000"}};
  for (const auto& c : cases) EXPECT_EQ(HexText(c.in), c.out) << c.in;
}

TEST(TextTest, NumberTextsWithAndWithoutSignPlace) {
  EXPECT_EQ(SignedText(5), " 5");
  EXPECT_EQ(SignedText(0), " 0");
  EXPECT_EQ(SignedText(-5), "-5");
  EXPECT_EQ(SignedText(-974011), "-974011");
  EXPECT_EQ(PlainText(5), "5");
  EXPECT_EQ(PlainText(0), "0");
  EXPECT_EQ(PlainText(-5), "-5");
}

// A tab stops the trimming: "\tx\t " loses just its last blank.
TEST(TextTest, TrimsBlanksOnly) {
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimBlanks(""), "");
  EXPECT_EQ(TrimBlanks("\tx\t "), "\tx\t");
  EXPECT_EQ(TrimTrailingBlanks("  name   "), "  name");
  EXPECT_EQ(TrimTrailingBlanks("    "), "");
}

TEST(TextTest, PrintableEscapesControlCharactersButTab) {
  // Strings rather than char pointers, so that a row can hold a NUL; that row gives its length, 8,
  // because the literal alone would end at the NUL.
  const struct {
    std::string text;
    std::string printed;
  } cases[] = {
      {"plain \xC3\xA9 name.com", "plain \xC3\xA9 name.com"},
      {"a\tb", "a\tb"},
      {"line\nforged\r", "line\\x0Aforged\\x0D"},
      {"\x1B]0;title\x07\x1B[2J", "\\x1B]0;title\\x07\\x1B[2J"},
      {std::string("nul\0del\x7F", 8), "nul\\x00del\\x7F"},
      {"\\x41", "\\x41"},
  };
  // Both modes must agree here: the only bytes above 0x7F are C3 A9, a valid sequence and no C1
  // control.
  for (const auto& c : cases) {
    EXPECT_EQ(PrintableText(c.text, true), c.printed) << c.text;
    EXPECT_EQ(PrintableText(c.text, false), c.printed) << c.text;
  }
}

// Bytes 0x80 to 0x9F: C1 controls in UTF-8 (Linux), where a terminal may
// obey CSI (0x9B); printable letters of the ANSI code page on Windows.
TEST(TextTest, ShellPatterns) {
  // The rows with "evil.VIR.1" show that the whole text must match: "*.VIR" fails on the ".1" left
  // over, and a closing star takes it up. "a*b*c" makes the matcher go back to its second star
  // until it meets the 'c'. A lone "[" is an unclosed set and so an ordinary character.
  const struct {
    const char* pattern;
    const char* text;
    bool fold;
    bool matches;
  } cases[] = {
      {"*.VIR", "evil.VIR", false, true},
      {"*.VIR", "evil.vir", false, false},
      {"*.VIR", "evil.vir", true, true},
      {"*.VIR", "evil.VIR.1", false, false},
      {"*.VIR*", "evil.VIR.1", false, true},
      {"*/.cache/*", "/home/u/.cache/x/y", false, true},
      {"*/.cache/*", "/home/u/cache/x", false, false},
      {"a?c", "abc", false, true},
      {"a?c", "ac", false, false},
      {"[ab]x", "bx", false, true},
      {"[!ab]x", "bx", false, false},
      {"[!ab]x", "cx", false, true},
      {"[a-c]", "b", false, true},
      {"[a-c]", "d", false, false},
      {"[A-C]", "b", true, true},
      {"\\*", "*", false, true},
      {"\\*", "a", false, false},
      {"[", "[", false, true},
      {"*", "", false, true},
      {"", "", false, true},
      {"", "a", false, false},
      {"a*b*c", "axxbyyc", false, true},
      {"a*b*c", "axxbyy", false, false},
      {"**x", "abx", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellPatternMatches(c.pattern, c.text, c.fold), c.matches)
        << c.pattern << " " << c.text << " " << c.fold;
  }
}

// Only the 26 ASCII capitals fold: '@' and '[' lie just outside them, and
// Windows-1252 letters such as \xC4 (A with diaeresis) keep their case.
TEST(TextTest, CaseFoldingTouchesAsciiLettersOnly) {
  // '@' and '`', like '[' and '{', differ only in bit 0x20, as a capital and its small letter do;
  // folding by that bit alone would wrongly make them equal.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"QUIL.EXE", "quil.exe", true},
      {"Quil.Sig", "qUIL.sIG", true},
      {"", "", true},
      {"a", "", false},
      {"quil", "quil.exe", false},
      {"@", "`", false},
      {"[", "{", false},
      {"\xC4.exe", "\xE4.exe", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsWithoutCase(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(EqualsWithoutCase(c.b, c.a), c.equal) << c.b << " " << c.a;
    // Equality and order must agree: texts equal without case may not sort before each other, or a
    // search in a sorted list could miss one.
    if (c.equal) {
      EXPECT_FALSE(LessWithoutCase(c.a, c.b) || LessWithoutCase(c.b, c.a))
          << c.a << " " << c.b;
    }
  }
  EXPECT_EQ(AsciiLower('A'), 'a');
  EXPECT_EQ(AsciiLower('Z'), 'z');
  EXPECT_EQ(AsciiLower('@'), '@');
  EXPECT_EQ(AsciiLower('['), '[');
  EXPECT_EQ(AsciiLower('\xC4'), '\xC4');
  // The shorter text comes first although its letters are small.
  EXPECT_TRUE(LessWithoutCase("abc", "ABCD"));
  // '[' is 0x5B, between 'A' (0x41) and 'a' (0x61), so this holds only when folding goes to lower
  // case.
  EXPECT_TRUE(LessWithoutCase("[", "A")) << "A sorts as a, after [";
}

TEST(TextTest, LogNameEscapesTabsOnly) {
  EXPECT_EQ(LogName("fake.com\tidentified as X"),
            "fake.com\\x09identified as X");
  EXPECT_EQ(LogName("C:\\dir\\plain name.exe"), "C:\\dir\\plain name.exe");
  EXPECT_EQ(LogName("a\nb\x1B"), "a\nb\x1B");  // Printable's job on output
}

TEST(TextTest, PrintableEscapesC1ControlsAndInvalidUtf8OnLinuxOnly) {
  // Some literals are split after \x9B because a hexadecimal escape takes every hex digit that
  // follows, and the '2' would become part of it.
  const struct {
    std::string text;
    std::string linux_printed;
  } cases[] = {
      {"csi\x9B"
       "2J",
       "csi\\x9B2J"},
      {"u009b\xC2\x9B"
       "2J",
       "u009b\\xC2\\x9B2J"},
      {"nel\xC2\x85", "nel\\xC2\\x85"},
      {"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},
      {"euro\xE2\x82\xAC", "euro\xE2\x82\xAC"},
      {"emoji\xF0\x9F\x98\x80", "emoji\xF0\x9F\x98\x80"},
      {"latin1 \xE9.com", "latin1 \\xE9.com"},
      {"overlong\xC0\xAF", "overlong\\xC0\\xAF"},
      {"surrogate\xED\xA0\x80", "surrogate\\xED\\xA0\\x80"},
      {"cut\xE2\x82", "cut\\xE2\\x82"},
      {"big\xF4\x90\x80\x80", "big\\xF4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    // The rows sit at the edges of the rule: C2 A0 is the first character after the C1 controls
    // and stays, ED A0 80 is the first surrogate, F4 90 80 80 the first value past U+10FFFF, and
    // "cut" lacks its third byte.
    EXPECT_EQ(PrintableText(c.text, true), c.linux_printed) << c.text;
    // No row holds a byte below 0x20 or 0x7F, so the Windows rule must give the text back
    // unchanged.
    EXPECT_EQ(PrintableText(c.text, false), c.text) << c.text;
  }
}

// Halves go to the even neighbour: 2.5 and 1.5 both give 2, 3.5 gives 4 and 0.5 gives 0. Reading
// stops at the first foreign character, so "12.75x" is 12.75 and rounds to 13.
TEST(TextTest, ReadsNumericFields) {
  const struct {
    const char* in;
    int32_t out;
  } cases[] = {
      {"1234", 1234},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"2.5", 2},
      {"3.5", 4},
      {"-7", -7},
      {"+7", 7},
      {"-2.5", -2},
      {"0.5", 0},
      {"1.5", 2},
      {".5", 0},
      {"7.", 7},
      {"-", 0},
      {".", 0},
      {"1e3", 1},
      {"1 2", 1},
      {"12.75x", 13},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"00042", 42},
      {"-0.4", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadNumericField(c.in), c.out) << '"' << c.in << '"';
  }
}

TEST(TextTest, NumericFieldsOutside32BitsOverflow) {
  // 2147483647.5 overflows only through rounding, as its even neighbour is 2147483648. Twenty
  // nines still fit a double but not 32 bits; 400 nines exceed the double too and take the other
  // path to the same error.
  const std::string cases[] = {"2147483648", "-2147483649", "2147483647.5",
                               "99999999999999999999", std::string(400, '9')};
  for (const std::string& in : cases) {
    try {
      ReadNumericField(in);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << in << " did not overflow";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number(), err::kOverflow) << in;
    }
  }
}

TEST(TextTest, ParsesStrictIntegers) {
  const struct {
    const char* in;
    bool ok;
    int32_t value;
  } cases[] = {{"68", true, 68},         {"-1", true, -1},
               {"+5", true, 5},          {"0", true, 0},
               {"", false, 0},           {"-", false, 0},
               {"+-5", false, 0},        {"5x", false, 0},
               {" 5", false, 0},         {"2.5", false, 0},
               {"2147483648", false, 0}, {"2147483647", true, 2147483647}};
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(ParseInt32(c.in, &v), c.ok) << '"' << c.in << '"';
    // The value in a failing row is a filler and is not compared.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.in;
    }
  }
}

}  // namespace
}  // namespace quil
