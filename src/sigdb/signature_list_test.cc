/*
 * Tests the way from a plain signature list to database text and file bytes, without touching
 * files or the cipher. Most tests hand literal list contents to ParseSignatureList and look at the
 * parsed records or at part of the error message, line number included. FingerprintTextProblem is
 * also called directly, for the exact limits of a checksum group. The tables of cases depend on
 * the order of the parser's checks, because a line with several faults is reported for the first
 * one found.
 */
#include "sigdb/signature_list.h"

#include <string>

#include "gtest/gtest.h"

namespace quil {
namespace {

using std::string_literals::operator""s;

// Mixes CR LF, LF, a comment between header and records, empty lines and a last line without an
// end. StartPos 5 with EndPos 0 must pass, as 0 stands for the end of the file.
TEST(SignatureListTest, ParsesCommentsHeaderAndRecords) {
  const std::string contents =
      "# comment\r\n"
      "\n"
      "2026-12-16 update\r\n"
      "# another comment\n"
      "EICAR-Test-File\t68\t128\t1\t68\t100272FE\r\n"
      "\n"
      "Other\t0\t1\t5\t0\t1000ABCD";
  SignatureList list;
  std::string error;
  ASSERT_TRUE(ParseSignatureList(contents, &list, &error)) << error;
  EXPECT_EQ(list.last_update, "2026-12-16 update");
  ASSERT_EQ(list.records.size(), 2u);
  EXPECT_EQ(list.records[0].MalwareName, "EICAR-Test-File");
  EXPECT_EQ(list.records[0].MinSize, 68);
  EXPECT_EQ(list.records[0].MaxSize, 128);
  EXPECT_EQ(list.records[0].StartPos, 1);
  EXPECT_EQ(list.records[0].EndPos, 68);
  EXPECT_EQ(list.records[0].Checksum, "100272FE");
  EXPECT_EQ(list.records[1].StartPos, 5);

  // The s suffix keeps the NULs, at the first of which a plain literal would stop. One piece per
  // field also matters: written together, "\0" and a following "68" would be read as an octal
  // escape.
  EXPECT_EQ(BuildSignatureText(list),
            "2026-12-16 update\0"
            "EICAR-Test-File\0"
            "68\0"
            "128\0"
            "1\0"
            "68\0"
            "100272FE\0"
            "Other\0"
            "0\0"
            "1\0"
            "5\0"
            "0\0"
            "1000ABCD\0"s);
}

TEST(SignatureListTest, RefusesMalformedLinesSayingWhich) {
  // Many lines carry the checksum "C", which is itself invalid; they still get the expected
  // message because the name and the numbers are checked before the checksum. The literal with
  // \x01 is split before "B", since a hexadecimal escape takes in every hexadecimal digit after it
  // and would become 0x1B.
  const struct {
    std::string contents;
    std::string error;
  } cases[] = {
      {"", "no last-update line"},
      {"# only comments\n", "no last-update line"},
      {" padded\n", "line 1: the last-update text has blanks"},
      {"h\nA\t1\t2\t3\t4\n",
       "line 2: expected 6 TAB-separated fields, found 5"},
      {"h\nA\t1\t2\t3\t4\t5\t6\n",
       "line 2: expected 6 TAB-separated fields, found 7"},
      {"h\n#\nA\tx\t2\t3\t4\tC\n", "line 3: MinSize is not a whole number"},
      {"h\nA\t1\t2.5\t3\t4\tC\n", "line 2: MaxSize is not a whole number"},
      {"h\nA\t1\t2\t3\t2147483648\tC\n",
       "line 2: EndPos is not a whole number"},
      {"h\n\t1\t2\t3\t4\tC\n", "line 2: the name is empty"},
      {"h\n" + std::string(41, 'n') + "\t1\t2\t3\t4\tC\n",
       "line 2: the name is longer than 40 characters"},
      {"h\nA \t1\t2\t3\t4\tC\n", "line 2: name has blanks"},
      // The reader refuses such a name too: no list makes it.
      {"h\nA\x01"
       "B\t1\t2\t0\t0\t10000194\n",
       "line 2: the name holds a control character, byte 0x01"},
      {"h\n\x1B[2J\t1\t2\t0\t0\t10000194\n",
       "line 2: the name holds a control character, byte 0x1B"},
      {"h\nA\x9D\t1\t2\t0\t0\t10000194\n",
       "line 2: the name holds a control character, byte 0x9D"},
      {"h\nA\t1\t2\t3\t4\t\n", "line 2: the checksum is empty"},
      {"h\nA\t1\t2\t3\t4\tC\0D\n"s, "line 2: Checksum holds a NUL byte"},
      // Records the scanner could never match.
      {"h\nA\t-1\t2\t0\t0\t10000194\n", "line 2: MinSize is negative"},
      {"h\nA\t1\t-2\t0\t0\t10000194\n", "line 2: MaxSize is negative"},
      {"h\nA\t1\t2\t-1\t0\t10000194\n", "line 2: StartPos is negative"},
      {"h\nA\t1\t2\t0\t-1\t10000194\n", "line 2: EndPos is negative"},
      {"h\n#\nA\t3\t2\t0\t0\t10000194\n",
       "line 3: MinSize is larger than MaxSize"},
      {"h\nA\t1\t2\t0\t0\t1000019a\n",
       "line 2: Checksum group 1, \"1000019a\", is not 8 upper-case"},
      {"h\nA\t1\t2\t0\t0\tZZZZ\n",
       "line 2: Checksum has 4 characters, not a multiple of 8"},
      {"h\nA\t1\t2\t0\t0\t1000019410\n", "line 2: Checksum has 10 characters"},
      {"h\nA\t1\t2\t0\t0\t1008020000000194\n",
       "line 2: Checksum group 2, \"00000194\", does not begin with 1"},
      {"h\nA\t1\t2\t0\t0\t18020001\n",
       "line 2: Checksum group 1, \"18020001\", is above 18020000"},
  };
  for (const auto& c : cases) {
    SignatureList list;
    std::string error;
    EXPECT_FALSE(ParseSignatureList(c.contents, &list, &error)) << c.contents;
    // Looks for the expected words anywhere in the message, so a case can give just its telling
    // part.
    EXPECT_NE(error.find(c.error), std::string::npos)
        << "got \"" << error << "\" for " << c.contents;
  }
}

TEST(SignatureListTest, ReadsEveryLineEndAndSkipsAByteOrderMark) {
  const struct {
    std::string contents;
    std::string error;  // empty: the list parses as h / A / B
  } cases[] = {
      {"h\nA\t1\t2\t0\t0\t10000194\nB\t0\t0\t0\t0\t10000000\n", ""},
      {"h\r\nA\t1\t2\t0\t0\t10000194\r\nB\t0\t0\t0\t0\t10000000", ""},
      {"# old Mac\rh\rA\t1\t2\t0\t0\t10000194\r\rB\t0\t0\t0\t0\t10000000\r",
       ""},
      {"\xEF\xBB\xBFh\nA\t1\t2\t0\t0\t10000194\nB\t0\t0\t0\t0\t10000000", ""},
      {"\xEF\xBB\xBF# "
       "list\r\nh\rA\t1\t2\t0\t0\t10000194\nB\t0\t0\t0\t0\t10000000",
       ""},
      // Line numbers count every kind of line end.
      {"# a\r# b\rh\rA\tx\t2\t0\t0\t10000194\r",
       "line 4: MinSize is not a whole number"},
      {"h\r\n\r\nA\t1\t2\t0\t0\t1\r\n", "line 3: Checksum has 1 characters"},
  };
  for (const auto& c : cases) {
    SignatureList list;
    std::string error;
    const bool ok = ParseSignatureList(c.contents, &list, &error);
    if (!c.error.empty()) {
      EXPECT_FALSE(ok) << c.contents;
      EXPECT_NE(error.find(c.error), std::string::npos)
          << "got \"" << error << "\" for " << c.contents;
      // A refused list has no records to look at, so the checks below are for accepted lists only.
      continue;
    }
    ASSERT_TRUE(ok) << error << " for " << c.contents;
    EXPECT_EQ(list.last_update, "h") << c.contents;
    ASSERT_EQ(list.records.size(), 2u) << c.contents;
    // The checksum is the last field of its line, so a CR or LF left over from the line end would
    // show up here.
    EXPECT_EQ(list.records[0].Checksum, "10000194") << c.contents;
    EXPECT_EQ(list.records[1].MalwareName, "B") << c.contents;
    EXPECT_EQ(list.records[1].Checksum, "10000000") << c.contents;
  }
}

TEST(SignatureListTest, ChecksumMustBeAFingerprint) {
  // What the fingerprint makes: groups of 8 upper-case digits with bit 28
  // set, at most 18020000 (1024 bytes of FF).
  for (const char* good : {"10000000", "10000194", "18020000",
                           "1008020010000001", "1008020017FFFFFF"}) {
    EXPECT_EQ(FingerprintTextProblem(good), "") << good;
  }
  // The blank in "1000 BCD" and the minus sign in the second group would get past a lenient number
  // parser, so each character must be tested. F0000000 has bit 28 set and still fails, because the
  // first digit must be exactly 1. 18020001 is one above the limit.
  const struct {
    const char* checksum;
    const char* problem;
  } bad[] = {
      {"", "is empty"},
      {"1", "has 1 characters, not a multiple of 8"},
      {"100001940", "has 9 characters, not a multiple of 8"},
      {"ZZZZZZZZ", "group 1, \"ZZZZZZZZ\", is not 8 upper-case hexadecimal"},
      {"1000abcd", "group 1, \"1000abcd\", is not 8 upper-case hexadecimal"},
      {"1000 BCD", "is not 8 upper-case hexadecimal"},
      {"10000194-0000194", "group 2, \"-0000194\", is not 8 upper-case"},
      {"00000194", "group 1, \"00000194\", does not begin with 1"},
      {"10000194F0000000", "group 2, \"F0000000\", does not begin with 1"},
      {"18020001", "is above 18020000"},
      {"1FFFFFFF", "is above 18020000"},
  };
  for (const auto& c : bad) {
    const std::string problem = FingerprintTextProblem(c.checksum);
    EXPECT_NE(problem.find(c.problem), std::string::npos)
        << "got \"" << problem << "\" for \"" << c.checksum << "\"";
  }
}

TEST(SignatureListTest, Holds513RecordsAndRefusesMore) {
  std::string contents = "h\n";
  for (int i = 0; i < 513; ++i) {
    contents += "S" + std::to_string(i) + "\t1\t2\t0\t0\t10000194\n";
  }
  SignatureList list;
  std::string error;
  ASSERT_TRUE(ParseSignatureList(contents, &list, &error)) << error;
  EXPECT_EQ(list.records.size(), 513u);
  // The added line is well formed, so only the number of records can be the reason for refusing
  // it.
  contents += "S513\t1\t2\t0\t0\t10000194\n";
  EXPECT_FALSE(ParseSignatureList(contents, &list, &error));
  EXPECT_EQ(error, "line 515: more than 513 records");
}

// An empty text still gets its two length bytes. The size 0x1234 has two different bytes, so a
// swapped order would be noticed; with sizes below 256 the high byte is always zero.
TEST(SignatureListTest, FileBytesStartWithTheLength) {
  EXPECT_EQ(DatabaseFileBytes(""), "\0\0"s);
  EXPECT_EQ(DatabaseFileBytes("abc"), "\x03\0abc"s);
  EXPECT_EQ(DatabaseFileBytes(std::string(0x1234, 'x')).substr(0, 2),
            "\x34\x12"s);
}

}  // namespace
}  // namespace quil
