#include "targets/process_scanner.h"

#include <memory>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "gtest/gtest.h"
#include "testing/fake_system.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

class ProcessScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_.variables["OS"] = std::nullopt;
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

  std::unique_ptr<System> native_ = NewNativeSystem();
  testing::FakeSystem sys_{*native_};
  testing::FakeWindow window_;
  testing::TempDir dir_;
  std::vector<std::string> offered_;
};

TEST_F(ProcessScannerTest, NinetyFiveRouteTakesTheProcessListsFiles) {
  const std::string a = dir_.Write("a.exe", "a");
  const std::string b = dir_.Write("b.exe", "b");
  sys_.processes = {{0, "", ""},
                    {1234, a, "ignored"},
                    {4293993285u, dir_.File("gone.exe"), ""},
                    {78, b, ""},
                    {79, dir_.path(), ""},  // a folder is no program file
                    {80, a, ""}};
  sys_.modules = {dir_.File("missing.dll"), b};
  ScanProcesses(sys_, window_);
  EXPECT_EQ(offered_,
            (std::vector<std::string>{
                a + "| 1234|on", b + "| 78|on", a + "| 80|on",
                dir_.File("missing.dll") + "| 80|off", b + "| 80|off"}));
  // The hand-over is written for every process, also those passed over.
  EXPECT_EQ(window_.tags_set,
            (std::vector<std::string>{" 0", " 1234", "-974011", " 78", " 79",
                                      " 80"}));
  EXPECT_TRUE(sys_.opened.empty());
}

TEST_F(ProcessScannerTest, NtRouteAsksTheFirstModule) {
  sys_.variables["OS"] = "Windows_NT";
  const std::string a = dir_.Write("a.exe", "a");
  const std::string b = dir_.Write("b.exe", "b");
  sys_.processes = {{0, "", ""},
                    {10, "a.exe", a},
                    {11, "b.exe", "\\??\\" + b},
                    {12, "c.exe", a, /*can_open=*/false},
                    {13, "d.exe", "\\Device\\HarddiskVolume1\\d.exe"}};
  ScanProcesses(sys_, window_);
  EXPECT_EQ(offered_, (std::vector<std::string>{a + "| 10|on", b + "| 11|on"}));
  EXPECT_EQ(sys_.opened, (std::vector<uint32_t>{0, 10, 11, 12, 13}));
}

TEST_F(ProcessScannerTest, WithoutPsapiOnlyTheModulesAreOffered) {
  sys_.variables["OS"] = "Windows_NT";
  sys_.psapi_available = false;
  const std::string a = dir_.Write("a.exe", "a");
  sys_.processes = {{10, "a.exe", a}};
  sys_.modules = {a};
  ScanProcesses(sys_, window_);
  EXPECT_EQ(offered_, std::vector<std::string>{a + "| 10|off"});
}

TEST_F(ProcessScannerTest, NoSnapshotOffersNothing) {
  sys_.snapshot_fails = true;
  sys_.processes = {{10, dir_.Write("a.exe", "a"), ""}};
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
    sys_.variables["OS"] = os;
    offered_.clear();
    sys_.processes = {
        {30, gone, gone, true, true, true, source},
        {31, real, real},
        // Deleted, but nothing reads it: as before, unseen.
        {32, dir_.File("other (deleted)"), "", true, true, true, ""},
        // It started another program since the list was taken.
        {33, gone, real, true, true, true, source}};
    ScanProcesses(sys_, window_);
    const std::vector<std::string> listed = {gone + "<" + source + "| 30|on",
                                             real + "| 31|on",
                                             gone + "<" + source + "| 33|on"};
    const std::vector<std::string> asked = {gone + "<" + source + "| 30|on",
                                            real + "| 31|on", real + "| 33|on"};
    EXPECT_EQ(offered_, *os == '\0' ? listed : asked);
  }

  // An error that escapes is logged under the shown name, and the program
  // counts as not examined.
  sys_.variables["OS"] = std::nullopt;
  sys_.processes = {{30, gone, "", true, true, true, dir_.File("ended")}};
  window_.on_identify_deleted = [](const std::string&,
                                   const std::string&) -> bool {
    throw RunTimeError(err::kFileNotFound);  // the source could not be measured
  };
  ScanProcesses(sys_, window_);
  EXPECT_EQ(window_.log,
            std::vector<std::string>{gone + "\terror: file not found"});
  EXPECT_EQ(window_.not_examined, 1);
}

TEST_F(ProcessScannerTest, ErrorsInIdentificationAreLoggedAndTheScanGoesOn) {
  const std::string a = dir_.Write("a.exe", "a");
  const std::string b = dir_.Write("b.exe", "b");
  sys_.processes = {{10, a, ""}, {11, b, ""}};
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
