#include "targets/process_scanner.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "gtest/gtest.h"
#include "testing/error_seams.h"
#include "testing/fake_system.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

class ProcessScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_.files.variables["OS"] = std::nullopt;
    // Record the hand-over as each file is examined.
    window_.on_identify = [this](const std::string& xfil) {
      offered_.push_back(xfil + "|" + window_.terminate_tag + "|" +
                         (window_.terminate_enabled ? "on" : "off"));
      return false;
    };
    window_.on_identify_deleted = [this](const std::string& xfil,
                                         const std::string& source) {
      offered_.push_back(xfil + "<" + source + "|" + window_.terminate_tag +
                         "|" + (window_.terminate_enabled ? "on" : "off"));
      return false;
    };
  }

  NativeSystem native_;
  testing::FakeSystem sys_{native_.get()};
  testing::FakeWindow window_;
  testing::TempDir dir_;
  std::vector<std::string> offered_;
};

TEST_F(ProcessScannerTest, NinetyFiveRouteTakesTheProcessListsFiles) {
  const std::string a = dir_.Write("a.exe", "a");
  const std::string b = dir_.Write("b.exe", "b");
  sys_.processes.list = {{0, "", ""},
                         {1234, a, "ignored"},
                         {4293993285u, dir_.File("gone.exe"), ""},
                         {78, b, ""},
                         {79, dir_.path(), ""},  // a folder is no program file
                         {80, a, ""}};
  sys_.processes.modules = {dir_.File("missing.dll"), b};
  ScanProcesses(sys_, window_);
  EXPECT_EQ(offered_,
            (std::vector<std::string>{
                a + "| 1234|on", b + "| 78|on", a + "| 80|on",
                dir_.File("missing.dll") + "| 80|off", b + "| 80|off"}));
  // The hand-over is written for every process, also those passed over.
  EXPECT_EQ(window_.tags_set,
            (std::vector<std::string>{" 0", " 1234", "-974011", " 78", " 79",
                                      " 80"}));
  // Each is opened once, to be held; the idle process never.
  EXPECT_EQ(sys_.processes.opened,
            (std::vector<uint32_t>{1234, 4293993285u, 78, 79, 80}));
}

TEST_F(ProcessScannerTest, NtRouteAsksTheFirstModule) {
  sys_.files.variables["OS"] = "Windows_NT";
  const std::string a = dir_.Write("a.exe", "a");
  const std::string b = dir_.Write("b.exe", "b");
  sys_.processes.list = {{0, "", ""},
                         {10, "a.exe", a},
                         {11, "b.exe", "\\??\\" + b},
                         {12, "c.exe", a, /*can_open=*/false},
                         {13, "d.exe", "\\Device\\HarddiskVolume1\\d.exe"}};
  ScanProcesses(sys_, window_);
  EXPECT_EQ(offered_, (std::vector<std::string>{a + "| 10|on", b + "| 11|on"}));
  // Each is held (12 with the least access too), then asked for its first
  // module.
  EXPECT_EQ(sys_.processes.opened,
            (std::vector<uint32_t>{0, 10, 10, 11, 11, 12, 12, 12, 13, 13}));
  // One we may not open at all runs a program we cannot read.
  EXPECT_EQ(window_.log,
            std::vector<std::string>{"c.exe\terror: access denied"});
  EXPECT_EQ(window_.not_examined, 1);
}

// Without psapi.dll the first module is never named, but the process held
// still names its program file.
TEST_F(ProcessScannerTest, WithoutPsapiTheHeldProcessNamesItsFile) {
  sys_.files.variables["OS"] = "Windows_NT";
  sys_.processes.psapi_available = false;
  const std::string a = dir_.Write("a.exe", "a");
  sys_.processes.list = {{10, "a.exe", a}};
  sys_.processes.modules = {a};
  ScanProcesses(sys_, window_);
  EXPECT_EQ(offered_,
            (std::vector<std::string>{a + "| 10|on", a + "| 10|off"}));
}

TEST_F(ProcessScannerTest, NoSnapshotOffersNothing) {
  sys_.processes.snapshot_fails = true;
  sys_.processes.list = {{10, dir_.Write("a.exe", "a"), ""}};
  ScanProcesses(sys_, window_);
  EXPECT_TRUE(offered_.empty());
  EXPECT_TRUE(window_.tags_set.empty());
}

// A program whose file was deleted is read through its source under the
// name the list shows; a file that really bears such a name is an
// ordinary one.
TEST_F(ProcessScannerTest, DeletedProgramsAreReadThroughTheirSource) {
  const std::string source = dir_.Write("exe", "a");
  const std::string gone = dir_.File("gone (deleted)");
  const std::string real = dir_.Write("real (deleted)", "r");
  for (const char* os : {"", "Windows_NT"}) {
    SCOPED_TRACE(os);
    sys_.files.variables["OS"] = os;
    offered_.clear();
    sys_.processes.list = {
        {30, gone, gone, true, true, true, source},
        {31, real, real},
        // Deleted, but nothing reads it: as before, unseen.
        {32, dir_.File("other (deleted)"), "", true, true, true, ""},
        // The held process names its program, whatever the list showed.
        {33, "stale", gone, true, true, true, source}};
    ScanProcesses(sys_, window_);
    EXPECT_EQ(offered_, (std::vector<std::string>{
                            gone + "<" + source + "| 30|on", real + "| 31|on",
                            gone + "<" + source + "| 33|on"}));
  }

  // An error that escapes is logged under the shown name, and the program
  // counts as not examined; when its process has ended meanwhile, as that.
  sys_.files.variables["OS"] = std::nullopt;
  sys_.processes.list = {{30, gone, "", true, true, true, dir_.File("ended")},
                         {31, gone, "", true, true, true, dir_.File("ended")}};
  window_.on_identify_deleted = [this](const std::string&,
                                       const std::string&) -> bool {
    if (window_.terminate_tag == " 31") sys_.processes.list[1].alive = false;
    throw RunTimeError(err::kFileNotFound);  // the source could not be measured
  };
  ScanProcesses(sys_, window_);
  EXPECT_EQ(window_.log,
            (std::vector<std::string>{
                gone + "\terror: file not found",
                gone + "\terror: process ended before it was examined"}));
  EXPECT_EQ(window_.not_examined, 2);
}

// A program path longer than the record's buffer is cut there, to a name
// that leads nowhere: the held process names it whole.
TEST_F(ProcessScannerTest, LongProgramPathsComeWholeFromTheHeldProcess) {
  std::string folder = dir_.path();
  while (folder.size() < kMaxPath) folder += "/" + std::string(40, 'd');
  std::filesystem::create_directories(folder);
  const std::string worm = folder + "/worm.exe";
  dir_.Write(worm.substr(dir_.path().size() + 1), "w");
  for (const char* os : {"", "Windows_NT"}) {
    SCOPED_TRACE(os);
    sys_.files.variables["OS"] = os;
    offered_.clear();
    sys_.processes.list = {{10, worm, worm}};
    ScanProcesses(sys_, window_);
    EXPECT_EQ(offered_, std::vector<std::string>{worm + "| 10|on"});
  }
  EXPECT_TRUE(window_.log.empty());
}

// Every process the scan cannot read is one line and counts as not
// examined; one that ended before it was read is examined by the file the
// list names where that is still there, with no process to terminate.
TEST_F(ProcessScannerTest, ProcessesThatCannotBeReadAreSaid) {
  const std::string a = dir_.Write("a.exe", "a");
  const std::string b = dir_.Write("b.exe", "b");
  for (const char* os : {"", "Windows_NT"}) {
    SCOPED_TRACE(os);
    sys_.files.variables["OS"] = os;
    offered_.clear();
    window_.log.clear();
    window_.not_examined = 0;
    sys_.processes.list = {{10, a, a},
                           {11, "secret.exe", a},
                           {12, b, b},
                           {13, dir_.File("gone.exe"), dir_.File("gone.exe")},
                           {14, "", ""}};  // a kernel thread: runs no file
    sys_.processes.list[1].readable = false;
    std::vector<bool> held;
    window_.on_identify = [&](const std::string& xfil) {
      offered_.push_back(xfil + "|" + window_.terminate_tag);
      held.push_back(window_.terminate_process != nullptr);
      // 12 and 13 end while 10 is examined.
      sys_.processes.list[2].alive = false;
      sys_.processes.list[3].alive = false;
      return false;
    };
    ScanProcesses(sys_, window_);
    // The NT route asks 12 and 13 by their ids, which name no process now.
    if (*os == '\0') {
      EXPECT_EQ(offered_, (std::vector<std::string>{a + "| 10", b + "| 12"}));
      EXPECT_EQ(held, (std::vector<bool>{true, false}));
    } else {
      EXPECT_EQ(offered_, std::vector<std::string>{a + "| 10"});
    }
    const std::string ended = "\terror: process ended before it was examined";
    std::vector<std::string> lines = {"secret.exe\terror: access denied"};
    if (*os != '\0') lines.push_back(b + ended);
    lines.push_back(dir_.File("gone.exe") + ended);
    EXPECT_EQ(window_.log, lines);
    EXPECT_EQ(window_.not_examined, static_cast<int>(lines.size()));
  }
}

// A held process whose program cannot be read, and whose listed file is
// not there to examine instead, is said: the scan must not call it clean.
TEST_F(ProcessScannerTest, AProgramThatCannotBeReadThroughItsProcessIsSaid) {
  const std::string gone = dir_.File("gone.exe");
  sys_.processes.list = {{10, gone, gone}};
  testing::ErrorProcesses processes(sys_.processes);
  processes.faults.Fail(testing::ProcessCall::kProgramFile, err::kIoError);
  System sys{sys_.files, processes, sys_.registry};
  ScanProcesses(sys, window_);
  EXPECT_TRUE(offered_.empty());
  EXPECT_EQ(window_.log,
            std::vector<std::string>{gone + "\terror: I/O device error"});
  EXPECT_EQ(window_.not_examined, 1);
  EXPECT_EQ(processes.faults.Calls(testing::ProcessCall::kProgramFile), 1);
}

// A system that grants none of the rights a process is held with (older
// than Vista) still has its files examined by the route's own path; with
// no process held, none can be terminated.
TEST_F(ProcessScannerTest, AProcessThatCannotBeHeldIsExaminedByItsListedFile) {
  sys_.files.variables["OS"] = "Windows_NT";
  const std::string a = dir_.Write("a.exe", "a");
  sys_.processes.list = {{10, "a.exe", a}};
  sys_.processes.list[0].denied_access = kProcessQueryLimited;
  std::vector<bool> held;
  window_.on_identify = [&](const std::string& xfil) {
    offered_.push_back(xfil);
    held.push_back(window_.terminate_process != nullptr);
    return false;
  };
  ScanProcesses(sys_, window_);
  EXPECT_EQ(offered_, std::vector<std::string>{a});
  EXPECT_EQ(held, std::vector<bool>{false});
  EXPECT_TRUE(window_.log.empty());
}

// The hand-over carries the process held since it was listed, for the
// terminate to go through; before the module pass it is withdrawn.
TEST_F(ProcessScannerTest, HandOverHoldsTheListedProcess) {
  const std::string a = dir_.Write("a.exe", "a");
  sys_.processes.list = {{10, a, a}};
  sys_.processes.modules = {a};
  std::vector<std::shared_ptr<ProcessHandle>> held;
  window_.on_identify = [&](const std::string&) {
    held.push_back(window_.terminate_process);
    return false;
  };
  ScanProcesses(sys_, window_);
  ASSERT_EQ(held.size(), 2u);
  ASSERT_NE(held[0], nullptr);
  EXPECT_EQ(held[1], nullptr);
  // Another process under the same id is not the one held.
  sys_.processes.list = {{10, a, a}};
  sys_.processes.list[0].generation = 1;
  EXPECT_FALSE(held[0]->TerminateProcess(0));
  EXPECT_EQ(held[0]->WaitForSingleObject(0), kWaitObject0);
  EXPECT_TRUE(sys_.processes.terminated.empty());
}

TEST_F(ProcessScannerTest, ErrorsInIdentificationAreLoggedAndTheScanGoesOn) {
  const std::string a = dir_.Write("a.exe", "a");
  const std::string b = dir_.Write("b.exe", "b");
  sys_.processes.list = {{10, a, ""}, {11, b, ""}};
  window_.on_identify = [&](const std::string& xfil) -> bool {
    offered_.push_back(xfil);
    if (xfil == a) throw RunTimeError(err::kFileNotFound);
    return false;
  };
  ScanProcesses(sys_, window_);
  EXPECT_EQ(offered_, (std::vector<std::string>{a, b}));
  EXPECT_EQ(window_.log,
            std::vector<std::string>{a + "\terror: file not found"});
}

}  // namespace
}  // namespace quil
