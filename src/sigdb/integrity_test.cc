/*
 * Tests the check text that ties a signature database to its bytes and modification time, and the
 * check file whose second line holds the expected text. Tests on plain strings come first:
 * CheckText against reference values, then line splitting. IntegrityFileTest uses real files in a
 * temporary directory, sets their times through Env and expects failures as RunTimeError numbers.
 * The last test derives the check file's name from the database's.
 */
#include "sigdb/integrity.h"

#include <filesystem>
#include <memory>
#include <string>

#include "base/run_time_error.h"
#include "gtest/gtest.h"
#include "sigdb/signature.h"
#include "testing/error_env.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

constexpr char kTime[] = "2002-10-28 14:35:07";

// The time part of kTime: four chunks of 5, 5, 5 and 4 characters.
constexpr char kTimeGroups[] = "2CB10EFAC5BA1B";

// Expected values come from testdata/reference_values.py.
TEST(CheckTextTest, MatchesReferenceValues) {
  EXPECT_EQ(CheckText(kTime, ""), std::string(kTimeGroups) + "6A7");
  std::string bytes;
  // Bytes 0 to 199 fill three blocks of 64 and leave a rest of 8. Those from 128 on are negative
  // where char is signed, so a sign mistake would change the result.
  for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<char>(i));
  EXPECT_EQ(CheckText(kTime, bytes), "2CB10EFAC5BA1B6A18E202721E017B2A08717A3");
}

TEST(CheckTextTest, FilePartHasOneGroupMoreThanWholeBlocks) {
  // The time part does not depend on the file; the file part starts from 0.
  const std::string empty = CheckText(kTime, "");
  ASSERT_EQ(empty.substr(0, 14), kTimeGroups);
  EXPECT_EQ(empty.substr(14), "6A7");  // 7 * 1: the read that finds nothing
  // A file of exactly one block gets a second group for the final read.
  const std::string block = CheckText(kTime, std::string(64, '\0'));
  const std::string one_more = CheckText(kTime, std::string(65, '\0'));
  EXPECT_NE(block, one_more);
  EXPECT_EQ(block.substr(0, 14), kTimeGroups);
}

TEST(CheckTextTest, EveryByteAndEverySecondCounts) {
  // 300 bytes are four blocks of 64 and a rest of 44, so the changes fall both in whole blocks and
  // in the short last one.
  std::string bytes(300, 'q');
  const std::string base = CheckText(kTime, bytes);
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    changed[i] = static_cast<char>(changed[i] + 1);
    ASSERT_NE(CheckText(kTime, changed), base) << "byte " << i;
  }
  EXPECT_NE(CheckText("2002-10-28 14:35:08", bytes), base);
  EXPECT_NE(CheckText(kTime, bytes + "x"), base);
}

TEST(CheckTextTest, LargestDatabaseStaysInside32Bits) {
  // FF and 00 are the two extremes of a byte, each tried at the greatest length the database
  // reader accepts.
  EXPECT_NO_THROW(CheckText(kTime, std::string(32767, '\xFF')));
  EXPECT_NO_THROW(CheckText("9999-12-31 23:59:59", std::string(32767, '\0')));
}

// A lone LF is part of the text, so "AB\nC" is one line. The end of the first line does not open a
// second: "desc\r\n" has none, while "desc\r\n\r\n" has an empty one. That is why the flag and the
// text are kept apart.
TEST(CheckFileTest, LinesEndWithCrLfOrCrButNotLf) {
  const struct {
    std::string contents;
    bool has_second;
    std::string second;
  } cases[] = {
      {"desc\r\nABC\r\n", true, "ABC"},
      {"desc\r\nABC", true, "ABC"},
      {"desc\rABC\r", true, "ABC"},
      {"desc\r\n\r\n", true, ""},
      {"desc\nABC\n", false, ""},
      {"desc\r\nAB\nC\r\nnext", true, "AB\nC"},
      {"desc\r\n", false, ""},
      {"desc", false, ""},
      {"", false, ""},
      {"\r\nABC ", true, "ABC "},
  };
  for (const auto& c : cases) {
    std::string line;
    EXPECT_EQ(CheckFileLine(c.contents, 2, &line), c.has_second) << c.contents;
    if (c.has_second) {
      EXPECT_EQ(line, c.second) << c.contents;
    }
  }
  EXPECT_EQ(MakeCheckFile("ABC"), "Quil Scanner signature check\r\nABC\r\n");
}

class IntegrityFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<Env> env_ = NewNativeEnv();
  testing::TempDir dir_;
};

TEST_F(IntegrityFileTest, ComputesFromTimeAndBytes) {
  // The length 5 is given because the second byte is NUL, where a plain literal would end. Writing
  // leaves the current time on the file, so the time must be set before the result can match
  // kTime.
  const std::string path =
      dir_.Write("quil.sig", std::string("\x03\x00xyz", 5));
  ASSERT_TRUE(env_->SetModifiedTime(path, {2002, 10, 28, 14, 35, 7}).ok());
  EXPECT_EQ(SignatureFileIntact(*env_, path),
            CheckText(kTime, std::string("\x03\x00xyz", 5)));
  // A copy that does not keep the time to the second is refused.
  const std::string before = SignatureFileIntact(*env_, path);
  ASSERT_TRUE(env_->SetModifiedTime(path, {2002, 10, 28, 14, 35, 8}).ok());
  EXPECT_NE(SignatureFileIntact(*env_, path), before);
}

// ADD_FAILURE runs only if the call before it returns, so each block demands an exception. A check
// file with a single line is an error, not an empty check text.
TEST_F(IntegrityFileTest, FailuresReachTheCaller) {
  try {
    SignatureFileIntact(*env_, dir_.File("missing.sig"));
    ADD_FAILURE();
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), err::kFileNotFound);
  }
  try {
    ReadExpectedCheckText(*env_, dir_.Write("one-line.chk", "only\r\n"));
    ADD_FAILURE();
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), err::kInputPastEnd);
  }
  try {
    ReadExpectedCheckText(*env_, dir_.File("missing.chk"));
    ADD_FAILURE();
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), err::kFileNotFound);
  }
  EXPECT_EQ(ReadExpectedCheckText(*env_, dir_.Write("ok.chk", "x\r\nAB12\r\n")),
            "AB12");
}

// Neither file can be longer than its format allows; one of gigabytes under
// either name is refused by its length, not read into memory first.
TEST_F(IntegrityFileTest, FilesLongerThanTheirFormatAreRefusedUnread) {
  // Stretches a small valid check file. resize_file fills the added part with zeros, so the second
  // line still ends at its own CR LF and reads "AB12" at the largest allowed length.
  const auto sized = [&](const std::string& name, int64_t size) {
    const std::string path = dir_.Write(name, "x\r\nAB12\r\n");
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
    return path;
  };
  constexpr int64_t kGigabytes = int64_t{4} << 30;
  const struct {
    const char* what;
    bool check_file;  // else the database
    int64_t size;
    int16_t error;
  } cases[] = {
      {"largest database", false, kMaxDatabaseFileLength, err::kNone},
      {"database one byte over", false, kMaxDatabaseFileLength + 1,
       err::kOverflow},
      {"database of gigabytes", false, kGigabytes, err::kOverflow},
      {"largest check file", true, kMaxCheckFileLength, err::kNone},
      {"check file one byte over", true, kMaxCheckFileLength + 1,
       err::kOverflow},
      {"check file of gigabytes", true, kGigabytes, err::kOverflow},
  };
  for (const auto& c : cases) {
    const std::string path = sized(c.what, c.size);
    // A new ErrorEnv for each case keeps the read count to that case; zero reads on a refusal show
    // that the length alone decided.
    testing::ErrorEnv env(*env_);
    int16_t error = err::kNone;
    try {
      if (c.check_file) {
        EXPECT_EQ(ReadExpectedCheckText(env, path), "AB12") << c.what;
      } else {
        SignatureFileIntact(env, path);
      }
    } catch (const RunTimeError& e) {
      error = e.number();
    }
    EXPECT_EQ(error, c.error) << c.what;
    if (c.error != err::kNone) {
      EXPECT_EQ(env.read_calls(), 0) << c.what;
    }
    // Removed at once, so that the files of gigabytes do not pile up in the directory.
    std::filesystem::remove(path);
  }
}

// Only a dot within the last path part, and not at its start, begins an extension: "a.b.sig" loses
// just ".sig", while "v1.2/db" and ".sig" keep everything and gain ".chk". With a backslash as
// separator, "/" still ends a directory, as "d.x/db" shows.
TEST(CheckFileBesideTest, ExtensionBecomesChk) {
  const struct {
    const char* database;
    char separator;
    const char* check;
  } cases[] = {
      {"quil.sig", '/', "quil.chk"},
      {"/usr/lib/quil/quil.sig", '/', "/usr/lib/quil/quil.chk"},
      {"my.sig", '/', "my.chk"},
      {"db", '/', "db.chk"},
      {"v1.2/db", '/', "v1.2/db.chk"},
      {"a.b.sig", '/', "a.b.chk"},
      {".sig", '/', ".sig.chk"},
      {"C:\\Quil\\my.sig", '\\', "C:\\Quil\\my.chk"},
      {"C:my.sig", '\\', "C:my.chk"},
      {"C:\\v1.2\\db", '\\', "C:\\v1.2\\db.chk"},
      {"d.x/db", '\\', "d.x/db.chk"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckFileBeside(c.database, c.separator), c.check) << c.database;
  }
}

}  // namespace
}  // namespace quil
