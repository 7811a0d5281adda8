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
  EXPECT_EQ(offered_, (std::vector<std::string>{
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
  EXPECT_EQ(window_.log, std::vector<std::string>{a + "\terror: file not found"});
}

}  // namespace
}  // namespace quil
