// The default areas on a real Windows registry and system folder (run
// under Wine by the test suite): a RunOnce value names a file in the system
// folder that a signature matches.

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/fingerprint.h"
#include "engine/identify.h"
#include "gtest/gtest.h"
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
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0) {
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

  void SetText(HKEY root, const std::string& key_path, const std::string& name,
               const std::string& text) {
    HKEY key;
    ASSERT_EQ(::RegCreateKeyExA(root, key_path.c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    Save(key, root, key_path, name);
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
                          const std::string& name, DWORD* type) {
    HKEY key;
    if (::RegOpenKeyExA(root, key_path.c_str(), 0, KEY_READ, &key) != 0)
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
  };

  // Remembers what `name` holds now, to put it back.
  void Save(HKEY key, HKEY root, const std::string& key_path,
            const std::string& name) {
    Saved saved{root, key_path, name, false, 0, {}};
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
    sys_->GetSystemDirectoryA(&buffer, 255);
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
    sig.Checksum =
        Fingerprint(*sys_, target_, probe, work_, [](const std::string&) {});

    prefix_ = "QuilTest-" + std::to_string(::GetCurrentProcessId());
    guard_.SetText(HKEY_CURRENT_USER, kShellFoldersKey, "Startup",
                   startup_.path());
    guard_.SetText(HKEY_LOCAL_MACHINE, kRunOnceKey, prefix_ + "-a", name_);
    guard_.SetText(HKEY_LOCAL_MACHINE, kRunOnceKey, prefix_ + "-full", target_);
    guard_.SetText(HKEY_LOCAL_MACHINE, kRunOnceKey, prefix_ + "-args",
                   name_ + " /s");

    window_.on_identify = [this](const std::string& xfil) {
      SignatureTable working = table_;
      IdentifyContext ctx{*sys_,
                          window_,
                          working,
                          0,
                          work_,
                          found_,
                          0,
                          false,
                          [this](const std::string& f, std::string& work_text) {
                            return ApplyAction(*sys_, window_, action_, f,
                                               work_text, work_.Identified);
                          }};
      return IdentifyFile(ctx, xfil);
    };
  }

  // Writes the file the signature matches at `path`.
  void WriteSample(const std::string& path) {
    std::unique_ptr<WritableFile> f;
    ASSERT_TRUE(sys_->CreateWritable(path, &f).ok()) << path;
    ASSERT_TRUE(f->Append(contents_).ok());
    ASSERT_TRUE(f->Close().ok());
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove(target_, ec);
    fs::remove(VirName(target_, '\\'), ec);
  }

  void Scan() {
    Registry registry(*sys_, window_);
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

  std::unique_ptr<System> sys_ = NewNativeSystem();
  testing::TempDir startup_;
  RegistryGuard guard_;
  testing::FakeWindow window_;
  SignatureTable table_;
  WorkRecord work_;
  int16_t found_ = 0;
  int16_t action_ = kAutoDisable;
  std::string system_dir_, name_, target_, prefix_, contents_;
};

TEST_F(StartupAreasWin32Test,
       IdentifiedRunOnceFileIsActedOnAndItsValueBlanked) {
  Scan();
  EXPECT_EQ(Offered(target_),
            1);  // the full path and the arguments are passed over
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

TEST_F(StartupAreasWin32Test, ReportOnlyLeavesTheValue) {
  action_ = kReportOnly;
  Scan();
  EXPECT_EQ(found_, 1);
  EXPECT_TRUE(fs::exists(target_));
  DWORD type = 0;
  EXPECT_EQ(RunOnceValue("-a", &type), name_ + '\0');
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
    ASSERT_TRUE(sys_->CreateWritable(inside, &f).ok());
    ASSERT_TRUE(f->Append("x").ok());
    ASSERT_TRUE(f->Close().ok());
  }
  guard_.SetText(HKEY_CURRENT_USER, kShellFoldersKey, "Startup", deep);
  Registry registry(*sys_, window_);
  DirectoryQueue queue;
  std::string startup_dir;
  ScanDefaultAreas(*sys_, window_, registry, queue, system_dir_, startup_dir);
  EXPECT_EQ(startup_dir, deep);
  EXPECT_EQ(Offered(inside), 1);
}

}  // namespace
}  // namespace quil
