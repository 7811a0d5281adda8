// The default areas on a real Windows registry and system folder (run
// under Wine by the test suite): a RunOnce value names a file in the system
// folder that a signature matches.

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/fingerprint.h"
#include "gtest/gtest.h"
#include "remedy/examine.h"
#include "remedy/remedy.h"
#include "targets/path_helpers.h"
#include "targets/startup_areas.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

namespace fs = std::filesystem;

// Sets registry values for one test and puts back what was there before.
class RegistryGuard {
 public:
  ~RegistryGuard() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
      HKEY key;
      if (::RegCreateKeyExA(it->root, it->key.c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS | it->view, nullptr, &key,
                            nullptr) != 0) {
        continue;
      }
      if (it->existed) {
        ::RegSetValueExA(key, it->name.c_str(), 0, it->type,
                         reinterpret_cast<const BYTE*>(it->data.data()),
                         static_cast<DWORD>(it->data.size()));
      } else {
        ::RegDeleteValueA(key, it->name.c_str());
      }
      ::RegCloseKey(key);
    }
  }

  // `view`: KEY_WOW64_32KEY or KEY_WOW64_64KEY, or 0 for this program's.
  void SetText(HKEY root, const std::string& key_path, const std::string& name,
               const std::string& text, REGSAM view = 0) {
    HKEY key;
    ASSERT_EQ(::RegCreateKeyExA(root, key_path.c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
              0);
    Save(key, root, key_path, name, view);
    ::RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
    ::RegCloseKey(key);
  }

  void Remove(HKEY root, const std::string& key_path, const std::string& name) {
    HKEY key;
    ASSERT_EQ(::RegOpenKeyExA(root, key_path.c_str(), 0, KEY_ALL_ACCESS, &key),
              0);
    Save(key, root, key_path, name);
    ::RegDeleteValueA(key, name.c_str());
    ::RegCloseKey(key);
  }

  static std::string Read(HKEY root, const std::string& key_path,
                          const std::string& name, DWORD* type,
                          REGSAM view = 0) {
    HKEY key;
    if (::RegOpenKeyExA(root, key_path.c_str(), 0, KEY_READ | view, &key) != 0)
      return "?";
    char buf[512];
    DWORD size = sizeof buf;
    const LONG r = ::RegQueryValueExA(key, name.c_str(), nullptr, type,
                                      reinterpret_cast<BYTE*>(buf), &size);
    ::RegCloseKey(key);
    return r == 0 ? std::string(buf, size) : "?";
  }

 private:
  struct Saved {
    HKEY root;
    std::string key;
    std::string name;
    bool existed;
    DWORD type;
    std::string data;
    REGSAM view;
  };

  // Remembers what `name` holds now, to put it back.
  void Save(HKEY key, HKEY root, const std::string& key_path,
            const std::string& name, REGSAM view = 0) {
    Saved saved{root, key_path, name, false, 0, {}, view};
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) ==
        0) {
      saved.existed = true;
      saved.type = type;
      saved.data.resize(size);
      ::RegQueryValueExA(key, name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(saved.data.data()), &size);
    }
    undo_.push_back(saved);
  }

  std::vector<Saved> undo_;
};

class StartupAreasWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string buffer;
    sys_->registry.GetSystemDirectoryA(&buffer, 255);
    system_dir_ = TrimNull(buffer);
    ASSERT_FALSE(system_dir_.empty());
    name_ = "quil-runonce-" + std::to_string(::GetCurrentProcessId()) + ".exe";
    target_ = system_dir_ + "\\" + name_;
    contents_ = "Quil Scanner test file " + name_;
    contents_.resize(3000, '#');
    ASSERT_NO_FATAL_FAILURE(WriteSample(target_));
    SignatureRecord& sig = table_[0];
    sig = {FitMalwareName("RunOnce-Test"), 3000, 3000, 0, 0, ""};
    SignatureRecord probe = sig;
    sig.Checksum = Fingerprint(sys_->files, target_, probe, work_,
                               [](const std::string&) {});

    prefix_ = "QuilTest-" + std::to_string(::GetCurrentProcessId());
    guard_.SetText(HKEY_CURRENT_USER, kShellFoldersKey, "Startup",
                   startup_.path());
    guard_.SetText(HKEY_LOCAL_MACHINE, kRunOnceKey, prefix_ + "-a", name_);
    guard_.SetText(HKEY_LOCAL_MACHINE, kRunOnceKey, prefix_ + "-full", target_);
    guard_.SetText(HKEY_LOCAL_MACHINE, kRunOnceKey, prefix_ + "-args",
                   name_ + " /s");

    window_.on_identify = [this](const std::string& xfil) {
      const bool acted = examiner_.Examine(*sys_, {/*last=*/0}, xfil);
      // What the window learns of the remedy, as the scanner's does.
      window_.remedies_succeed = examiner_.LastFileRemedied();
      return acted;
    };
  }

  // Writes the file the signature matches at `path`.
  void WriteSample(const std::string& path) {
    std::unique_ptr<WritableFile> f;
    ASSERT_TRUE(sys_->files.CreateWritable(path, &f).ok()) << path;
    ASSERT_TRUE(f->Append(contents_).ok());
    ASSERT_TRUE(f->Close().ok());
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove(target_, ec);
    fs::remove(VirName(target_, '\\'), ec);
  }

  void Scan() {
    Registry registry(sys_->registry, window_);
    DirectoryQueue queue;
    std::string startup_dir;
    ScanDefaultAreas(*sys_, window_, registry, queue, system_dir_, startup_dir);
    EXPECT_EQ(startup_dir, startup_.path());
  }

  std::string RunOnceValue(const std::string& suffix, DWORD* type) {
    return RegistryGuard::Read(HKEY_LOCAL_MACHINE, kRunOnceKey,
                               prefix_ + suffix, type);
  }

  int Offered(const std::string& path) {
    int n = 0;
    for (const std::string& p : window_.identified) {
      if (_stricmp(p.c_str(), path.c_str()) == 0) ++n;
    }
    return n;
  }

  NativeSystem sys__native;
  std::optional<System> sys_{sys__native.get()};
  testing::TempDir startup_;
  RegistryGuard guard_;
  testing::FakeWindow window_;
  SignatureTable table_;
  WorkRecord work_;
  int16_t found_ = 0;
  int16_t action_ = kAutoDisable;
  Examiner examiner_{window_, table_, work_, found_, action_};
  std::string system_dir_, name_, target_, prefix_, contents_;
};

TEST_F(StartupAreasWin32Test,
       IdentifiedRunOnceFileIsActedOnAndItsValueBlanked) {
  Scan();
  // The full path and the command name the file renamed by then.
  EXPECT_EQ(Offered(target_), 1);
  EXPECT_EQ(found_, 1);
  const std::vector<std::string> expected = {
      target_ + "\tidentified as RunOnce-Test", "file renamed"};
  EXPECT_NE(std::search(window_.log.begin(), window_.log.end(),
                        expected.begin(), expected.end()),
            window_.log.end());
  EXPECT_TRUE(fs::exists(VirName(target_, '\\')));

  DWORD type = 0;
  EXPECT_EQ(RunOnceValue("-a", &type), std::string(1, '\0'));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(RunOnceValue("-full", &type), target_ + '\0');
  EXPECT_EQ(RunOnceValue("-args", &type), name_ + " /s" + '\0');
}

// A full path, a quoted path with arguments, a command, variables of the
// environment: each entry reaches the file.
TEST_F(StartupAreasWin32Test, EntriesWithPathsAndVariablesReachTheirFile) {
  action_ = kReportOnly;
  guard_.SetText(HKEY_LOCAL_MACHINE, kRunOnceKey, prefix_ + "-quoted",
                 "\"" + target_ + "\" /x");
  guard_.SetText(HKEY_LOCAL_MACHINE, kRunOnceKey, prefix_ + "-var",
                 "%windir%\\system32\\" + name_ + " /y");
  guard_.SetText(HKEY_LOCAL_MACHINE, kRunOnceKey, prefix_ + "-unset",
                 "%QUIL_NOT_SET_ANYWHERE%\\" + name_);
  Scan();
  // -a, -args, -full, -quoted, -var.
  EXPECT_EQ(Offered(target_), 5);
  EXPECT_EQ(found_, 5);
  const std::string line = "HKEY_LOCAL_MACHINE\\" + std::string(kRunOnceKey) +
                           "\\" + prefix_ +
                           "-unset\terror: cannot resolve "
                           "%QUIL_NOT_SET_ANYWHERE%\\" +
                           name_ + " (%QUIL_NOT_SET_ANYWHERE% is not set)";
  EXPECT_EQ(std::count(window_.log.begin(), window_.log.end(), line), 1);
  EXPECT_EQ(window_.not_examined, 1);
}

// A file that cannot be renamed (another program holds it without
// sharing its deletion) keeps its value: Windows would still start it.
TEST_F(StartupAreasWin32Test, ValueStaysWhenTheFileCouldNotBeRenamed) {
  HANDLE held = ::CreateFileA(target_.c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Scan();
  ::CloseHandle(held);
  EXPECT_TRUE(fs::exists(target_));
  EXPECT_NE(std::find_if(window_.log.begin(), window_.log.end(),
                         [](const std::string& l) {
                           return l.rfind("unable to rename file (", 0) == 0;
                         }),
            window_.log.end())
      << ::testing::PrintToString(window_.log);
  DWORD type = 0;
  EXPECT_EQ(RunOnceValue("-a", &type), name_ + '\0');
}

// 64-bit Windows: a 32-bit program's RunOnce entry is in the 32-bit view
// and its file in SysWOW64; both are found, acted on and blanked there.
TEST_F(StartupAreasWin32Test, Wow64ViewEntriesResolveAgainstSysWow64) {
  // Wine without its 32-bit half names SysWOW64 but has no such folder,
  // and a scan looks only at one that exists: the test makes it.
  char named[MAX_PATH] = {};
  const UINT length = ::GetSystemWow64DirectoryA(named, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::error_code made_ec;
  const bool made = fs::create_directory(fs::path(named), made_ec);
  struct RemoveMade {
    bool made;
    fs::path folder;
    ~RemoveMade() {
      std::error_code ec;
      if (made) fs::remove(folder, ec);
    }
  } remove_made{made, fs::path(named)};
  std::string native, wow64;
  ASSERT_TRUE(sys_->registry.Wow64SystemFolders(&native, &wow64));
  EXPECT_EQ(_stricmp(native.c_str(), system_dir_.c_str()), 0);
  const std::string wow_target = wow64 + "\\" + name_;
  ASSERT_NO_FATAL_FAILURE(WriteSample(wow_target));
  const std::string wow_name = prefix_ + "-wow";
  guard_.SetText(HKEY_LOCAL_MACHINE, kRunOnceKey, wow_name, name_,
                 KEY_WOW64_32KEY);
  // What the 32-bit view shows lives under WOW6432Node.
  DWORD type = 0;
  EXPECT_EQ(RegistryGuard::Read(HKEY_LOCAL_MACHINE,
                                "Software\\WOW6432Node\\Microsoft\\Windows\\"
                                "CurrentVersion\\RunOnce",
                                wow_name, &type, KEY_WOW64_64KEY),
            name_ + '\0');
  Scan();
  std::error_code ec;
  const bool renamed = fs::exists(VirName(wow_target, '\\'));
  fs::remove(wow_target, ec);
  fs::remove(VirName(wow_target, '\\'), ec);
  EXPECT_EQ(Offered(wow_target), 1);
  EXPECT_TRUE(renamed);
  EXPECT_EQ(RegistryGuard::Read(HKEY_LOCAL_MACHINE, kRunOnceKey, wow_name,
                                &type, KEY_WOW64_32KEY),
            std::string(1, '\0'));
  // The 64-bit view's entry of the same name was never there.
  EXPECT_EQ(RegistryGuard::Read(HKEY_LOCAL_MACHINE, kRunOnceKey, wow_name,
                                &type, KEY_WOW64_64KEY),
            "?");
}

TEST_F(StartupAreasWin32Test, ReportOnlyLeavesTheValue) {
  action_ = kReportOnly;
  Scan();
  // Named by -a, -args and -full.
  EXPECT_EQ(found_, 3);
  EXPECT_TRUE(fs::exists(target_));
  DWORD type = 0;
  EXPECT_EQ(RunOnceValue("-a", &type), name_ + '\0');
  EXPECT_EQ(RunOnceValue("-full", &type), target_ + '\0');
}

// Whatever value comes first, the worm's entry after it is examined; an
// odd value is read whole: the copy of the sample it names is renamed and
// the value blanked under its whole name. Wine lists values by name,
// Windows as made: both put the odd value first.
TEST_F(StartupAreasWin32Test, EveryRunOnceValueIsExamined) {
  const std::string pid = std::to_string(::GetCurrentProcessId());
  const std::string copy = "quil-copy-" + pid + ".exe";
  const std::string long_copy =
      "quil-long-" + pid + "-" + std::string(110, 'l') + ".exe";
  const std::string odd = prefix_ + "-0";
  const struct {
    const char* what;
    std::string name;
    std::string text;
    std::string file;  // the copy it names, if any
  } cases[] = {
      {"data reading [error]", odd + "stop", "[error]", ""},
      {"name of 150", odd + std::string(150 - odd.size(), 'n'), copy, copy},
      {"name of 300", odd + std::string(300 - odd.size(), 'n'), copy, copy},
      {"data past the buffer", odd + "long", long_copy, long_copy},
  };
  const std::string worm = prefix_ + "-1worm";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window_.identified.clear();
    const std::string file = system_dir_ + "\\" + c.file;
    std::error_code ec;
    fs::remove(VirName(target_, '\\'), ec);
    ASSERT_NO_FATAL_FAILURE(WriteSample(target_));
    if (!c.file.empty()) {
      ASSERT_NO_FATAL_FAILURE(WriteSample(file));
    }
    {
      // The values of the case only; put back when it ends.
      RegistryGuard guard;
      guard.Remove(HKEY_LOCAL_MACHINE, kRunOnceKey, prefix_ + "-a");
      guard.SetText(HKEY_LOCAL_MACHINE, kRunOnceKey, c.name, c.text);
      guard.SetText(HKEY_LOCAL_MACHINE, kRunOnceKey, worm, name_);
      Scan();
      EXPECT_EQ(Offered(target_), 1);
      DWORD type = 0;
      EXPECT_EQ(
          RegistryGuard::Read(HKEY_LOCAL_MACHINE, kRunOnceKey, worm, &type),
          std::string(1, '\0'));
      const std::string odd_after =
          RegistryGuard::Read(HKEY_LOCAL_MACHINE, kRunOnceKey, c.name, &type);
      if (c.file.empty()) {
        EXPECT_EQ(odd_after, c.text + '\0');
      } else {
        EXPECT_EQ(Offered(file), 1);
        EXPECT_TRUE(fs::exists(VirName(file, '\\')));
        EXPECT_EQ(odd_after, std::string(1, '\0'));
      }
    }
    if (!c.file.empty()) fs::remove(VirName(file, '\\'), ec);
  }
}

TEST_F(StartupAreasWin32Test, StartupFolderPastTheValueBufferIsWalked) {
  // 130 characters and more: longer than the 100-character value buffer.
  const std::string deep = startup_.path() + "\\" + std::string(130, 'd');
  fs::create_directories(deep);
  const std::string inside = deep + "\\inside.exe";
  {
    std::unique_ptr<WritableFile> f;
    ASSERT_TRUE(sys_->files.CreateWritable(inside, &f).ok());
    ASSERT_TRUE(f->Append("x").ok());
    ASSERT_TRUE(f->Close().ok());
  }
  guard_.SetText(HKEY_CURRENT_USER, kShellFoldersKey, "Startup", deep);
  Registry registry(sys_->registry, window_);
  DirectoryQueue queue;
  std::string startup_dir;
  ScanDefaultAreas(*sys_, window_, registry, queue, system_dir_, startup_dir);
  EXPECT_EQ(startup_dir, deep);
  EXPECT_EQ(Offered(inside), 1);
}

}  // namespace
}  // namespace quil
