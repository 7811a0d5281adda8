// A real process: a copy of a small program of this build runs, a
// signature is made from the copy, and the process scan terminates it and
// renames or deletes the copy.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/fingerprint.h"
#include "gtest/gtest.h"
#include "remedy/examine.h"
#include "remedy/remedy.h"
#include "targets/process_scanner.h"
#include "targets/walker.h"
#include "testing/child_process.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

namespace fs = std::filesystem;

// The table holds one signature, matched exactly.
constexpr ExamineChoices kOneSignature{/*last=*/0};

class ProcessRemedyTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    testing::SetProcessVariable("OS", GetParam());
    const bool windows = sys_->files.PathSeparator() == '\\';
    const std::string program = sys_->files.ProgramFile();
    sleeper_ = program.substr(0, program.find_last_of("/\\") + 1) +
               "quil-test-sleeper" + (windows ? ".exe" : "");
    copy_ = dir_.File(windows ? "sleeper.exe" : "sleeper");
    std::error_code ec;
    fs::copy_file(sleeper_, copy_, ec);
    ASSERT_FALSE(ec) << "cannot copy " << sleeper_ << ": " << ec.message();
    Sign();

    window_.on_identify = [this](const std::string& xfil) {
      return examiner_.Examine(*sys_, kOneSignature, xfil);
    };
    window_.on_identify_running = [this](const std::string& xfil,
                                         const std::string& source) {
      return examiner_.ExamineRunning(*sys_, kOneSignature, xfil, source,
                                      /*deleted=*/false);
    };
    window_.on_identify_deleted = [this](const std::string& xfil,
                                         const std::string& source) {
      return examiner_.ExamineRunning(*sys_, kOneSignature, xfil, source,
                                      /*deleted=*/true);
    };
  }

  void TearDown() override { testing::SetProcessVariable("OS", saved_os_); }

  // The signature of the copy as it is now.
  void Sign() {
    int64_t size = 0;
    ASSERT_TRUE(sys_->files.FileLength(copy_, &size).ok());
    SignatureRecord& sig = table_[0];
    sig = {FitMalwareName("Test-Sleeper"),
           static_cast<int32_t>(size),
           static_cast<int32_t>(size),
           0,
           0,
           ""};
    SignatureRecord probe = sig;
    sig.Checksum = Fingerprint(sys_->files, copy_, probe, work_,
                               [](const std::string&) {});
  }

  // The log lines from the hit on the copy on.
  std::vector<std::string> HitLines() {
    for (size_t i = 0; i < window_.log.size(); ++i) {
      if (window_.log[i].find("\tidentified as Test-Sleeper") !=
          std::string::npos) {
        return std::vector<std::string>(
            window_.log.begin() + static_cast<long>(i), window_.log.end());
      }
    }
    return {};
  }

  NativeSystem sys__native;
  std::optional<System> sys_{sys__native.get()};
  const std::string saved_os_ =
      sys_->files.EnvironmentVariable("OS").value_or("");
  testing::FakeWindow window_;
  testing::TempDir dir_;
  SignatureTable table_;
  WorkRecord work_;
  int16_t found_ = 0;
  int16_t action_ = kAutoDisable;
  Examiner examiner_{window_, table_, work_, found_, action_};
  std::string sleeper_;
  std::string copy_;
};

// The outcome line when two processes ran the renamed file, `second` found
// after the other one.
std::string TwoTerminated(uint32_t second) {
  return "process terminated, process " + std::to_string(second) +
         " terminated, file renamed";
}

TEST_P(ProcessRemedyTest, AutoDisableTerminatesAndRenames) {
  std::unique_ptr<testing::ChildProcess> child =
      testing::StartChild(copy_, "60");
  ASSERT_TRUE(child);
  ScanProcesses(*sys_, window_);
  const std::vector<std::string> lines = HitLines();
  ASSERT_GE(lines.size(), 2u) << "the running copy was not identified";
  EXPECT_EQ(lines[1], "process terminated, file renamed");
  EXPECT_FALSE(child->Running());
  EXPECT_FALSE(fs::exists(copy_));
  EXPECT_TRUE(fs::exists(VirName(copy_, sys_->files.PathSeparator())));
  EXPECT_EQ(found_, 1);
}

TEST_P(ProcessRemedyTest, TakenVirNameTakesTheNextNumber) {
  const std::string vir = dir_.Write(
      fs::path(VirName(copy_, sys_->files.PathSeparator())).filename().string(),
      "taken");
  std::unique_ptr<testing::ChildProcess> child =
      testing::StartChild(copy_, "60");
  ASSERT_TRUE(child);
  ScanProcesses(*sys_, window_);
  const std::vector<std::string> lines = HitLines();
  ASSERT_GE(lines.size(), 2u) << "the running copy was not identified";
  EXPECT_EQ(lines[1], "process terminated, file renamed as sleeper.VIR.1");
  EXPECT_FALSE(child->Running());
  EXPECT_FALSE(fs::exists(copy_));
  EXPECT_TRUE(fs::exists(vir + ".1"));
  EXPECT_EQ(testing::TempDir::Read(vir), "taken");
}

// Two processes of one program: the one handed over and the other, found
// by the file it runs; neither runs on from the renamed file.
TEST_P(ProcessRemedyTest, EveryProcessOfTheProgramIsTerminated) {
  std::unique_ptr<testing::ChildProcess> first =
      testing::StartChild(copy_, "60");
  std::unique_ptr<testing::ChildProcess> second =
      testing::StartChild(copy_, "60");
  ASSERT_TRUE(first && second);
  ScanProcesses(*sys_, window_);
  const std::vector<std::string> lines = HitLines();
  ASSERT_GE(lines.size(), 2u) << "the running copy was not identified";
  // The process list's order decides which one is handed over.
  EXPECT_TRUE(lines[1] == TwoTerminated(second->id()) ||
              lines[1] == TwoTerminated(first->id()))
      << lines[1];
  EXPECT_FALSE(first->Running());
  EXPECT_FALSE(second->Running());
  EXPECT_FALSE(fs::exists(copy_));
  EXPECT_TRUE(fs::exists(VirName(copy_, sys_->files.PathSeparator())));
  EXPECT_EQ(found_, 1);
}

// A folder walk finds the program while it runs: its processes end before
// it is renamed. A process of a copy elsewhere runs another file, however
// alike, and runs on.
TEST_P(ProcessRemedyTest, AWalkHitEndsTheProcessesOfThatFileOnly) {
  testing::TempDir elsewhere;
  const std::string other = elsewhere.File(fs::path(copy_).filename().string());
  fs::copy_file(copy_, other);
  std::unique_ptr<testing::ChildProcess> first =
      testing::StartChild(copy_, "60");
  std::unique_ptr<testing::ChildProcess> second =
      testing::StartChild(copy_, "60");
  std::unique_ptr<testing::ChildProcess> stranger =
      testing::StartChild(other, "60");
  ASSERT_TRUE(first && second && stranger);
  DirectoryQueue queue;
  SucheDatein(sys_->files, window_, queue, dir_.path(), "*.*", /*Rek=*/true);
  const std::vector<std::string> lines = HitLines();
  ASSERT_EQ(lines.size(), 2u) << "the copy was not identified once";
  EXPECT_EQ(lines[0], copy_ + "\tidentified as Test-Sleeper");
  EXPECT_TRUE(lines[1] == TwoTerminated(second->id()) ||
              lines[1] == TwoTerminated(first->id()))
      << lines[1];
  EXPECT_FALSE(first->Running());
  EXPECT_FALSE(second->Running());
  EXPECT_TRUE(stranger->Running());
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(VirName(copy_, sys_->files.PathSeparator())));
}

// A process started from a name that now holds another file runs that
// other file: identifying the new one leaves the process running.
TEST_P(ProcessRemedyTest, AProcessOfAFormerFileOfTheNameRunsOn) {
  if (sys_->files.PathSeparator() == '\\') {
    GTEST_SKIP() << "Windows names a process's image by the path it was "
                    "started from, which then holds the other file";
  }
  std::unique_ptr<testing::ChildProcess> child =
      testing::StartChild(copy_, "60");
  ASSERT_TRUE(child);
  // The kernel still shows the deleted file's name for the process.
  fs::remove(copy_);
  fs::copy_file(sleeper_, copy_);
  DirectoryQueue queue;
  SucheDatein(sys_->files, window_, queue, dir_.path(),
              fs::path(copy_).filename().string(), /*Rek=*/false);
  const std::vector<std::string> lines = HitLines();
  ASSERT_EQ(lines.size(), 2u) << "the new file was not identified once";
  EXPECT_EQ(lines[0], copy_ + "\tidentified as Test-Sleeper");
  EXPECT_EQ(lines[1], "file renamed");
  EXPECT_TRUE(child->Running());
}

TEST_P(ProcessRemedyTest, AutoRemoveDeletes) {
  action_ = kAutoRemove;
  std::unique_ptr<testing::ChildProcess> child =
      testing::StartChild(copy_, "60");
  ASSERT_TRUE(child);
  ScanProcesses(*sys_, window_);
  const std::vector<std::string> lines = HitLines();
  ASSERT_GE(lines.size(), 2u) << "the running copy was not identified";
  EXPECT_EQ(lines[1], "process terminated, file deleted");
  EXPECT_FALSE(fs::exists(copy_));
}

// The habit of malware: its file deleted once it runs. It is still read
// (through its process), named as the system shows it and terminated; a new
// file at its former path is left alone.
TEST_P(ProcessRemedyTest, DeletedProgramIsTerminatedAndNoFileTouched) {
  if (sys_->files.PathSeparator() == '\\') {
    GTEST_SKIP() << "Windows keeps a running program's file";
  }
  action_ = kAutoRemove;
  // Bytes of its own: no other test's sleeper shares its signature.
  std::ofstream(copy_, std::ios::binary | std::ios::app) << "deleted";
  Sign();
  std::unique_ptr<testing::ChildProcess> child =
      testing::StartChild(copy_, "60");
  ASSERT_TRUE(child);
  ASSERT_TRUE(fs::remove(copy_));
  dir_.Write(fs::path(copy_).filename().string(), "new");
  ScanProcesses(*sys_, window_);
  const std::vector<std::string> lines = HitLines();
  ASSERT_GE(lines.size(), 2u) << "the running program was not identified";
  EXPECT_EQ(lines[0], copy_ + " (deleted)\tidentified as Test-Sleeper");
  EXPECT_EQ(lines[1], "process terminated, file already deleted");
  EXPECT_FALSE(child->Running());
  EXPECT_EQ(testing::TempDir::Read(copy_), "new");
  EXPECT_EQ(found_, 1);
}

INSTANTIATE_TEST_SUITE_P(Routes, ProcessRemedyTest,
                         ::testing::ValuesIn(testing::ProcessRoutes()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param.empty()
                                      ? std::string("ProcessList")
                                      : std::string("FirstModule");
                         });

}  // namespace
}  // namespace quil
