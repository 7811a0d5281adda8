#include "engine/fingerprint.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/error_env.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

class FingerprintTest : public ::testing::Test {
 protected:
  std::string Run(Env& env, const std::string& path, SignatureRecord& sig) {
    return Fingerprint(env, path, sig, work_, [this](const std::string& line) {
      log_.push_back(line);
    });
  }

  std::string Run(const std::string& path, SignatureRecord& sig) {
    return Run(*env_, path, sig);
  }

  std::string Of(const std::string& contents, int32_t start, int32_t end) {
    SignatureRecord sig;
    sig.StartPos = start;
    sig.EndPos = end;
    return Run(dir_.Write("f.bin", contents), sig);
  }

  std::unique_ptr<Env> env_ = NewNativeEnv();
  testing::TempDir dir_;
  WorkRecord work_;
  std::vector<std::string> log_;
};

TEST_F(FingerprintTest, WorkedExamples) {
  const struct {
    std::string contents;
    int32_t start;
    int32_t end;
    const char* fingerprint;
  } cases[] = {
      {"ABC", 0, 0, "10000194"},
      {std::string(1025, '\0'), 0, 0, "1008020010000001"},
      {std::string(1024, '\xFF'), 0, 0, "18020000"},
      {"ABCDEF", 2, 4, "1000019A"},
      {"", 0, 0, "10000000"},
      // StartPos 1 behaves like 0, and negative like 0.
      {"ABC", 1, 0, "10000194"},
      {"ABC", -3, 0, "10000194"},
      // StartPos p and EndPos p - 1: nothing is read.
      {"ABCDEF", 3, 2, "10000000"},
      // An EndPos beyond the end has no effect; one below the start never
      // stops the reading.
      {"ABC", 0, 100, "10000194"},
      {"ABCDEF", 4, 1, "100001A6"},  // 69*1 + 70*2 + 71*3 = 422
      // Reading starts one past the end: nothing to read.
      {"ABC", 4, 0, "10000000"},
  };
  for (const auto& c : cases) {
    log_.clear();
    EXPECT_EQ(Of(c.contents, c.start, c.end), c.fingerprint)
        << c.contents.size() << " bytes, " << c.start << ".." << c.end;
    EXPECT_TRUE(log_.empty());
  }
}

TEST_F(FingerprintTest, BlocksOfExactly1024GetNoEmptyGroup) {
  const std::string f1024 = Of(std::string(1024, 'a'), 0, 0);
  const std::string f2048 = Of(std::string(2048, 'a'), 0, 0);
  const std::string f2049 = Of(std::string(2049, 'a'), 0, 0);
  EXPECT_EQ(f1024.size(), 8u);
  EXPECT_EQ(f2048.size(), 16u);
  EXPECT_EQ(f2049.size(), 24u);
  EXPECT_EQ(f2049.substr(16), "10000062");  // one byte 0x61 at weight 1
  for (const std::string& f : {f1024, f2048, f2049}) {
    for (size_t i = 0; i < f.size(); i += 8) EXPECT_EQ(f[i], '1');
  }
}

// An EndPos of 0 is the end of each file read, whichever was read before:
// the signature keeps its 0.
TEST_F(FingerprintTest, ZeroEndPosIsTheEndOfEveryFile) {
  SignatureRecord sig;
  EXPECT_EQ(Run(dir_.Write("empty", ""), sig), "10000000");
  EXPECT_EQ(sig.EndPos, 0);

  const std::string small = dir_.Write("small", std::string(3000, 'x'));
  const std::string large = dir_.Write("large", std::string(5000, 'x'));
  const std::string small_alone = Run(small, sig);
  const std::string large_alone = Run(large, sig);
  EXPECT_EQ(small_alone.size(), 24u);
  EXPECT_EQ(large_alone.size(), 40u);
  for (const auto& order : {std::vector<std::string>{small, large},
                            std::vector<std::string>{large, small}}) {
    for (const std::string& f : order) {
      EXPECT_EQ(Run(f, sig), f == small ? small_alone : large_alone);
      EXPECT_EQ(FingerprintByBytes(*env_, f, sig, work_, [](auto&) {}),
                f == small ? small_alone : large_alone);
      EXPECT_EQ(sig.EndPos, 0);
    }
  }
  EXPECT_EQ(work_.FileLength, 3000);  // the last file read
}

TEST_F(FingerprintTest, OpenFailureGivesErrorAndOneLine) {
  SignatureRecord sig;
  const std::string missing = dir_.File("missing.exe");
  EXPECT_EQ(Run(missing, sig), "[error]");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], missing + "\tfile not found");

  testing::ErrorEnv denied(*env_);
  denied.open_error = err::kAccessDenied;
  log_.clear();
  EXPECT_EQ(Run(denied, dir_.Write("locked", "x"), sig), "[error]");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], dir_.File("locked") + "\taccess denied");
}

// A failure after the open ends the fingerprint with "[error]" and one
// line: what was read so far is no fingerprint and must never match.
TEST_F(FingerprintTest, EveryFailureGivesErrorAndOneLine) {
  const std::string path = dir_.Write("abc", "ABC");
  struct Case {
    const char* what;
    std::function<void(testing::ErrorEnv&)> fault;
    int32_t end_pos;
    const char* text;
    // A failure that passes lets the fast reading's second try succeed.
    bool plain_only = false;
  } cases[] = {
      {"second byte fails",
       [](testing::ErrorEnv& e) {
         e.read_limit = 1;
         e.read_error_from = 2;
         e.read_error_to = 2;
       },
       0, "I/O device error", true},
      {"every read fails",
       [](testing::ErrorEnv& e) {
         e.read_error_from = 1;
         e.read_error_to = 1000000;
       },
       0, "I/O device error"},
      {"length fails",
       [](testing::ErrorEnv& e) { e.length_error = err::kIoError; }, 100,
       "I/O device error"},
      {"length fails, open end",
       [](testing::ErrorEnv& e) { e.length_error = err::kIoError; }, 0,
       "I/O device error"},
      {"length past 32 bits",
       [](testing::ErrorEnv& e) { e.fake_length = 5'000'000'000; }, 2, "nr. 6"},
      // 2^31 - 1 bytes: the open end cannot become the length + 1.
      {"largest length, open end",
       [](testing::ErrorEnv& e) { e.fake_length = 2'147'483'647; }, 0, "nr. 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ErrorEnv env(*env_);
    c.fault(env);
    log_.clear();
    SignatureRecord sig;
    sig.EndPos = c.end_pos;
    for (auto* reading : {&FingerprintByBytes, &Fingerprint}) {
      if (c.plain_only && reading == &Fingerprint) continue;
      log_.clear();
      EXPECT_EQ(reading(
                    env, path, sig, work_,
                    [this](const std::string& line) { log_.push_back(line); },
                    nullptr),
                "[error]");
      EXPECT_EQ(log_, std::vector<std::string>{path + "\t" + c.text});
    }
  }
}

TEST_F(FingerprintTest, ShrinkingFileEndsAtTheEnd) {
  testing::ErrorEnv env(*env_);
  env.fake_length = 5000;  // the file claims more than it holds
  SignatureRecord sig;
  const std::string path = dir_.Write("abc", "ABC");
  // Bytes past the real end repeat the last byte; the end of the file
  // closes the block loop after the first block.
  const std::string f = Run(env, path, sig);
  EXPECT_EQ(f.size(), 8u);
  EXPECT_TRUE(log_.empty());
}

TEST_F(FingerprintTest, StartFarBeyondTheEndReadsOneBlockOfBlanks) {
  // Nothing stops the reading before the end of the file is met, and every
  // read there adds the blank the computation starts with.
  EXPECT_EQ(Of("ABC", 10, 0), "11084200");  // 33 * 524800
}

}  // namespace
}  // namespace quil
