#include "sigdb/signature_list.h"

#include <string>

#include "gtest/gtest.h"

namespace quil {
namespace {

using std::string_literals::operator""s;

TEST(SignatureListTest, ParsesCommentsHeaderAndRecords) {
  const std::string contents =
      "# comment\r\n"
      "\n"
      "2026-12-16 update\r\n"
      "# another comment\n"
      "EICAR-Test-File\t68\t128\t1\t68\t100272FE\r\n"
      "\n"
      "Other\t0\t-1\t-5\t0\t1000ABCD";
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
  EXPECT_EQ(list.records[1].StartPos, -5);

  EXPECT_EQ(BuildSignatureText(list),
            "2026-12-16 update\0"
            "EICAR-Test-File\0" "68\0" "128\0" "1\0" "68\0" "100272FE\0"
            "Other\0" "0\0" "-1\0" "-5\0" "0\0" "1000ABCD\0"s);
}

TEST(SignatureListTest, RefusesMalformedLinesSayingWhich) {
  const struct {
    std::string contents;
    std::string error;
  } cases[] = {
      {"", "no last-update line"},
      {"# only comments\n", "no last-update line"},
      {" padded\n", "line 1: the last-update text has blanks"},
      {"h\nA\t1\t2\t3\t4\n", "line 2: expected 6 TAB-separated fields, found 5"},
      {"h\nA\t1\t2\t3\t4\t5\t6\n", "line 2: expected 6 TAB-separated fields, found 7"},
      {"h\n#\nA\tx\t2\t3\t4\tC\n", "line 3: MinSize is not a whole number"},
      {"h\nA\t1\t2.5\t3\t4\tC\n", "line 2: MaxSize is not a whole number"},
      {"h\nA\t1\t2\t3\t2147483648\tC\n", "line 2: EndPos is not a whole number"},
      {"h\n\t1\t2\t3\t4\tC\n", "line 2: the name is empty"},
      {"h\n" + std::string(41, 'n') + "\t1\t2\t3\t4\tC\n",
       "line 2: the name is longer than 40 characters"},
      {"h\nA \t1\t2\t3\t4\tC\n", "line 2: name has blanks"},
      {"h\nA\t1\t2\t3\t4\t\n", "line 2: the checksum is empty"},
      {"h\nA\t1\t2\t3\t4\tC\0D\n"s, "line 2: Checksum holds a NUL byte"},
  };
  for (const auto& c : cases) {
    SignatureList list;
    std::string error;
    EXPECT_FALSE(ParseSignatureList(c.contents, &list, &error)) << c.contents;
    EXPECT_NE(error.find(c.error), std::string::npos)
        << "got \"" << error << "\" for " << c.contents;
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
  contents += "S513\t1\t2\t0\t0\t10000194\n";
  EXPECT_FALSE(ParseSignatureList(contents, &list, &error));
  EXPECT_EQ(error, "line 515: more than 513 records");
}

TEST(SignatureListTest, FileBytesStartWithTheLength) {
  EXPECT_EQ(DatabaseFileBytes(""), "\0\0"s);
  EXPECT_EQ(DatabaseFileBytes("abc"), "\x03\0abc"s);
  EXPECT_EQ(DatabaseFileBytes(std::string(0x1234, 'x')).substr(0, 2), "\x34\x12"s);
}

}  // namespace
}  // namespace quil
