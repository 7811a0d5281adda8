// The database the build places beside the programs: intact, readable with
// the built-in password, and identifying the antivirus test file by its
// exact fingerprint.

#include <memory>
#include <string>

#include "base/env.h"
#include "engine/fingerprint.h"
#include "gtest/gtest.h"
#include "sigdb/integrity.h"
#include "sigdb/signature.h"
#include "testing/temp_dir.h"
#include "testing/test_files.h"

namespace quil {
namespace {

class ShippedDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string program = env_->ProgramFile();
    const size_t last =
        program.find_last_of(std::string("/") + env_->PathSeparator());
    ASSERT_NE(last, std::string::npos) << program;
    folder_ = program.substr(0, last + 1);
  }

  std::unique_ptr<Env> env_ = NewNativeEnv();
  std::string folder_;
};

TEST_F(ShippedDatabaseTest, IsIntactAndIdentifiesTheTestFile) {
  const std::string sig = folder_ + "quil.sig";
  EXPECT_EQ(SignatureFileIntact(*env_, sig),
            ReadExpectedCheckText(*env_, folder_ + "quil.chk"));

  SignatureDatabase db;
  ReadCrypted(*env_, sig, testing::BuiltInPassword(), db);
  ASSERT_EQ(db.LastSignatureIndex, 0);
  SignatureRecord& record = db.Signatures[0];
  EXPECT_EQ(record.MalwareName, FitMalwareName("EICAR-Test-File"));
  EXPECT_EQ(record.MinSize, 68);
  EXPECT_EQ(record.MaxSize, 128);

  testing::TempDir dir;
  const std::string sample =
      dir.Write("sample.com", testing::AntivirusTestFile());
  int64_t size = 0;
  ASSERT_TRUE(env_->FileLength(sample, &size).ok());
  EXPECT_EQ(size, 68);
  WorkRecord work;
  EXPECT_EQ(Fingerprint(*env_, sample, record, work,
                        [](const std::string& l) { ADD_FAILURE() << l; }),
            record.Checksum);

  // The test file with trailing bytes still matches: the stretch is 1..68.
  const std::string longer =
      dir.Write("longer.com", testing::AntivirusTestFile() + "\r\n  ");
  EXPECT_EQ(Fingerprint(*env_, longer, record, work, [](const std::string&) {}),
            record.Checksum);
}

}  // namespace
}  // namespace quil
