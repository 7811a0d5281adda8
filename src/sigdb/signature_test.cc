#include "sigdb/signature.h"

#include <memory>
#include <string>
#include <vector>

#include "base/local_time.h"
#include "base/run_time_error.h"
#include "gtest/gtest.h"
#include "sigdb/cipher.h"
#include "sigdb/signature_list.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

using std::string_literals::operator""s;

// A plain text: the header, then six fields for each record.
std::string Record(const std::string& name,
                   const std::string& checksum = "10000194") {
  return name + "\0"s + "1\0"s + "100\0"s + "0\0"s + "0\0"s + checksum + "\0"s;
}

SignatureDatabase Parse(const std::string& text) {
  SignatureDatabase db;
  ParseSignatureText(text, db);
  return db;
}

int16_t ParseError(const std::string& text) {
  try {
    Parse(text);
  } catch (const RunTimeError& e) {
    return e.number();
  }
  return 0;
}

TEST(SignatureParseTest, HeaderAndRecordCounts) {
  const struct {
    std::string text;
    int16_t last_index;
    std::string last_update;
  } cases[] = {
      {"  2002-10-28  \0"s, -1, "2002-10-28"},
      {"\0"s, -1, ""},
      {"hdr\0"s + Record("A"), 0, "hdr"},
      {"hdr\0"s + Record("A") + Record("B"), 1, "hdr"},
  };
  for (const auto& c : cases) {
    const SignatureDatabase db = Parse(c.text);
    EXPECT_EQ(db.LastSignatureIndex, c.last_index) << c.text;
    EXPECT_EQ(db.LastUpdate, c.last_update) << c.text;
  }
}

// make ends its text with the NUL of the last-update field or of a whole
// record. Another password rarely keeps that NUL, and its text may hold
// no NUL at all: such a text is refused, not read as no signature.
TEST(SignatureParseTest, RefusesATextThatDoesNotEndAsMakeEndsIt) {
  const struct {
    std::string text;
    std::string detail;
  } cases[] = {
      {"", "no last-update field"},
      {"no NUL at all", "13 bytes after the last field"},
      // The last record lacks the NUL after its sixth field.
      {"hdr\0"s + Record("A") + Record("B").substr(0, Record("B").size() - 1),
       "8 bytes after the last field"},
      {"hdr\0"s + Record("A") + "B\0"s + "1\0"s + "tail",
       "4 bytes after the last field"},
      {"hdr\0"s + Record("A") + "B\0"s + "1\0"s,
       "record 2 lacks its last fields"},
  };
  for (const auto& c : cases) {
    try {
      Parse(c.text);
      ADD_FAILURE() << "read: " << c.text;
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number(), err::kNotSignatures) << c.text;
      EXPECT_EQ(e.detail(), c.detail) << c.text;
    }
  }
}

TEST(SignatureParseTest, FieldsAreTrimmedAndNamesFitted) {
  const SignatureDatabase db =
      Parse("hdr\0"s + "  W32/BugBear  \0"s + " 12 \0"s + "+20\0"s + "007\0"s +
            "0\0"s + "  1000ABCD10000194  \0"s + std::string(40, 'N') + "\0"s +
            "0\0"s + "0\0"s + "1\0"s + "1\0"s + "10000000\0"s);
  ASSERT_EQ(db.LastSignatureIndex, 1);
  const SignatureRecord& a = db.Signatures[0];
  EXPECT_EQ(a.MalwareName, "W32/BugBear" + std::string(29, ' '));
  EXPECT_EQ(a.MinSize, 12);
  EXPECT_EQ(a.MaxSize, 20);
  EXPECT_EQ(a.StartPos, 7);
  EXPECT_EQ(a.EndPos, 0);
  EXPECT_EQ(a.Checksum, "1000ABCD10000194");
  const SignatureRecord& b = db.Signatures[1];
  EXPECT_EQ(b.MalwareName, std::string(40, 'N'));
  EXPECT_EQ(b.MinSize, 0);
  EXPECT_EQ(b.Checksum, "10000000");
  EXPECT_EQ(FitMalwareName("abc"), "abc" + std::string(37, ' '));
  EXPECT_EQ(FitMalwareName(std::string(45, 'N')), std::string(40, 'N'));
  EXPECT_EQ(FitMalwareName(""), std::string(40, ' '));
}

// What a database deciphered with another password reads as: records that
// no list makes. The reader refuses each of them, and make refuses the
// same record as a list line: one rule.
TEST(SignatureParseTest, RefusesRecordsNoListMakes) {
  const struct {
    const char* what;
    std::vector<std::string> fields;  // name, 4 numbers, checksum
  } bad[] = {
      {"empty name", {"", "1", "2", "0", "0", "10000194"}},
      {"name of 41 characters",
       {std::string(41, 'n'), "1", "2", "0", "0", "10000194"}},
      {"control character in the name",
       {"W32/\x01"
        "Bug",
        "1", "2", "0", "0", "10000194"}},
      {"escape in the name", {"\x1B[2J", "1", "2", "0", "0", "10000194"}},
      {"TAB in the name", {"a\tb", "1", "2", "0", "0", "10000194"}},
      {"DEL in the name", {"a\x7F", "1", "2", "0", "0", "10000194"}},
      {"unused Windows-1252 byte in the name",
       {"a\x81", "1", "2", "0", "0", "10000194"}},
      {"letters after the digits", {"A", "12abc", "20", "0", "0", "10000194"}},
      {"letters only", {"A", "1", "xyz", "0", "0", "10000194"}},
      {"empty number", {"A", "1", "2", "", "0", "10000194"}},
      {"fraction", {"A", "1", "2", "0", "2.5", "10000194"}},
      {"exponent", {"A", "1e3", "2000", "0", "0", "10000194"}},
      {"blank inside a number", {"A", "1 2", "20", "0", "0", "10000194"}},
      {"negative size", {"A", "-1", "2", "0", "0", "10000194"}},
      {"negative position", {"A", "1", "2", "0", "-7", "10000194"}},
      {"MinSize above MaxSize", {"A", "3", "2", "0", "0", "10000194"}},
      {"empty checksum", {"A", "1", "2", "0", "0", ""}},
      {"lower-case checksum", {"A", "1", "2", "0", "0", "1000abcd"}},
      {"checksum of 9 characters", {"A", "1", "2", "0", "0", "100001940"}},
      {"checksum of 4 characters", {"A", "1", "2", "0", "0", "1000"}},
      {"group not beginning with 1",
       {"A", "1", "2", "0", "0", "1000019400000194"}},
      {"group above 18020000", {"A", "1", "2", "0", "0", "18020001"}},
      {"blank inside the checksum", {"A", "1", "2", "0", "0", "1000 194"}},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    std::string text = "hdr\0"s + Record("Good");
    std::string line;
    for (const std::string& f : c.fields) {
      text += f + "\0"s;
      line += (line.empty() ? "" : "\t") + f;
    }
    try {
      Parse(text);
      ADD_FAILURE() << "read";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number(), err::kNotSignatures);
      EXPECT_NE(std::string(e.what()).find("record 2: "), std::string::npos)
          << e.what();
    }
    SignatureList list;
    std::string error;
    EXPECT_FALSE(ParseSignatureList("hdr\n" + line + "\n", &list, &error));
  }

  // Printable text of Windows-1252 beyond ASCII, and the largest values,
  // are records like any other.
  const SignatureDatabase db =
      Parse("hdr\0"s + "\xC9t\xE9 \x80 \xA0\xFF\0"s + "0\0"s + "2147483647\0"s +
            "2147483647\0"s + "2147483647\0"s + "18020000\0"s);
  EXPECT_EQ(db.LastSignatureIndex, 0);
}

TEST(SignatureParseTest, Holds513RecordsAndRefusesThe514th) {
  std::string text = "hdr\0"s;
  for (int i = 0; i < 513; ++i) text += Record("S" + std::to_string(i));
  const SignatureDatabase db = Parse(text);
  EXPECT_EQ(db.LastSignatureIndex, 512);
  EXPECT_EQ(db.Signatures[512].MalwareName.substr(0, 4), "S512");

  // The 514th fails as soon as its name field is complete.
  EXPECT_EQ(ParseError(text + "S513\0"s), err::kSubscriptOutOfRange);
  // A 514th name without its NUL is no record, and no list ends so.
  EXPECT_EQ(ParseError(text + "S513"), err::kNotSignatures);
}

TEST(SignatureParseTest, NumericOverflowFails) {
  EXPECT_EQ(ParseError("hdr\0"s + "A\0"s + "2147483648\0"s), err::kOverflow);
  EXPECT_EQ(ParseError("hdr\0"s + "A\0"s + "1\0"s + "1\0"s + "1\0"s +
                       "-2147483649\0"s),
            err::kOverflow);
}

TEST(SignatureParseTest, RestoreCopiesWholeRecords) {
  SignatureTable pristine;
  SignatureTable working;
  pristine[0] = {FitMalwareName("A"), 10, 20, 1, 0, "10000194"};
  pristine[1] = {FitMalwareName("B"), 30, 40, 2, 5, "100001AA"};
  pristine[2] = {FitMalwareName("C"), 50, 60, 0, 0, "1"};
  working[0] = {FitMalwareName("A"), 9, 22, 1, 4, "10000194"};
  working[2] = {FitMalwareName("stale"), 0, 0, 0, 0, ""};
  CopySignatures(pristine, 1, working);
  EXPECT_EQ(working[0], pristine[0]);
  EXPECT_EQ(working[1], pristine[1]);
  EXPECT_EQ(working[2].MalwareName, FitMalwareName("stale"));
  CopySignatures(pristine, -1, working);  // nothing loaded: nothing copied
}

class ReadCryptedTest : public ::testing::Test {
 protected:
  static constexpr char kPassword[] = "#qb!mowu";

  // Writes a database of `text` enciphered for `time`, dated `time`.
  std::string WriteDatabase(const std::string& name, const std::string& text,
                            const LocalTime& time,
                            const std::string& password = kPassword) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(WriteWholeFile(*env_, path,
                               DatabaseFileBytes(DecryptText(text, password,
                                                             HourStamp(time))))
                    .ok());
    EXPECT_TRUE(env_->SetModifiedTime(path, time).ok());
    return path;
  }

  int16_t ReadError(const std::string& path,
                    const std::string& password = kPassword) {
    SignatureDatabase db;
    try {
      ReadCrypted(*env_, path, password, db);
    } catch (const RunTimeError& e) {
      return e.number();
    }
    return 0;
  }

  std::unique_ptr<Env> env_ = NewNativeEnv();
  testing::TempDir dir_;
  const LocalTime time_{2026, 12, 16, 14, 35, 7};
};

TEST_F(ReadCryptedTest, LoadsWhatWasWritten) {
  const std::string text =
      "2026-12-16\0"s + Record("EICAR-Test-File", "100272FE") + Record("Other");
  const std::string path = WriteDatabase("quil.sig", text, time_);
  SignatureDatabase db;
  ReadCrypted(*env_, path, kPassword, db);
  EXPECT_EQ(db.LastUpdate, "2026-12-16");
  ASSERT_EQ(db.LastSignatureIndex, 1);
  EXPECT_EQ(db.Signatures[0].MalwareName, FitMalwareName("EICAR-Test-File"));
  EXPECT_EQ(db.Signatures[0].Checksum, "100272FE");
  EXPECT_EQ(db.Signatures[1].MaxSize, 100);

  // Loading again gives the same tables.
  SignatureDatabase again;
  ReadCrypted(*env_, path, kPassword, again);
  EXPECT_EQ(again.Signatures, db.Signatures);
  EXPECT_EQ(again.LastSignatureIndex, db.LastSignatureIndex);
}

TEST_F(ReadCryptedTest, MinutesAndSecondsDoNotKeyTheCipher) {
  const std::string text = "hdr\0"s + Record("A");
  const std::string path = WriteDatabase("quil.sig", text, time_);
  // Other minutes and seconds of the same hour: still readable.
  ASSERT_TRUE(env_->SetModifiedTime(path, {2026, 12, 16, 14, 0, 0}).ok());
  SignatureDatabase db;
  ReadCrypted(*env_, path, kPassword, db);
  EXPECT_EQ(db.LastSignatureIndex, 0);
  EXPECT_EQ(db.LastUpdate, "hdr");
  // Another month deciphers to something else.
  ASSERT_TRUE(env_->SetModifiedTime(path, {2026, 11, 16, 14, 35, 7}).ok());
  SignatureDatabase wrong;
  try {
    ReadCrypted(*env_, path, kPassword, wrong);
  } catch (const RunTimeError&) {
    // Nonsense may also fail to parse; either way it is not the text.
  }
  EXPECT_NE(wrong.LastUpdate, "hdr");
}

// A database of 290 records read with another password: its nonsense is
// refused, not taken for a few records that match nothing.
TEST_F(ReadCryptedTest, AnotherPasswordIsRefused) {
  std::string text = "2026-12-16\0"s;
  for (int i = 0; i < 290; ++i)
    text += Record("W32/Sample-" + std::to_string(i));
  const std::string path = WriteDatabase("quil.sig", text, time_, "one");
  SignatureDatabase db;
  ReadCrypted(*env_, path, "one", db);
  EXPECT_EQ(db.LastSignatureIndex, 289);
  for (const char* other : {kPassword, "two", "onf"}) {
    EXPECT_EQ(ReadError(path, other), err::kNotSignatures) << other;
  }
}

TEST_F(ReadCryptedTest, EveryFailureReachesTheCaller) {
  EXPECT_EQ(ReadError(dir_.File("missing.sig")), err::kFileNotFound);

  const std::string big = dir_.Write("big.sig", std::string(32768, 'x'));
  EXPECT_EQ(ReadError(big), err::kOverflow);

  EXPECT_EQ(ReadError(dir_.Write("empty.sig", "")), err::kBadRecordLength);
  EXPECT_EQ(ReadError(dir_.Write("one.sig", "\x01")), err::kBadRecordLength);
  // Stored length 5 in a file of 2 + 4 bytes.
  EXPECT_EQ(ReadError(dir_.Write("short.sig",
                                 "\x05\x00"
                                 "abcd"s)),
            err::kBadRecordLength);
  // Stored length 0xFFFF.
  EXPECT_EQ(ReadError(dir_.Write("huge.sig",
                                 "\xFF\xFF"
                                 "abcd"s)),
            err::kBadRecordLength);

  const std::string future = WriteDatabase("future.sig", "hdr\0"s, time_);
  ASSERT_TRUE(env_->SetModifiedTime(future, {2148, 1, 1, 0, 0, 0}).ok());
  EXPECT_EQ(ReadError(future), err::kOverflow);

  std::string too_many = "hdr\0"s;
  for (int i = 0; i < 514; ++i) too_many += Record("N");
  EXPECT_EQ(ReadError(WriteDatabase("many.sig", too_many, time_)),
            err::kSubscriptOutOfRange);

  EXPECT_EQ(ReadError(WriteDatabase(
                "ovf.sig", "hdr\0"s + "A\0"s + "9999999999\0"s, time_)),
            err::kOverflow);

  SignatureDatabase db;
  const std::string ok = WriteDatabase("ok.sig", "hdr\0"s, time_);
  try {
    ReadCrypted(*env_, ok, "", db);
    ADD_FAILURE() << "an empty password must fail";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), err::kInvalidCall);
  }
}

TEST_F(ReadCryptedTest, BytesAfterTheTextAreIgnored) {
  const std::string text = "hdr\0"s + Record("A");
  const std::string path = dir_.File("tail.sig");
  ASSERT_TRUE(WriteWholeFile(*env_, path,
                             DatabaseFileBytes(DecryptText(text, kPassword,
                                                           HourStamp(time_))) +
                                 "trailing bytes")
                  .ok());
  ASSERT_TRUE(env_->SetModifiedTime(path, time_).ok());
  SignatureDatabase db;
  ReadCrypted(*env_, path, kPassword, db);
  EXPECT_EQ(db.LastSignatureIndex, 0);
}

}  // namespace
}  // namespace quil
