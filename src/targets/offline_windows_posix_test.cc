/*
 * Runs the offline scan against a made-up Windows installation in a temporary folder and checks
 * what it offers, what it blanks in the SOFTWARE hive and what it leaves alone. The fixture builds
 * the tree, a finder opens it as an OfflineSystem, and the scan passes each file it comes upon to
 * a fake window, whose handler decides whether it is acted on. Tests then read the hive, the
 * Config folder, the log and the list of identified files. Others go straight to the entry
 * resolver or the file seam and compare what was opened by device and inode. Several change state
 * of the whole process or machine (environment, mounts, limits, signal handlers, the by-hand walk)
 * and set it back for the tests after them.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "targets/beneath_root_posix.h"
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

// Relative to the root of the SOFTWARE hive: log lines show it behind
// "HKEY_LOCAL_MACHINE\Software\", and the 32-bit view's key is this path behind "WOW6432Node\".
constexpr char kRunOnce[] = "Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Matches a part of a line, so a test can leave out the key path in front or the error text
// behind.
bool Has(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(part) != std::string::npos;
  });
}

// Sorted because a directory iterator gives no fixed order. Tests rely on it: "software" is a
// prefix of its backup's name, so the hive is at index 0 and the backup at index 1.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test its own installation, finder and window. Tests may change the tree before they
// call Open or Scan, since SetUp opens nothing; a change made after Open is one made behind a
// loaded hive, which some tests want.
class OfflineWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installation's root is the folder "win" of the temporary folder, so
    // `dir_.Write("win/...")` writes inside it and any other name lands beside it.
    f_ = testing::MakeFakeInstallation(dir_.File("win"));
    finder_ = NewNativeInstallationFinder(native_.get());
    ASSERT_NE(finder_, nullptr);
  }

  // Opens the installation, its lines going to the window's log.
  std::unique_ptr<OfflineSystem> Open() {
    std::unique_ptr<OfflineSystem> sys;
    std::string why;
    // EXPECT and not ASSERT, as a fatal assertion cannot be used in a function that returns a
    // value. A failed open therefore comes back as null, and callers check for that.
    EXPECT_TRUE(finder_
                    ->Open(
                        f_.root,
                        [this](const std::string& l) { window_.AddLog(l); },
                        &sys, &why)
                    .ok())
        << why;
    return sys;
  }

  // Scans the installation (`sys` when given); the files whose names hold
  // one of `acted` are identified and acted on, after `before_acting`.
  void Scan(std::vector<std::string> acted = {}, OfflineSystem* sys = nullptr,
            std::function<void(const std::string&)> before_acting = {}) {
    // Keeps a system opened here alive until the scan is over; one passed in stays the caller's
    // and can have been opened long before, with an older state of the hive.
    std::unique_ptr<OfflineSystem> opened;
    if (sys == nullptr) {
      opened = Open();
      ASSERT_NE(opened, nullptr);
      sys = opened.get();
    }
    // The handler stays in the window after this call, so it holds copies of `acted` and
    // `before_acting`, not references. Returning true means the file is acted on. Names match by
    // part: "evil.exe" matches each entry that leads to that file, whatever the value is called.
    // `before_acting` runs before the answer is given, hence before the value is blanked.
    window_.on_identify = [acted, before_acting](const std::string& xfil) {
      for (const std::string& a : acted) {
        if (xfil.find(a) != std::string::npos) {
          if (before_acting) before_acting(xfil);
          return true;
        }
      }
      return false;
    };
    ScanOfflineInstallation(*sys, window_, queue_, startup_dir_);
  }

  // The order of the members matters: they are destroyed from last to first, so the finder goes
  // before the `native_` it was given a pointer to, and the temporary folder goes last.
  TempDir dir_;
  FakeInstallation f_;
  NativeSystem native_;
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
  // Two files of the Startup folders, evil.exe three times, and later.exe, wow.exe and lib.dll
  // once each: 2 + 3 + 3 = 8. A repeated file is offered again for each entry that names it.
  EXPECT_EQ(seen.size(), 8u) << ::testing::PrintToString(seen);
  EXPECT_TRUE(window_.messages.empty());
  EXPECT_EQ(window_.not_examined, 0) << ::testing::PrintToString(window_.log);
  EXPECT_EQ(window_.log.front(),
            f_.root + "\tprocesses: none run in an offline installation");
  EXPECT_EQ(TempDir::Read(f_.software), before);
  // No backup either: one is made when a value is to be blanked, not when the hive is opened.
  EXPECT_EQ(FilesIn(f_.system32 + "/Config"),
            std::vector<std::string>{"software"});
}

TEST_F(OfflineWindowsTest, BlanksExactlyTheValuesActedOnAfterOneBackup) {
  const std::string before = TempDir::Read(f_.software);
  Scan({"evil.exe", "wow.exe"});
  const auto one = ReadHiveValue(f_.software, kRunOnce, "one");
  // Blanking keeps the value and its type and empties only the text; a deleted value would not be
  // found here.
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
  // Several values were blanked, each by a write of its own, yet there is one backup beside the
  // hive. Its bytes are those from before the first write, not from between two of them.
  ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
  EXPECT_EQ(files[0], "software");
  // `rfind` with position 0 can match only at the start, so this is a test for a prefix.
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
  // "named" covers both named150.exe and named300.exe, so with the long file and after.exe four
  // values are acted on.
  Scan({"named", a.long_file, "after.exe"});
  const auto& seen = window_.identified;
  for (const std::string& file : std::vector<std::string>{
           "named150.exe", "named300.exe", a.long_file, "after.exe"}) {
    // Exactly once: a value that is read again after a blanking would count twice, one that is
    // skipped not at all.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), f_.system32 + "/" + file), 1)
        << file;
  }
  for (const std::string& name :
       std::vector<std::string>{a.name150, a.name300, "long", "worm"}) {
    const auto value = ReadHiveValue(f_.software, kRunOnce, name);
    EXPECT_TRUE(value.found) << name;
    EXPECT_EQ(value.text, "") << name;
  }
  // Text that looks like an error report is still plain data: it is left as it was, and the check
  // below shows that it does not count as a failure.
  EXPECT_EQ(ReadHiveValue(f_.software, kRunOnce, "stop").text, "[error]");
  EXPECT_EQ(window_.not_examined, 0) << ::testing::PrintToString(window_.log);
}

// A damaged value is no empty value and no end: one line, and the values
// after it are still examined. A damaged list of values ends that key's
// pass with one line; the other key and the system folder follow.
TEST_F(OfflineWindowsTest, DamagedRunOnceValuesLeaveALine) {
  const std::string shown = "HKEY_LOCAL_MACHINE\\Software\\"s + kRunOnce;
  // `value` is what DamageHive is told to damage, `line` the one log line expected for it, and
  // `seen` the files of the system folder still offered, in order. In the first case only the
  // entry "one" is lost, so evil.exe drops from three to two; in the second the whole key is lost
  // and just the 32-bit key's wow.exe and the library remain.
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
    // The window gathers over all scans of a test, so its log, list and count start anew for each
    // case.
    window_.log.clear();
    window_.identified.clear();
    window_.not_examined = 0;
    // Damage stays in the hive file, so the tree is made again. It gets the same root, which keeps
    // the paths in `f_` valid.
    fs::remove_all(f_.root);
    testing::MakeFakeInstallation(f_.root);
    testing::DamageHive(f_.software, kRunOnce, c.value);
    Scan();
    std::vector<std::string> seen;
    // Files of the Startup folders are left out; the rest keep their order, so the comparison
    // below also checks the order of the walk.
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
  // With this folder in place the 32-bit entry leads here. Without it, as in the tests above, the
  // same entry resolves to wow.exe in the system folder.
  const std::string wow64 = f_.root + "/windows/SysWOW64";
  fs::create_directories(wow64);
  dir_.Write("win/windows/SysWOW64/wow.exe", "32");
  dir_.Write("win/windows/SysWOW64/lib32.dll", "32");
  Scan();
  std::vector<std::string> seen;
  for (const std::string& path : window_.identified) {
    if (path.rfind(f_.root + "/windows/", 0) == 0) {
      // 9 is the length of "/windows/", so what is left starts with the name of the system folder.
      seen.push_back(path.substr(f_.root.size() + 9));
    }
  }
  // The native key's entries come first, then the 32-bit key's, then the libraries of both
  // folders. wow.exe is offered from SysWOW64 alone, though SYSTEM32 holds a file of that name
  // too.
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
  // Turns each outcome into text so that one table can hold them all: "none", "unset", "relative
  // ...", "refused: ..." or the path found. Only the first program an entry may mean is looked at;
  // the random rounds below go through all of them.
  const auto resolve = [&](const std::string& entry) -> std::string {
    const EntryPrograms e = ResolveEntry(entry, places.variable);
    if (e.programs.empty()) return "none";
    const EntryPrograms::Program& p = e.programs.front();
    // A range that is not empty marks a variable the installation has no value for. It is tested
    // first, as such a program must not be taken for a path.
    if (p.unset_end > p.unset_begin) return "unset";
    const std::string program = e.text.substr(p.begin, p.end - p.begin);
    if (p.relative) return "relative " + program;
    std::string reason;
    const std::optional<std::string> path = places.full_path(program, &reason);
    return path ? *path : "refused: " + reason;
  };
  const struct {
    std::string entry;
    // Expected paths use the spelling on disk: "C:\Windows\System32\evil.exe" becomes
    // "windows/SYSTEM32/evil.exe" under the root. Arguments such as "/s" and surrounding quotes
    // are no part of the program.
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
  // A fixed seed gives the same 2000 entries on each run, so a failure can be repeated.
  std::mt19937 random(1218);
  const fs::path root = fs::path(f_.root).lexically_normal();
  for (int round = 0; round < 2000; ++round) {
    std::string entry;
    // One to ten pieces, joined without separators: "C:", "\", ".." and "x" give "C:\..x", so odd
    // names come up as well as real climbs.
    const int n = 1 + static_cast<int>(random() % 10);
    for (int i = 0; i < n; ++i) entry += pieces[random() % pieces.size()];
    const EntryPrograms e = ResolveEntry(entry, places.variable);
    for (const EntryPrograms::Program& p : e.programs) {
      // Only programs with a full path and no unset variable are handed to `full_path`, as in
      // `resolve` above.
      if (p.relative || p.unset_end > p.unset_begin) continue;
      std::string reason;
      const std::optional<std::string> path =
          places.full_path(e.text.substr(p.begin, p.end - p.begin), &reason);
      // A refusal is a good answer here; only a path that was given out has to lie beneath the
      // root.
      if (!path) continue;
      // Worked out on the text alone, so the file need not exist. A path of root/windows/../x
      // gives "x" and passes; root/../y gives "../y" and fails; an empty result means the two
      // paths have nothing to relate them.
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
  // Decides how the folder is made read-only, and so which reason the log must give: root is not
  // held back by permission bits.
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
        // Undoes the first mount when only the second one failed, so that the folder can be
        // removed.
        umount(config.c_str());
        GTEST_SKIP() << "no bind mounts here";
      }
      mounted = true;
    } else {
      fs::permissions(config, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // Read after the case was set up, since marking the hive dirty changes its bytes.
    const std::string before = TempDir::Read(f_.software);
    Scan({"evil.exe"});
    // The mount and the modes are undone before the checks, and in any case before the tree is
    // removed below, which needs a folder that can be written.
    if (mounted) umount(config.c_str());
    fs::permissions(config, fs::perms::owner_all);
    EXPECT_EQ(TempDir::Read(f_.software), before);
    // A refused write leaves neither a backup nor a half-made new hive.
    EXPECT_EQ(FilesIn(config), std::vector<std::string>{"software"});
    EXPECT_TRUE(
        Has(window_.log, "RunOnce\\one\tvalue not blanked: " + c.reason))
        << ::testing::PrintToString(window_.log);
    // The next case gets an unspoilt tree under the same path, so `f_` stays valid.
    testing::MakeFakeInstallation(f_.root + "2");
    fs::remove_all(f_.root);
    fs::rename(f_.root + "2", f_.root);
  }
}

TEST_F(OfflineWindowsTest, AnUnreadableSoftwareHiveIsOneReason) {
  const std::string good = TempDir::Read(f_.software);
  // An empty file, 5000 bytes without a header, a good hive cut off after 4096 + 64 = 4160 bytes,
  // and the right signature with nothing sensible behind it. Each must end in the same reason,
  // with only the detail in the parentheses differing.
  for (const std::string& bytes :
       {std::string(), std::string(5000, 'x'), good.substr(0, 4096 + 64),
        "regf" + std::string(8200, '\xff')}) {
    dir_.Write("win/windows/SYSTEM32/Config/software", bytes);
    std::unique_ptr<OfflineSystem> sys;
    std::string why;
    EXPECT_FALSE(finder_->Open(f_.root, nullptr, &sys, &why).ok());
    EXPECT_EQ(why.rfind("the SOFTWARE hive cannot be read (", 0), 0u) << why;
    // A failed open hands out no system, so a caller cannot go on with half a one.
    EXPECT_EQ(sys, nullptr);
  }
}

TEST_F(OfflineWindowsTest, ProfilesFallBackToTheUsersFolder) {
  // The new hive holds nothing but a RunOnce value, so there is no list of profiles in it to go
  // by.
  fs::remove(f_.software);
  testing::TestHive software(f_.software);
  software.SetText(kRunOnce, "one", "evil.exe");
  software.Commit();
  std::unique_ptr<OfflineSystem> sys;
  std::string why;
  ASSERT_TRUE(finder_->Open(f_.root, nullptr, &sys, &why).ok()) << why;
  // The order counts: Bob comes first, so index 0 below selects Bob.
  EXPECT_EQ(sys->Profiles(),
            (std::vector<std::string>{f_.root + "/USERS/Bob",
                                      f_.root + "/USERS/ann"}));
  // Bob's Startup comes from User Shell Folders, %USERPROFILE% expanded.
  ASSERT_TRUE(sys->SelectProfile(0, &why).ok()) << why;
  std::unique_ptr<RegistryKey> key;
  // Must follow SelectProfile, which decides whose hive stands behind HKEY_CURRENT_USER.
  ASSERT_EQ(sys->seams().registry.RegOpenKeyExA(
                kHkeyCurrentUser, kShellFoldersKey, kKeyAllAccess, &key),
            kErrorSuccess);
  std::string data(300, ' ');
  // `length` goes in as the room in `data` and comes back as the size of the value. That size
  // includes the closing NUL, which is why the text compared below ends in one.
  uint32_t type = 0, length = 300;
  ASSERT_EQ(key->RegQueryValueExA("Startup", &type, &data, &length),
            kErrorSuccess);
  EXPECT_EQ(data.substr(0, length), f_.bob_startup + std::string(1, '\0'));
}

TEST_F(OfflineWindowsTest, FindsTheInstallationNamedOrMounted) {
  ASSERT_EQ(setenv("QUIL_WINDOWS_ROOT", f_.root.c_str(), 1), 0);
  // The variable, when set, is the whole answer: no mounted installation is added to it.
  EXPECT_EQ(finder_->Roots(), std::vector<std::string>{f_.root});
  // Unset before the next call, which must find roots by the mounts alone. The tree is then no
  // more than a folder in a temporary place and is not listed.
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
  // Unmounted before the check, so a failure leaves no mount behind; the list is already complete.
  umount(mnt.c_str());
  EXPECT_EQ(std::count(mounted.begin(), mounted.end(), mnt), 1)
      << ::testing::PrintToString(mounted);
}

// Registry entries climb with "..", use either separator, name drives
// and pass through links that lead out of the tree: whatever they name,
// the file opened is one of the installation's, by the kernel's
// resolution and by the walk by hand alike.
TEST_F(OfflineWindowsTest, NoEntryReachesBesideTheRoot) {
  const std::string outside = dir_.File("outside");
  fs::create_directories(outside);
  fs::create_directories(f_.root + "/outside");
  // Two files of one name with different text: this one lies beside the root and must never be
  // opened, the one below lies inside and is what a climb should end at.
  dir_.Write("outside/victim.exe", "beside the root\n");
  const std::string victim = dir_.Write("win/outside/victim.exe", "inside\n");
  // Seen from SYSTEM32 this leads to windows, to the root and then one step above it, where on
  // this machine the outside file is. Beneath the root the last step stays at the root, so "up" is
  // the root itself.
  fs::create_symlink("../../..", f_.system32 + "/up");
  fs::create_symlink("/outside", f_.system32 + "/abs");
  // An absolute path of this machine. Taken from the installation's root it names nothing, so it
  // must not be found, unlike "abs" above, whose target exists there.
  fs::create_symlink(outside, f_.system32 + "/native");
  fs::create_symlink("loop", f_.system32 + "/loop");
  fs::create_symlink(dir_.path(), f_.root + "/USERS/home");
  // Device and inode of what really belongs to the tree. An opened file is judged by these and not
  // by its path, which says little once links are involved.
  std::set<std::pair<uint64_t, uint64_t>> inside;
  std::vector<std::string> paths = {f_.root};
  for (const auto& e : fs::recursive_directory_iterator(f_.root)) {
    paths.push_back(e.path().string());
  }
  for (const std::string& path : paths) {
    struct stat st;
    // `lstat` looks at the link and not at its target, and the recursive iterator does not enter
    // linked folders, so nothing outside gets into the set.
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      inside.insert({st.st_dev, st.st_ino});
    }
  }
  std::unique_ptr<OfflineSystem> sys = Open();
  ASSERT_NE(sys, nullptr);
  struct stat victim_st;
  ASSERT_EQ(stat(victim.c_str(), &victim_st), 0);

  // What some entries name, as Windows would find them.
  const struct {
    const char* entry;
    bool found;
  } kNamed[] = {
      {"../../../outside/victim.exe", true},
      {"..\\..\\../../../../outside/victim.exe", false},
      {"up/outside/victim.exe", true},
      {"up/../../outside/victim.exe", true},
      {"abs/victim.exe", true},
      {"native/victim.exe", false},
      {"loop/victim.exe", false},
  };
  for (const bool by_hand : {false, true}) {
    BeneathRootForTesting::WalkByHand(by_hand);
    for (const auto& c : kNamed) {
      SCOPED_TRACE(std::string(c.entry) + (by_hand ? " by hand" : ""));
      std::unique_ptr<ReadableFile> file;
      const Status s =
          sys->seams().files.OpenReadable(f_.system32 + "/" + c.entry, &file);
      ASSERT_EQ(s.ok(), c.found);
      if (!c.found) continue;
      FileIdentity id;
      ASSERT_TRUE(file->Identity(&id).ok());
      // On this platform the identity's index is the inode number, so this proves that the inner
      // victim was opened and not the one beside the root.
      EXPECT_EQ(id.index, static_cast<uint64_t>(victim_st.st_ino));
    }
  }

  // "win" is the root's own name and "outside" exists on both sides of it, so a climb too far
  // would find real files. The empty part makes doubled and trailing separators.
  static const char* const kParts[] = {
      "..",     ".",    "outside",  "victim.exe", "up",       "abs",
      "native", "loop", "windows",  "SYSTEM32",   "USERS",    "home",
      "C:",     "win",  "evil.exe", "Config",     "software", ""};
  static const char* const kSeparators[] = {"/", "\\", "//"};
  std::mt19937 random(21);
  for (int n = 0; n < 2000; ++n) {
    std::string entry;
    const int parts = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < parts; ++i) {
      // Parts after the first always get a separator, the first one only one time in four, so some
      // entries begin with one.
      if (i > 0 || random() % 4 == 0) entry += kSeparators[random() % 3];
      entry += kParts[random() % std::size(kParts)];
    }
    const std::string path = f_.system32 + "/" + entry;
    // Index 0 is the kernel's resolution, index 1 the walk by hand; an entry that could not be
    // opened stays empty.
    std::optional<FileIdentity> read[2];
    for (const bool by_hand : {false, true}) {
      BeneathRootForTesting::WalkByHand(by_hand);
      std::unique_ptr<ReadableFile> file;
      FileIdentity id;
      if (sys->seams().files.OpenReadable(path, &file).ok()) {
        ASSERT_TRUE(file->Identity(&id).ok());
        EXPECT_EQ(inside.count({id.volume, id.index}), 1u)
            << entry << (by_hand ? " by hand" : "");
        read[by_hand] = id;
      }
      // Asked whether or not the file could be opened: learning the identity of something outside
      // would be an escape as well.
      if (sys->seams().files.IdentityOf(path, &id).ok()) {
        EXPECT_EQ(inside.count({id.volume, id.index}), 1u)
            << entry << (by_hand ? " by hand" : "");
      }
    }
    // Both ways must agree in full: the same file, or no file for either.
    EXPECT_EQ(read[0], read[1]) << entry;
  }
  // The switch is not tied to this test's objects, so it is set back for the tests that follow.
  BeneathRootForTesting::WalkByHand(false);
}

// The files of a walked folder that are links are followed beneath the
// root too: one to this machine's files is not read, one to an absolute
// place of the installation is read there.
TEST_F(OfflineWindowsTest, WalkedFoldersFollowLinksBeneathTheRoot) {
  fs::create_directories(dir_.File("outside"));
  fs::create_directories(f_.root + "/outside");
  const std::string beside = dir_.Write("outside/victim.exe", "beside\n");
  dir_.Write("win/outside/victim.exe", "inside\n");
  fs::create_symlink(beside, f_.system32 + "/native.dll");
  fs::create_symlink("/outside/victim.exe", f_.system32 + "/windows.dll");
  // Four steps up from SYSTEM32: two reach the root and the other two stay there, so this ends at
  // the inner victim.
  fs::create_symlink("../../../../outside/victim.exe",
                     f_.system32 + "/climb.dll");
  std::unique_ptr<OfflineSystem> sys = Open();
  ASSERT_NE(sys, nullptr);
  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(sys->seams().files.OpenFolder(f_.system32, &folder).ok());
  const struct {
    const char* name;
    const char* text;  // null: not found
  } cases[] = {
      {"native.dll", nullptr},
      {"windows.dll", "inside\n"},
      {"climb.dll", "inside\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ReadableFile> file;
    const Status s = folder->OpenReadable(c.name, &file);
    ASSERT_EQ(s.ok(), c.text != nullptr);
    FileIdentity id;
    // Opening and identifying must agree on what can be found, and the identity taken here is the
    // one handed to RemedyEntry below.
    EXPECT_EQ(folder->IdentityOf(c.name, &id).ok(), c.text != nullptr);
    if (c.text == nullptr) continue;
    char buffer[32] = {};
    size_t got = 0;
    ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(std::string(buffer, got), c.text);
    // Renamed itself, the link, never its target.
    const std::string renamed = std::string(c.name) + ".VIR";
    ASSERT_TRUE(folder->RemedyEntry(c.name, &renamed, id, nullptr).ok());
    EXPECT_TRUE(fs::is_symlink(f_.system32 + "/" + renamed));
  }
  // Both targets still have their names and their text, though two links to the inner one were
  // renamed.
  EXPECT_EQ(TempDir::Read(beside), "beside\n");
  EXPECT_EQ(TempDir::Read(f_.root + "/outside/victim.exe"), "inside\n");
}

// A system folder that is a link to "/Windows/real32" is the
// installation's Windows\real32, as Windows sees it, not this machine's.
TEST_F(OfflineWindowsTest, LinksResolveAsTheInstallationSeesThem) {
  fs::rename(f_.system32, f_.root + "/windows/real32");
  fs::create_symlink("/windows/real32", f_.system32);
  Scan();
  const auto& seen = window_.identified;
  // Files are still named through the link's path, not through real32, so the log and the list
  // show the name the installation uses.
  EXPECT_NE(std::find(seen.begin(), seen.end(), f_.system32 + "/evil.exe"),
            seen.end())
      << ::testing::PrintToString(window_.log);
  EXPECT_EQ(window_.not_examined, 0) << ::testing::PrintToString(window_.log);
}

// Two scans of one installation at once: the later one must not write
// its hive, loaded before the earlier one's change, over that change.
TEST_F(OfflineWindowsTest, AHiveChangedDuringTheScanIsNotOverwritten) {
  const std::string before = TempDir::Read(f_.software);
  // Both are opened before either scan runs, so `second` holds the hive as it was before the first
  // one's change.
  std::unique_ptr<OfflineSystem> first = Open();
  std::unique_ptr<OfflineSystem> second = Open();
  ASSERT_TRUE(first && second);
  Scan({"evil.exe"}, first.get());
  Scan({"wow.exe"}, second.get());
  // The first scan's change is still there: writing the second one's older copy would have brought
  // the text back.
  EXPECT_EQ(ReadHiveValue(f_.software, kRunOnce, "one").text, "");
  EXPECT_EQ(
      ReadHiveValue(f_.software, std::string("WOW6432Node\\") + kRunOnce, "wow")
          .text,
      "wow.exe");
  EXPECT_TRUE(Has(window_.log,
                  "RunOnce\\wow\tvalue not blanked: the hive changed during "
                  "the scan"))
      << ::testing::PrintToString(window_.log);
  const std::vector<std::string> files = FilesIn(f_.system32 + "/Config");
  // The hive and the first scan's backup: the refused write adds no second one.
  ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
  EXPECT_EQ(TempDir::Read(f_.system32 + "/Config/" + files[1]), before);
}

// A write that fails after which even the hive as it was cannot be loaded
// again (a full disk, zeros written over the file in place): one line, no
// use of a hive that is gone, and the scan goes on.
TEST_F(OfflineWindowsTest, AHiveLostAfterAFailedWriteIsReadNoFurther) {
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Writing past the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
  // it lets the write fail with "file too large" instead.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  Scan({"evil.exe", "later.exe"}, nullptr, [&](const std::string& xfil) {
    // The evil.exe entries come earlier and are blanked in the normal way; the damage is done just
    // before the value "two" is to be written.
    if (xfil.find("later.exe") == std::string::npos) return;
    struct stat st;
    ASSERT_EQ(stat(f_.software.c_str(), &st), 0);
    const int fd = open(f_.software.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // As many zeros as the file is long, written in place, so size and inode stay the same and
    // only the content is gone.
    const std::string zeros(static_cast<size_t>(st.st_size), '\0');
    ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), 0),
              static_cast<ssize_t>(zeros.size()));
    close(fd);
    // With the times put back as well, the hive does not look changed. Otherwise the scan could
    // refuse as in the test above and never get to the write that has to fail.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, f_.software.c_str(), times, 0), 0);
    // Lowered last, as the zeros above would run into it too. Only the soft limit changes, so it
    // can be raised again without special rights.
    struct rlimit small = limit;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  });
  // Limit and handler hold for the whole process, so both are restored before anything else is
  // checked or written.
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(Has(window_.log,
                  "RunOnce\\two\tvalue not blanked: no new hive could be "
                  "written (file too large); the hive cannot be read ("))
      << ::testing::PrintToString(window_.log);
  EXPECT_EQ(std::count(window_.log.begin(), window_.log.end(),
                       "HKEY_LOCAL_MACHINE\\"s + kRunOnceWow64Key +
                           "\terror: the key cannot be read (error 1015)"),
            1)
      << ::testing::PrintToString(window_.log);
  EXPECT_EQ(window_.not_examined, 2);
  const auto& seen = window_.identified;
  // The walk of the system folder needs no hive, so it still takes place after the hive is lost.
  EXPECT_NE(std::find(seen.begin(), seen.end(), f_.system32 + "/lib.dll"),
            seen.end());
  // The new hive that could not be finished must not be left behind.
  for (const std::string& name : FilesIn(f_.system32 + "/Config")) {
    EXPECT_EQ(name.find("quil-new"), std::string::npos) << name;
  }
}

// Inode of the hive when the interrupt arrived; 0 until the handler has run. A signal handler can
// be given no context, so this and the path below are globals.
std::atomic<ino_t> hive_at_interrupt{0};
// A bare pointer, so that the handler needs no string object. It points into the fixture's
// `f_.software`, which must not change while the handler is installed.
const char* interrupted_hive = nullptr;

// Does no more than a `stat` and a store, as only few calls are allowed in a signal handler. It
// notes which file bears the hive's name at that moment.
void RecordHive(int) {
  struct stat st;
  if (stat(interrupted_hive, &st) == 0) hive_at_interrupt = st.st_ino;
}

// Whether the thread `tid` holds back SIGINT now.
bool HoldsInterrupts(pid_t tid) {
  // The kernel lists a thread's blocked signals as a hexadecimal mask in which signal n is bit n -
  // 1. SIGINT is 2, so a mask of 0000000000000002 means held back. The 7 skips "SigBlk:", and
  // `stoull` skips the blank space after it.
  const std::string status =
      TempDir::Read("/proc/self/task/" + std::to_string(tid) + "/status");
  const size_t at = status.find("SigBlk:");
  if (at == std::string::npos) return false;
  const uint64_t mask = std::stoull(status.substr(at + 7), nullptr, 16);
  return (mask & (uint64_t{1} << (SIGINT - 1))) != 0;
}

// An interrupt while the hive is written (here: while another writer
// holds its folder) arrives once the new hive is in place, never half way.
TEST_F(OfflineWindowsTest, AnInterruptWaitsForTheHiveWrite) {
  // Set before the handler is installed, since the handler reads it.
  interrupted_hive = f_.software.c_str();
  hive_at_interrupt = 0;
  struct sigaction record = {}, old = {};
  record.sa_handler = RecordHive;
  sigemptyset(&record.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &record, &old), 0);
  // The same thread by two names: `pthread_kill` takes this one, the folder under /proc the `tid`.
  const pthread_t scanner = pthread_self();
  const pid_t tid = gettid();
  std::thread holder;
  // Creating a thread holds back every signal of its creator for a moment:
  // the holder looks only once its creation is over.
  std::atomic<bool> created{false};
  const std::string config = f_.system32 + "/Config";
  struct stat before;
  ASSERT_EQ(stat(f_.software.c_str(), &before), 0);
  // evil.exe is named by more than one entry: the first act is the one.
  Scan({"evil.exe"}, nullptr, [&](const std::string&) {
    // A thread that was started stays joinable until it is joined, so later acts find it here and
    // do not lock again.
    if (holder.joinable()) return;
    // A `flock` lock belongs to the opened file and not to the process, so the scan's own lock on
    // this folder has to wait although both are in one process. It is taken here, on the scanning
    // thread, so that it is held before the write begins.
    const int fd = open(config.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    holder = std::thread([fd, scanner, tid, &created] {
      // Waits until the scanner blocks SIGINT, which shows that it has entered the write. After
      // about 1000 * 5 ms = 5 s it goes on regardless, so the test can fail but not hang.
      for (int i = 0; i < 1000 && !(created.load() && HoldsInterrupts(tid));
           ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Sent while the lock is still held, so the signal is pending before the write can go on.
      // Releasing the lock first would let the write finish, and the test would show nothing.
      pthread_kill(scanner, SIGINT);
      flock(fd, LOCK_UN);
      close(fd);
    });
    created.store(true);
  });
  // Joined before the old handler returns: an interrupt sent after that would meet the old action,
  // which by default ends the process.
  holder.join();
  sigaction(SIGINT, &old, nullptr);
  // The interrupt came once a new hive had taken the old one's name (each
  // value blanked later is a write of its own, so the hive may have been
  // replaced again since).
  EXPECT_NE(hive_at_interrupt.load(), 0u);
  EXPECT_NE(hive_at_interrupt.load(), before.st_ino);
  EXPECT_EQ(ReadHiveValue(f_.software, kRunOnce, "one").text, "");
  for (const std::string& name : FilesIn(config)) {
    EXPECT_EQ(name.find("quil-new"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace quil
