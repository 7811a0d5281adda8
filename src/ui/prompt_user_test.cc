// The prompt dialog's flows: what each button does and which outcome text
// the scan logs.

#include "ui/prompt_user.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/fake_system.h"
#include "testing/scripted_toolkit.h"
#include "testing/temp_dir.h"
#include "ui/forms.h"

namespace quil::ui {
namespace {

namespace fs = std::filesystem;

class NoEvents final : public FormEvents {};

class PromptUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Write("virus.exe", "x");
    FileIdentity id;
    ASSERT_TRUE(sys_.IdentityOf(path_, &id).ok());
    identified_ = id;
    sys_.processes = {{100, "a", "a"}, {200, "b", "b", /*can_open=*/false}};
  }

  // Shows the dialog; `clicks` are pressed in order while it is shown.
  std::string Prompt(const std::vector<std::string>& clicks) {
    toolkit_.on_modal["PromptUser"] = [&clicks](MemoryWindow& w) {
      for (const std::string& c : clicks) w.UserClick(c);
    };
    return prompt_.Prompt(path_, "EICAR-Test-File (within tolerance)",
                          identified_);
  }

  testing::ScriptedToolkit toolkit_;
  std::unique_ptr<System> native_ = NewNativeSystem();
  testing::FakeSystem sys_{*native_};
  testing::TempDir dir_;
  NoEvents main_events_;
  std::unique_ptr<Window> main_ =
      toolkit_.NewWindow(ScannerForm("/"), main_events_);
  PromptUser prompt_{toolkit_, sys_, *main_};
  std::string path_;
  std::optional<FileIdentity> identified_;
};

TEST_F(PromptUserTest, ShowsTheFileAndTheName) {
  Prompt({"Command1"});
  MemoryWindow& w = *toolkit_.Find("PromptUser");
  EXPECT_EQ(w.Text("VirDatei", -1), path_);
  EXPECT_EQ(w.Text("VirName", -1), "EICAR-Test-File (within tolerance)");
}

TEST_F(PromptUserTest, ReportOnlyDoesNothing) {
  prompt_.SetTerminateVirTag(" 100");
  prompt_.SetTerminateVirEnabled(true);
  EXPECT_EQ(Prompt({"Command1"}), "");
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_TRUE(sys_.terminated.empty());
}

TEST_F(PromptUserTest, TerminateThenDelete) {
  prompt_.SetTerminateVirTag(" 100");
  prompt_.SetTerminateVirEnabled(true);
  EXPECT_EQ(Prompt({"TerminateVir", "DeleteVir"}),
            "process terminated, file deleted");
  EXPECT_EQ(sys_.terminated, std::vector<uint32_t>{100});  // not tried twice
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_FALSE(prompt_.TerminateVirEnabled());
  EXPECT_TRUE(toolkit_.messages.empty());
}

TEST_F(PromptUserTest, TerminateFailsThenRename) {
  prompt_.SetTerminateVirTag(" 200");
  prompt_.SetTerminateVirEnabled(true);
  EXPECT_EQ(Prompt({"TerminateVir", "RenameVir"}),
            "unable to terminate process, file renamed");
  ASSERT_EQ(toolkit_.messages.size(), 1u);
  EXPECT_EQ(toolkit_.messages[0].text, "Unable to terminate process!");
  EXPECT_EQ(toolkit_.messages[0].icon, MessageIcon::kCritical);
  EXPECT_EQ(toolkit_.messages[0].title, "Quil Scanner");
  EXPECT_TRUE(fs::exists(dir_.File("virus.VIR")));
}

TEST_F(PromptUserTest, RenameTerminatesAKnownProcessFirst) {
  prompt_.SetTerminateVirTag(" 100");
  prompt_.SetTerminateVirEnabled(true);
  EXPECT_EQ(Prompt({"RenameVir"}), "process terminated, file renamed");
}

TEST_F(PromptUserTest, DeletedProgramIsTerminatedAndNoFileTouched) {
  // Whatever sits at the program's former name is another file.
  for (const char* button : {"RenameVir", "DeleteVir"}) {
    sys_.processes = {{100, "a", "a"}};
    prompt_.SetTerminateVirTag(" 100");
    prompt_.SetTerminateVirEnabled(true);
    toolkit_.on_modal["PromptUser"] = [button](MemoryWindow& w) {
      w.UserClick(button);
    };
    EXPECT_EQ(prompt_.Prompt(path_, "X", identified_, /*file_deleted=*/true),
              "process terminated, file already deleted")
        << button;
    EXPECT_TRUE(fs::exists(path_)) << button;
    EXPECT_FALSE(fs::exists(dir_.File("virus.VIR"))) << button;
  }
}

TEST_F(PromptUserTest, NoProcessKnown) {
  prompt_.SetTerminateVirEnabled(false);
  EXPECT_EQ(Prompt({"TerminateVir", "RenameVir"}), "file renamed");
  EXPECT_TRUE(sys_.opened.empty());
}

TEST_F(PromptUserTest, TerminateThenReportOnly) {
  prompt_.SetTerminateVirTag(" 100");
  prompt_.SetTerminateVirEnabled(true);
  EXPECT_EQ(Prompt({"TerminateVir", "Command1"}), "process terminated");
  EXPECT_TRUE(fs::exists(path_));
}

TEST_F(PromptUserTest, FailedDeleteCarriesTheErrorText) {
  std::filesystem::remove(path_);
  prompt_.SetTerminateVirEnabled(false);
  EXPECT_EQ(Prompt({"DeleteVir"}), "unable to delete file (file not found)");
}

TEST_F(PromptUserTest, RenameHasTheFocusAndTheDialogIsCentred) {
  main_->SetPosition(1500, 900);
  toolkit_.on_modal["PromptUser"] = [this](MemoryWindow& w) {
    EXPECT_EQ(toolkit_.Focused(), "PromptUser.RenameVir");  // Enter renames
    const TwipsRect m = main_->Geometry();
    const TwipsRect d = w.Geometry();
    EXPECT_NEAR(d.left + d.width / 2.0, m.left + m.width / 2.0, 1);
    EXPECT_NEAR(d.top + d.height / 2.0, m.top + m.height / 2.0, 1);
    w.UserClick("Command1");
  };
  prompt_.Prompt(path_, "X", identified_);
}

// The dialog may stay open for a long time: what is under the name when
// the user decides must still be the file that was identified.
TEST_F(PromptUserTest, AFileReplacedWhileTheDialogIsOpenIsLeftAlone) {
  prompt_.SetTerminateVirEnabled(false);
  toolkit_.on_modal["PromptUser"] = [this](MemoryWindow& w) {
    const std::string other = dir_.Write("other", "y");
    fs::remove(path_);
    fs::rename(other, path_);
    w.UserClick("RenameVir");
  };
  EXPECT_EQ(prompt_.Prompt(path_, "X", identified_),
            "unable to rename file (file changed since it was identified)");
  EXPECT_EQ(testing::TempDir::Read(path_), "y");
}

}  // namespace
}  // namespace quil::ui
