#include "engine/fingerprint.h"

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

TEST_F(FingerprintTest, ZeroEndPosIsFixedByTheFirstFile) {
  SignatureRecord sig;
  EXPECT_EQ(Run(dir_.Write("empty", ""), sig), "10000000");
  EXPECT_EQ(sig.EndPos, 1);

  SignatureRecord shared;
  const std::string small = dir_.Write("small", std::string(3000, 'x'));
  const std::string large = dir_.Write("large", std::string(5000, 'x'));
  EXPECT_EQ(Run(small, shared).size(), 24u);
  EXPECT_EQ(shared.EndPos, 3001);
  // The second file stops after byte 3001: three groups.
  const std::string second = Run(large, shared);
  EXPECT_EQ(second.size(), 24u);
  EXPECT_EQ(second, Of(std::string(3001, 'x'), 0, 0));
  EXPECT_EQ(shared.EndPos, 3001);
  EXPECT_EQ(work_.FileLength, 3001);  // the last Of() above
}

TEST_F(FingerprintTest, OpenFailureGivesErrorAndOneLine) {
  SignatureRecord sig;
  const std::string missing = dir_.File("missing.exe");
  EXPECT_EQ(Run(missing, sig), "[error]");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], missing + "\tfile not found");
  EXPECT_EQ(sig.EndPos, 0);  // left unchanged

  testing::ErrorEnv denied(*env_);
  denied.open_error = err::kAccessDenied;
  log_.clear();
  EXPECT_EQ(Run(denied, dir_.Write("locked", "x"), sig), "[error]");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], dir_.File("locked") + "\taccess denied");
}

TEST_F(FingerprintTest, FailedReadAddsThePreviousByteAgain) {
  testing::ErrorEnv env(*env_);
  env.read_limit = 1;  // one byte per read, so the failure hits byte 2
  env.read_error_from = 2;
  env.read_error_to = 2;
  SignatureRecord sig;
  const std::string path = dir_.Write("abc", "ABC");
  // Byte 2 fails: 'A' is added again at weight 2. (A failure that passes
  // lets the fast reading's second try succeed, so this is the plain one.)
  EXPECT_EQ(FingerprintByBytes(env, path, sig, work_,
                               [this](const std::string& line) {
                                 log_.push_back(line);
                               }),
            "10000192");  // 66*1 + 66*2 + 68*3 = 402
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], path + "\tI/O device error");
}

TEST_F(FingerprintTest, FailedFirstReadAddsTheBlank) {
  testing::ErrorEnv env(*env_);
  env.read_error_from = 1;
  env.read_error_to = 1000000;
  SignatureRecord sig;
  const std::string path = dir_.Write("abc", "ABC");
  // Every read fails: the blank the fingerprint starts with is added.
  EXPECT_EQ(Run(env, path, sig), "100000C6");  // 33 * (1 + 2 + 3) = 198
  EXPECT_EQ(log_.size(), 3u);
}

TEST_F(FingerprintTest, FailedLengthIsLoggedAndReadingGoesOn) {
  testing::ErrorEnv env(*env_);
  env.length_error = err::kIoError;
  const std::string path = dir_.Write("abc", "ABC");

  // The length left over from an earlier file stops the reading at 2.
  work_.FileLength = 2;
  SignatureRecord sig;
  sig.EndPos = 100;
  EXPECT_EQ(Run(env, path, sig), "100000C8");  // 66*1 + 67*2 = 200
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], path + "\tI/O device error");

  // With EndPos 0, steps 4 and 5 each log, and the EndPos that could not be
  // replaced equals the read position before the first byte.
  log_.clear();
  SignatureRecord open_end;
  EXPECT_EQ(Run(env, path, open_end), "10000000");
  EXPECT_EQ(open_end.EndPos, 0);
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(FingerprintTest, LengthBeyond32BitsOverflows) {
  testing::ErrorEnv env(*env_);
  env.fake_length = 5'000'000'000;
  work_.FileLength = 0;
  SignatureRecord sig;
  sig.EndPos = 2;
  const std::string path = dir_.Write("abc", "ABC");
  // Only step 5 takes the length here; the stale length 0 stops at once.
  EXPECT_EQ(Run(env, path, sig), "10000000");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], path + "\tnr. 6");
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
