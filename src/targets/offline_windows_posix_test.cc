#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "targets/offline_windows.h"
#include "targets/startup_areas.h"
#include "testing/fake_window.h"
#include "testing/offline_installation.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

namespace fs = std::filesystem;
using std::string_literals::operator""s;
using testing::FakeInstallation;
using testing::ReadHiveValue;
using testing::TempDir;

constexpr char kRunOnce[] = "Microsoft\\Windows\\CurrentVersion\\RunOnce";

bool Has(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(part) != std::string::npos;
  });
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class OfflineWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f_ = testing::MakeFakeInstallation(dir_.File("win"));
    finder_ = NewNativeInstallationFinder(*native_);
    ASSERT_NE(finder_, nullptr);
  }

  // Scans the installation; the files whose names hold one of `acted` are
  // identified and acted on.
  void Scan(std::vector<std::string> acted = {}) {
    std::unique_ptr<OfflineSystem> sys;
    std::string why;
    ASSERT_TRUE(finder_
                    ->Open(
                        f_.root,
                        [this](const std::string& l) { window_.AddLog(l); },
                        &sys, &why)
                    .ok())
        << why;
    window_.on_identify = [acted](const std::string& xfil) {
      for (const std::string& a : acted) {
        if (xfil.find(a) != std::string::npos) return true;
      }
      return false;
    };
    ScanOfflineInstallation(*sys, window_, queue_, startup_dir_);
  }

  TempDir dir_;
  FakeInstallation f_;
  std::unique_ptr<System> native_ = NewNativeSystem();
  std::unique_ptr<InstallationFinder> finder_;
  testing::FakeWindow window_;
  DirectoryQueue queue_;
  std::string startup_dir_;
};

TEST_F(OfflineWindowsTest, OffersEveryStartUpPlaceAndChangesNothingByItself) {
  const std::string before = TempDir::Read(f_.software);
  Scan();
  const auto& seen = window_.identified;
  for (const std::string& file :
       {f_.ann_startup + "/worm.exe", f_.bob_startup + "/notes.txt",
        f_.system32 + "/evil.exe", f_.system32 + "/wow.exe",
        f_.system32 + "/later.exe", f_.system32 + "/lib.dll"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), file), seen.end()) << file;
  }
  // The full path and the command with arguments name evil.exe too; a
  // binary value and a missing file are passed over; the dll walk offers
  // no exe.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), f_.system32 + "/evil.exe"), 3);
  EXPECT_EQ(seen.size(), 8u) << ::testing::PrintToString(seen);
  EXPECT_TRUE(window_.messages.empty());
  EXPECT_EQ(window_.not_examined, 0) << ::testing::PrintToString(window_.log);
  EXPECT_EQ(window_.log.front(),
            f_.root + "\tprocesses: none run in an offline installation");
  EXPECT_EQ(TempDir::Read(f_.software), before);
  EXPECT_EQ(FilesIn(f_.system32 + "/Config"),
            std::vector<std::string>{"software"});
}

TEST_F(OfflineWindowsTest, BlanksExactlyTheValuesActedOnAfterOneBackup) {
  const std::string before = TempDir::Read(f_.software);
  Scan({"evil.exe", "wow.exe"});
  const auto one = ReadHiveValue(f_.software, kRunOnce, "one");
  EXPECT_TRUE(one.found);
  EXPECT_EQ(one.type, kRegSz);
  EXPECT_EQ(one.text, "");
  const auto wow = ReadHiveValue(
      f_.software, std::string("WOW6432Node\\") + kRunOnce, "wow");
  EXPECT_EQ(wow.type, kRegSz);
  EXPECT_EQ(wow.text, "");
  EXPECT_EQ(ReadHiveValue(f_.software, kRunOnce, "two").text, "later.exe");
  // Its program acted on, as the fake window says of every evil.exe.
  EXPECT_EQ(ReadHiveValue(f_.software, kRunOnce, "args").text, "");
  EXPECT_EQ(ReadHiveValue(f_.software, kRunOnce, "bin").type, 3u);
  // The value after a blanked one is still reached.
  const auto& seen = window_.identified;
  EXPECT_NE(std::find(seen.begin(), seen.end(), f_.system32 + "/later.exe"),
            seen.end());

  const std::vector<std::string> files = FilesIn(f_.system32 + "/Config");
  ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
  EXPECT_EQ(files[0], "software");
  EXPECT_EQ(files[1].rfind("software.quil-backup-", 0), 0u);
  EXPECT_EQ(TempDir::Read(f_.system32 + "/Config/" + files[1]), before);
  EXPECT_TRUE(Has(window_.log, "\tbackup kept as "));
  EXPECT_TRUE(
      Has(window_.log, "RunOnce\\one\tvalue blanked in " + f_.software));
  EXPECT_TRUE(Has(window_.log, "RunOnce\\wow\tvalue blanked in "));
}

// Values that once hid what follows them: each is read whole, the worm's
// entry after them is examined, and those acted on are blanked under their
// whole names.
TEST_F(OfflineWindowsTest, EveryRunOnceValueIsExamined) {
  const testing::AwkwardRunOnce a = testing::AddAwkwardRunOnce(f_);
  Scan({"named", a.long_file, "after.exe"});
  const auto& seen = window_.identified;
  for (const std::string& file : std::vector<std::string>{
           "named150.exe", "named300.exe", a.long_file, "after.exe"}) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), f_.system32 + "/" + file), 1)
        << file;
  }
  for (const std::string& name :
       std::vector<std::string>{a.name150, a.name300, "long", "worm"}) {
    const auto value = ReadHiveValue(f_.software, kRunOnce, name);
    EXPECT_TRUE(value.found) << name;
    EXPECT_EQ(value.text, "") << name;
  }
  EXPECT_EQ(ReadHiveValue(f_.software, kRunOnce, "stop").text, "[error]");
  EXPECT_EQ(window_.not_examined, 0) << ::testing::PrintToString(window_.log);
}

// A damaged value is no empty value and no end: one line, and the values
// after it are still examined. A damaged list of values ends that key's
// pass with one line; the other key and the system folder follow.
TEST_F(OfflineWindowsTest, DamagedRunOnceValuesLeaveALine) {
  const std::string shown = "HKEY_LOCAL_MACHINE\\Software\\"s + kRunOnce;
  const struct {
    std::string value;
    std::string line;
    std::vector<std::string> seen;
  } cases[] = {
      {"one",
       shown + "\terror: value number 1 cannot be read (error 13)",
       // "full" and "args" name evil.exe too.
       {"evil.exe", "evil.exe", "later.exe", "wow.exe", "lib.dll"}},
      {"",
       shown + "\terror: the values from number 1 on cannot be read (error "
               "1015)",
       {"wow.exe", "lib.dll"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    window_.log.clear();
    window_.identified.clear();
    window_.not_examined = 0;
    fs::remove_all(f_.root);
    testing::MakeFakeInstallation(f_.root);
    testing::DamageHive(f_.software, kRunOnce, c.value);
    Scan();
    std::vector<std::string> seen;
    for (const std::string& path : window_.identified) {
      if (path.rfind(f_.system32 + "/", 0) == 0) {
        seen.push_back(path.substr(f_.system32.size() + 1));
      }
    }
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(std::count(window_.log.begin(), window_.log.end(), c.line), 1)
        << ::testing::PrintToString(window_.log);
    EXPECT_EQ(window_.not_examined, 1);
  }
}

// A 64-bit installation: the 32-bit view's entries name files of
// SysWOW64, whose libraries are walked after System32's.
TEST_F(OfflineWindowsTest, Wow64EntriesResolveAgainstSysWow64) {
  const std::string wow64 = f_.root + "/windows/SysWOW64";
  fs::create_directories(wow64);
  dir_.Write("win/windows/SysWOW64/wow.exe", "32");
  dir_.Write("win/windows/SysWOW64/lib32.dll", "32");
  Scan();
  std::vector<std::string> seen;
  for (const std::string& path : window_.identified) {
    if (path.rfind(f_.root + "/windows/", 0) == 0) {
      seen.push_back(path.substr(f_.root.size() + 9));
    }
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"SYSTEM32/evil.exe", "SYSTEM32/evil.exe",
                                      "SYSTEM32/evil.exe", "SYSTEM32/later.exe",
                                      "SysWOW64/wow.exe", "SYSTEM32/lib.dll",
                                      "SysWOW64/lib32.dll"}));
}

// Full paths and variables of an installation's entries map under its
// root, with the installation's own values; other drives and network
// paths cannot be reached. Over random entries, whatever resolves stays
// beneath the root.
TEST_F(OfflineWindowsTest, EntryProgramsMapBeneathTheRoot) {
  std::unique_ptr<OfflineSystem> sys;
  std::string why;
  ASSERT_TRUE(finder_->Open(f_.root, nullptr, &sys, &why).ok()) << why;
  const ProgramPlaces places = InstallationPlaces(*sys, f_.system32);
  const auto resolve = [&](const std::string& entry) -> std::string {
    const EntryPrograms e = ResolveEntry(entry, places.variable);
    if (e.programs.empty()) return "none";
    const EntryPrograms::Program& p = e.programs.front();
    if (p.unset_end > p.unset_begin) return "unset";
    const std::string program = e.text.substr(p.begin, p.end - p.begin);
    if (p.relative) return "relative " + program;
    std::string reason;
    const std::optional<std::string> path = places.full_path(program, &reason);
    return path ? *path : "refused: " + reason;
  };
  const struct {
    std::string entry;
    std::string resolved;
  } cases[] = {
      {"C:\\Windows\\System32\\evil.exe", f_.system32 + "/evil.exe"},
      {"%SystemRoot%\\system32\\evil.exe /s", f_.system32 + "/evil.exe"},
      {"\"%windir%\\System32\\evil.exe\" /s", f_.system32 + "/evil.exe"},
      {"%SystemDrive%\\users\\ann\\NTUSER.DAT", f_.ann_hive},
      {"\"%ProgramFiles%\\x.exe\"", f_.root + "/Program Files/x.exe"},
      {"%APPDATA%\\x.exe", "unset"},
      {"D:\\x.exe", "refused: it lies outside the installation"},
      {"\\\\server\\share\\x.exe", "refused: a network path"},
      {"evil.exe /s", "relative evil.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve(c.entry), c.resolved) << c.entry;
  }

  const std::vector<std::string> pieces = {"C:",
                                           "D:",
                                           "c:",
                                           "\\",
                                           "/",
                                           "..",
                                           ".",
                                           " ",
                                           "\"",
                                           "%SystemRoot%",
                                           "%windir%",
                                           "%SystemDrive%",
                                           "%ProgramFiles%",
                                           "x",
                                           "Windows",
                                           "System32",
                                           "evil.exe"};
  std::mt19937 random(1218);
  const fs::path root = fs::path(f_.root).lexically_normal();
  for (int round = 0; round < 2000; ++round) {
    std::string entry;
    const int n = 1 + static_cast<int>(random() % 10);
    for (int i = 0; i < n; ++i) entry += pieces[random() % pieces.size()];
    const EntryPrograms e = ResolveEntry(entry, places.variable);
    for (const EntryPrograms::Program& p : e.programs) {
      if (p.relative || p.unset_end > p.unset_begin) continue;
      std::string reason;
      const std::optional<std::string> path =
          places.full_path(e.text.substr(p.begin, p.end - p.begin), &reason);
      if (!path) continue;
      const fs::path inside =
          fs::path(*path).lexically_normal().lexically_relative(root);
      EXPECT_FALSE(inside.empty() || *inside.begin() == "..")
          << entry << " -> " << *path;
    }
  }
}

TEST_F(OfflineWindowsTest, RefusesToWriteADirtyHiveOrAReadOnlyFolder) {
  struct Case {
    const char* name;
    std::string reason;
  };
  const bool root = geteuid() == 0;
  const std::string config = f_.system32 + "/Config";
  for (const Case& c :
       {Case{"dirty", "Windows left the hive dirty"},
        Case{"read-only", root ? "the file system is mounted read-only"
                               : "its folder cannot be written"}}) {
    SCOPED_TRACE(c.name);
    window_.log.clear();
    bool mounted = false;
    if (c.name == std::string("dirty")) {
      testing::MakeHiveDirty(f_.software);
    } else if (root) {
      // Root writes through a folder's modes: a read-only mount stops it.
      if (mount(config.c_str(), config.c_str(), nullptr, MS_BIND, nullptr) !=
              0 ||
          mount(nullptr, config.c_str(), nullptr,
                MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        umount(config.c_str());
        GTEST_SKIP() << "no bind mounts here";
      }
      mounted = true;
    } else {
      fs::permissions(config, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const std::string before = TempDir::Read(f_.software);
    Scan({"evil.exe"});
    if (mounted) umount(config.c_str());
    fs::permissions(config, fs::perms::owner_all);
    EXPECT_EQ(TempDir::Read(f_.software), before);
    EXPECT_EQ(FilesIn(config), std::vector<std::string>{"software"});
    EXPECT_TRUE(
        Has(window_.log, "RunOnce\\one\tvalue not blanked: " + c.reason))
        << ::testing::PrintToString(window_.log);
    testing::MakeFakeInstallation(f_.root + "2");
    fs::remove_all(f_.root);
    fs::rename(f_.root + "2", f_.root);
  }
}

TEST_F(OfflineWindowsTest, AnUnreadableSoftwareHiveIsOneReason) {
  const std::string good = TempDir::Read(f_.software);
  for (const std::string& bytes :
       {std::string(), std::string(5000, 'x'), good.substr(0, 4096 + 64),
        "regf" + std::string(8200, '\xff')}) {
    dir_.Write("win/windows/SYSTEM32/Config/software", bytes);
    std::unique_ptr<OfflineSystem> sys;
    std::string why;
    EXPECT_FALSE(finder_->Open(f_.root, nullptr, &sys, &why).ok());
    EXPECT_EQ(why.rfind("the SOFTWARE hive cannot be read (", 0), 0u) << why;
    EXPECT_EQ(sys, nullptr);
  }
}

TEST_F(OfflineWindowsTest, ProfilesFallBackToTheUsersFolder) {
  fs::remove(f_.software);
  testing::TestHive software(f_.software);
  software.SetText(kRunOnce, "one", "evil.exe");
  software.Commit();
  std::unique_ptr<OfflineSystem> sys;
  std::string why;
  ASSERT_TRUE(finder_->Open(f_.root, nullptr, &sys, &why).ok()) << why;
  EXPECT_EQ(sys->Profiles(),
            (std::vector<std::string>{f_.root + "/USERS/Bob",
                                      f_.root + "/USERS/ann"}));
  // Bob's Startup comes from User Shell Folders, %USERPROFILE% expanded.
  ASSERT_TRUE(sys->SelectProfile(0, &why).ok()) << why;
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(sys->RegOpenKeyExA(kHkeyCurrentUser, kShellFoldersKey,
                               kKeyAllAccess, &key),
            kErrorSuccess);
  std::string data(300, ' ');
  uint32_t type = 0, length = 300;
  ASSERT_EQ(key->RegQueryValueExA("Startup", &type, &data, &length),
            kErrorSuccess);
  EXPECT_EQ(data.substr(0, length), f_.bob_startup + std::string(1, '\0'));
}

TEST_F(OfflineWindowsTest, FindsTheInstallationNamedOrMounted) {
  ASSERT_EQ(setenv("QUIL_WINDOWS_ROOT", f_.root.c_str(), 1), 0);
  EXPECT_EQ(finder_->Roots(), std::vector<std::string>{f_.root});
  unsetenv("QUIL_WINDOWS_ROOT");
  const std::vector<std::string> roots = finder_->Roots();
  EXPECT_EQ(std::count(roots.begin(), roots.end(), f_.root), 0);
  if (geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  const std::string mnt = dir_.File("mnt");
  fs::create_directories(mnt);
  if (mount(f_.root.c_str(), mnt.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no bind mounts here";
  }
  const std::vector<std::string> mounted = finder_->Roots();
  umount(mnt.c_str());
  EXPECT_EQ(std::count(mounted.begin(), mounted.end(), mnt), 1)
      << ::testing::PrintToString(mounted);
}

}  // namespace
}  // namespace quil
