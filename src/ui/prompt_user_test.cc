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
    ASSERT_TRUE(sys_.files.IdentityOf(path_, &id).ok());
    identified_ = id;
    sys_.processes.list = {{100, "a", "a"},
                           {200, "b", "b", /*can_open=*/false}};
  }

  // Hands the process `id` over as the process scan does: its id, and the
  // process held (none when it cannot be opened).
  void HandOver(uint32_t id, bool enabled = true) {
    prompt_.SetTerminateVirTag(" " + std::to_string(id));
    prompt_.SetTerminateVirEnabled(enabled);
    prompt_.SetTerminateVirProcess(
        sys_.processes.OpenProcess(kProcessQueryAndTerminate, false, id));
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
  NativeSystem native_;
  testing::FakeSystem sys_{native_.get()};
  testing::TempDir dir_;
  NoEvents main_events_;
  std::unique_ptr<Window> main_ =
      toolkit_.NewWindow(ScannerForm("/"), main_events_);
  PromptUser prompt_{toolkit_, [this] { return System(sys_); }, *main_};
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
  HandOver(100);
  EXPECT_EQ(Prompt({"Command1"}), "");
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_TRUE(sys_.processes.terminated.empty());
}

TEST_F(PromptUserTest, TerminateThenDelete) {
  sys_.processes.list[0].module_path = path_;  // it runs the file
  HandOver(100);
  EXPECT_EQ(Prompt({"TerminateVir", "DeleteVir"}),
            "process terminated, file deleted");
  EXPECT_EQ(sys_.processes.terminated,
            std::vector<uint32_t>{100});  // not tried twice
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_FALSE(prompt_.TerminateVirEnabled());
  EXPECT_TRUE(toolkit_.messages.empty());
}

TEST_F(PromptUserTest, TerminateFailsThenRename) {
  HandOver(200);
  EXPECT_EQ(Prompt({"TerminateVir", "RenameVir"}),
            "unable to terminate process, file renamed");
  ASSERT_EQ(toolkit_.messages.size(), 1u);
  EXPECT_EQ(toolkit_.messages[0].text, "Unable to terminate process!");
  EXPECT_EQ(toolkit_.messages[0].icon, MessageIcon::kCritical);
  EXPECT_EQ(toolkit_.messages[0].title, "Quil Scanner");
  EXPECT_TRUE(fs::exists(dir_.File("virus.VIR")));
}

TEST_F(PromptUserTest, RenameTerminatesAKnownProcessFirst) {
  sys_.processes.list[0].module_path = path_;  // it runs the file
  HandOver(100);
  EXPECT_EQ(Prompt({"RenameVir"}), "process terminated, file renamed");
}

// Rename and delete end every process that runs the file, not only the
// handed-over one, lest the program run on from its renamed file; a process
// the button has ended or failed to end is not tried again.
TEST_F(PromptUserTest, RenameAndDeleteTerminateEveryProcessOfTheFile) {
  const struct {
    std::vector<std::string> clicks;
    bool handed_over;  // process 100 is the one being examined
    const char* outcome;
  } cases[] = {
      {{"RenameVir"},
       true,
       "process terminated, process 300 terminated, unable to terminate "
       "process 400, file renamed"},
      {{"TerminateVir", "DeleteVir"},
       true,
       "unable to terminate process, process 300 terminated, unable to "
       "terminate process 400, file deleted"},
      // As in a folder walk: the first process found goes without its id.
      {{"DeleteVir"},
       false,
       "process terminated, process 300 terminated, unable to terminate "
       "process 400, file deleted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    path_ = dir_.Write("virus.exe", "x");
    FileIdentity id;
    ASSERT_TRUE(sys_.files.IdentityOf(path_, &id).ok());
    identified_ = id;
    sys_.processes.list = {{100, "virus.exe", path_},
                           {200, "b", "b"},
                           {300, "virus.exe", path_},
                           {400, "virus.exe", path_}};
    const bool first_fails = c.clicks.front() == "TerminateVir";
    sys_.processes.list[0].ends_when_terminated = !first_fails;
    sys_.processes.list[3].denied_access = 0x1;  // PROCESS_TERMINATE
    sys_.processes.terminated.clear();
    toolkit_.messages.clear();
    HandOver(100, c.handed_over);
    EXPECT_EQ(Prompt(c.clicks), c.outcome);
    EXPECT_EQ(sys_.processes.terminated, (std::vector<uint32_t>{100, 300}));
    EXPECT_EQ(toolkit_.messages.size(), first_fails ? 1u : 0u);
    EXPECT_FALSE(fs::exists(path_));
    fs::remove(dir_.File("virus.VIR"));
  }
}

TEST_F(PromptUserTest, RenameTakesTheNextFreeVirName) {
  dir_.Write("virus.VIR", "taken");
  prompt_.SetTerminateVirEnabled(false);
  EXPECT_EQ(Prompt({"RenameVir"}), "file renamed as virus.VIR.1");
  EXPECT_EQ(testing::TempDir::Read(dir_.File("virus.VIR")), "taken");
  EXPECT_EQ(testing::TempDir::Read(dir_.File("virus.VIR.1")), "x");
}

TEST_F(PromptUserTest, DeletedProgramIsTerminatedAndNoFileTouched) {
  // Whatever sits at the program's former name is another file.
  for (const char* button : {"RenameVir", "DeleteVir"}) {
    sys_.processes.list = {{100, "virus.exe", path_}};
    HandOver(100);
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

// While the dialog is open the process may end and its id go to another
// one: the terminate button says so and ends none; rename and delete still
// end whatever runs the file then.
TEST_F(PromptUserTest, AProcessGoneWhileTheDialogIsOpenIsSaidGone) {
  const std::string other = dir_.Write("other.exe", "o");
  const struct {
    const char* newcomer_runs;  // the file of the process that took the id
    const char* outcome;
    std::vector<uint32_t> terminated;
  } cases[] = {
      {"other", "process had already ended, file renamed", {}},
      {"virus",
       "process had already ended, process 100 terminated, file renamed",
       {100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    path_ = dir_.Write("virus.exe", "x");
    FileIdentity id;
    ASSERT_TRUE(sys_.files.IdentityOf(path_, &id).ok());
    identified_ = id;
    sys_.processes.list = {{100, "virus.exe", path_}};
    sys_.processes.terminated.clear();
    toolkit_.messages.clear();
    HandOver(100);
    sys_.processes.list[0].generation = 1;
    if (std::string(c.newcomer_runs) == "other") {
      sys_.processes.list[0].module_path = other;
    }
    EXPECT_EQ(Prompt({"TerminateVir", "RenameVir"}), c.outcome);
    EXPECT_EQ(sys_.processes.terminated, c.terminated);
    EXPECT_TRUE(toolkit_.messages.empty());
    fs::remove(dir_.File("virus.VIR"));
  }
}

TEST_F(PromptUserTest, NoProcessKnown) {
  prompt_.SetTerminateVirEnabled(false);
  EXPECT_EQ(Prompt({"TerminateVir", "RenameVir"}), "file renamed");
  EXPECT_TRUE(sys_.processes.terminated.empty());
}

TEST_F(PromptUserTest, TerminateThenReportOnly) {
  sys_.processes.list[0].module_path = path_;  // it runs the file
  HandOver(100);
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
