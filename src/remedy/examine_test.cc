#include "remedy/examine.h"

#include <filesystem>
#include <string>
#include <vector>

#include "engine/fingerprint.h"
#include "gtest/gtest.h"
#include "testing/fake_system.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

constexpr char kEvil[] = "evil bytes";
constexpr char kClean[] = "good bytes";
// The table holds one signature, matched exactly.
constexpr ExamineChoices kOneSignature{/*last=*/0};

class ExamineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string sample = dir_.Write("sample", kEvil);
    SignatureRecord& sig = table_[0];
    sig = {FitMalwareName("Worm"), 10, 10, 0, 0, ""};
    SignatureRecord probe = sig;
    sig.Checksum = Fingerprint(sys_.files, sample, probe, work_,
                               [](const std::string&) {});
    examiner_.SetBeforeAction([this] { ++before_action_; });
    examiner_.SetOnExamining(
        [this](const std::string& xfil) { examining_.push_back(xfil); });
  }

  static bool Exists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::path(path));
  }

  NativeSystem native_;
  testing::FakeSystem sys_{native_.get()};
  testing::FakeWindow window_;
  testing::TempDir dir_;
  SignatureTable table_;
  WorkRecord work_;
  int16_t found_ = 0;
  int16_t action_ = kReportOnly;
  Examiner examiner_{window_, table_, work_, found_, action_};
  int before_action_ = 0;
  std::vector<std::string> examining_;
};

// A hit is logged, counted and acted on as the action chosen at that time
// says, after the hook that stops reading ahead; a clean file after it is
// neither acted on nor told as remedied.
TEST_F(ExamineTest, AHitIsActedOnAsChosenAndACleanFileIsNot) {
  const struct {
    int16_t action;
    bool acted;
    bool remedied;
    const char* line;  // after the hit line; null: none
  } cases[] = {
      {kReportOnly, false, false, nullptr},
      {kAutoDisable, true, true, "file renamed"},
      {kAutoRemove, true, true, "file deleted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    window_.log.clear();
    before_action_ = 0;
    const std::string path = dir_.Write("virus.exe", kEvil);
    action_ = c.action;
    const int16_t found_before = found_;
    EXPECT_EQ(examiner_.Examine(sys_, kOneSignature, path), c.acted);
    std::vector<std::string> expected = {path + "\tidentified as Worm"};
    if (c.line != nullptr) expected.push_back(c.line);
    EXPECT_EQ(window_.log, expected);
    EXPECT_EQ(found_, found_before + 1);
    EXPECT_EQ(before_action_, 1);
    EXPECT_EQ(examiner_.LastFileRemedied(), c.remedied);
    EXPECT_EQ(Exists(path), !c.remedied);

    const std::string clean = dir_.Write("clean.exe", kClean);
    EXPECT_FALSE(examiner_.Examine(sys_, kOneSignature, clean));
    EXPECT_EQ(window_.log, expected);
    EXPECT_EQ(before_action_, 1);
    EXPECT_FALSE(examiner_.LastFileRemedied());
    EXPECT_TRUE(Exists(clean));
    std::filesystem::remove(dir_.File("virus.VIR"));
  }
}

// Files are counted and told only while a scan runs; one told while the
// front end cancels the scan is counted, and then not read.
TEST_F(ExamineTest, FilesAreCountedAndToldWhileAScanRuns) {
  action_ = kAutoRemove;
  const std::string path = dir_.Write("virus.exe", kEvil);
  window_.scanning = false;
  EXPECT_FALSE(examiner_.Examine(sys_, kOneSignature, path));
  EXPECT_EQ(examiner_.FilesExamined(), 0);
  EXPECT_TRUE(examining_.empty());

  window_.scanning = true;
  examiner_.SetOnExamining([this](const std::string& xfil) {
    examining_.push_back(xfil);
    window_.scanning = false;
  });
  EXPECT_FALSE(examiner_.Examine(sys_, kOneSignature, path));
  EXPECT_EQ(examiner_.FilesExamined(), 1);
  EXPECT_EQ(examining_, std::vector<std::string>{path});
  EXPECT_TRUE(window_.log.empty());
  EXPECT_TRUE(Exists(path));

  window_.scanning = true;
  examiner_.SetOnExamining(nullptr);
  EXPECT_TRUE(examiner_.Examine(sys_, kOneSignature, path));
  EXPECT_EQ(examiner_.FilesExamined(), 2);
  examiner_.ResetCount();
  EXPECT_EQ(examiner_.FilesExamined(), 0);
}

// A running program is read through its source and logged and acted on
// under its name; one whose file was deleted has no file touched, and the
// prompt learns so.
TEST_F(ExamineTest, RunningProgramsAreReadThroughTheirSource) {
  action_ = kAutoDisable;
  const std::string source = dir_.Write("source", kEvil);
  const std::string shown = dir_.Write("virus.exe", kEvil);
  const std::string deleted = shown + " (deleted)";
  EXPECT_TRUE(examiner_.ExamineRunning(sys_, kOneSignature, deleted, source,
                                       /*deleted=*/true));
  EXPECT_EQ(window_.log,
            (std::vector<std::string>{deleted + "\tidentified as Worm",
                                      "file already deleted"}));
  EXPECT_TRUE(examiner_.FileDeleted());
  EXPECT_FALSE(examiner_.LastFileRemedied());
  EXPECT_TRUE(Exists(source));
  EXPECT_TRUE(Exists(shown));

  window_.log.clear();
  EXPECT_TRUE(examiner_.ExamineRunning(sys_, kOneSignature, shown, shown,
                                       /*deleted=*/false));
  EXPECT_EQ(window_.log, (std::vector<std::string>{
                             shown + "\tidentified as Worm", "file renamed"}));
  EXPECT_FALSE(examiner_.FileDeleted());
  EXPECT_TRUE(examiner_.LastFileRemedied());
  EXPECT_FALSE(Exists(shown));
  EXPECT_TRUE(Exists(source));

  // What the prompt did stands for the file in examination.
  examiner_.NotePromptRemedied(false);
  EXPECT_FALSE(examiner_.LastFileRemedied());
}

}  // namespace
}  // namespace quil
