#include "targets/startup_areas.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/fake_system.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

using std::string_literals::operator""s;
namespace fs = std::filesystem;

class StartupAreasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sep_ = sys_.PathSeparator();
    startup_ = Folder("Startup");
    system_ = Folder("System");
    Folder("Startup/sub");
    Folder("System/sub");
    dir_.Write("Startup/run.exe", "s");
    dir_.Write("Startup/sub/deep.exe", "d");
    dir_.Write("System/evil.exe", "e");
    dir_.Write("System/later.exe", "l");
    dir_.Write("System/a.dll", "a");
    dir_.Write("System/notes.txt", "n");
    dir_.Write("System/sub/b.dll", "b");

    shell_key_ =
        testing::FakeSystem::KeyName(kHkeyCurrentUser, kShellFoldersKey);
    run_once_key_ =
        testing::FakeSystem::KeyName(kHkeyLocalMachine, kRunOnceKey);
    sys_.registry[shell_key_] = {{"Startup", kRegSz, startup_ + "\0"s}};
    sys_.registry[run_once_key_] = {
        {"one", kRegSz, "evil.exe\0"s},
        {"full", kRegSz, dir_.File("System") + sep_ + "later.exe\0"s},
        {"args", kRegSz, "later.exe /s\0"s},
        {"bin", 3, "later.exe"},
        {"empty", kRegSz, "\0"s},
        {"two", kRegSz, "later.exe\0"s}};
    window_.on_identify = [this](const std::string& xfil) {
      return xfil.find("evil") != std::string::npos && acting_;
    };
  }

  std::string Folder(const std::string& name) {
    fs::create_directories(fs::path(dir_.path()) / name);
    return dir_.File(name);
  }
  std::string In(const std::string& folder, const std::string& rel) {
    return folder + sep_ + rel;
  }
  void Scan() {
    Registry registry(sys_, window_);
    ScanDefaultAreas(sys_, window_, registry, queue_, system_, startup_dir_);
  }
  const std::vector<testing::FakeSystem::Value>& RunOnce() {
    return sys_.registry[run_once_key_];
  }

  std::unique_ptr<System> native_ = NewNativeSystem();
  testing::FakeSystem sys_{*native_};
  testing::FakeWindow window_;
  DirectoryQueue queue_;
  testing::TempDir dir_;
  char sep_ = '/';
  std::string startup_, system_, startup_dir_, shell_key_, run_once_key_;
  bool acting_ = true;
};

TEST_F(StartupAreasTest, WalksStartupRunOnceAndSystemLibraries) {
  Scan();
  EXPECT_EQ(startup_dir_, startup_);
  EXPECT_EQ(window_.identified,
            (std::vector<std::string>{
                In(startup_, "run.exe"),
                In(startup_, "sub" + std::string(1, sep_) + "deep.exe"),
                In(system_, "evil.exe"),
                // The full path, the command with arguments, the name.
                In(system_, "later.exe"), In(system_, "later.exe"),
                In(system_, "later.exe"), In(system_, "a.dll")}));
  // Only the value whose file was identified and acted on is blanked; it
  // keeps its name and place.
  ASSERT_EQ(RunOnce().size(), 6u);
  EXPECT_EQ(RunOnce()[0].name, "one");
  EXPECT_EQ(RunOnce()[0].type, kRegSz);
  EXPECT_EQ(RunOnce()[0].data, "\0"s);
  EXPECT_EQ(RunOnce()[5].data, "later.exe\0"s);
  EXPECT_TRUE(window_.messages.empty());
  EXPECT_FALSE(window_.terminate_enabled);
}

TEST_F(StartupAreasTest, ReportOnlyLeavesRunOnceAlone) {
  acting_ = false;
  Scan();
  EXPECT_EQ(RunOnce()[0].data, "evil.exe\0"s);
}

// Whatever value comes first, the worm's entry after it is examined; an
// odd value is read whole and, acted on, blanked under its whole name.
TEST_F(StartupAreasTest, EveryRunOnceValueIsExamined) {
  const std::string long_file = "evil-" + std::string(120, 'f') + ".exe";
  dir_.Write("System/" + long_file, "f");
  dir_.Write("System/evil-odd.exe", "o");
  const std::string shown = "HKEY_LOCAL_MACHINE\\"s + kRunOnceKey;
  struct Case {
    const char* what;
    testing::FakeSystem::Value odd;
    std::string odd_file;  // what the odd value offers, if anything
    std::string line;      // the error line it leaves, if any
  } cases[] = {
      {"data reading [error]", {"stop", kRegSz, "[error]\0"s}, "", ""},
      {"name of 150",
       {std::string(150, 'n'), kRegSz, "evil-odd.exe\0"s},
       "evil-odd.exe",
       ""},
      {"name of 300",
       {std::string(300, 'n'), kRegSz, "evil-odd.exe\0"s},
       "evil-odd.exe",
       ""},
      {"data past the buffer",
       {"long", kRegSz, long_file + "\0"s},
       long_file,
       ""},
      {"text without its NUL",
       {"bare", kRegSz, "evil-odd.exe"},
       "evil-odd.exe",
       ""},
      {"unreadable",
       {"bad", kRegSz, "evil-odd.exe\0"s, kErrorInvalidData},
       "",
       shown + "\terror: value number 1 cannot be read (error 13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window_.identified.clear();
    window_.log.clear();
    window_.not_examined = 0;
    sys_.registry[run_once_key_] = {c.odd, {"worm", kRegSz, "evil.exe\0"s}};
    Scan();
    std::vector<std::string> expected = {
        In(startup_, "run.exe"),
        In(startup_, "sub" + std::string(1, sep_) + "deep.exe")};
    if (!c.odd_file.empty()) expected.push_back(In(system_, c.odd_file));
    expected.push_back(In(system_, "evil.exe"));
    expected.push_back(In(system_, "a.dll"));
    EXPECT_EQ(window_.identified, expected);
    EXPECT_EQ(window_.log, c.line.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{c.line});
    EXPECT_EQ(window_.not_examined, c.line.empty() ? 0 : 1);
    // Both values stay where they were; those acted on are blanked.
    ASSERT_EQ(RunOnce().size(), 2u);
    EXPECT_EQ(RunOnce()[0].name, c.odd.name);
    EXPECT_EQ(RunOnce()[0].data, c.odd_file.empty() ? c.odd.data : "\0"s);
    EXPECT_EQ(RunOnce()[1].data, "\0"s);
  }
}

// A key that cannot be read any more ends the pass with a line; the
// system folder is still walked.
TEST_F(StartupAreasTest, RunOnceKeyGoneMeanwhileEndsThePass) {
  sys_.registry[run_once_key_] = {
      {"one", kRegSz, "evil.exe\0"s},
      {"gone", kRegSz, "later.exe\0"s, kErrorKeyDeleted},
      {"two", kRegSz, "later.exe\0"s}};
  Scan();
  EXPECT_EQ(window_.identified,
            (std::vector<std::string>{
                In(startup_, "run.exe"),
                In(startup_, "sub" + std::string(1, sep_) + "deep.exe"),
                In(system_, "evil.exe"), In(system_, "a.dll")}));
  EXPECT_EQ(window_.log,
            std::vector<std::string>{"HKEY_LOCAL_MACHINE\\"s + kRunOnceKey +
                                     "\terror: the values from number 2 on "
                                     "cannot be read (error 1018)"});
  EXPECT_EQ(window_.not_examined, 1);
}

TEST_F(StartupAreasTest, MissingShellFoldersKeySkipsTheRest) {
  sys_.registry.erase(shell_key_);
  Scan();
  EXPECT_TRUE(window_.identified.empty());
  EXPECT_EQ(window_.messages,
            (std::vector<std::string>{"Error accessing "s + kShellFoldersKey,
                                      "Registry Access Error"}));
}

TEST_F(StartupAreasTest, MissingRunOnceKeyStillEndsAndWalksTheSystemFolder) {
  sys_.registry.erase(run_once_key_);
  Scan();
  EXPECT_EQ(window_.messages,
            std::vector<std::string>{"Error accessing "s + kRunOnceKey});
  EXPECT_EQ(window_.identified.back(), In(system_, "a.dll"));
}

TEST_F(StartupAreasTest, StartupValueLongerThanTheBufferIsReadWhole) {
  // A folder name past the 100-character buffer.
  const std::string deep = Folder("Startup/" + std::string(120, 'd'));
  dir_.Write("Startup/" + std::string(120, 'd') + "/long.exe", "l");
  sys_.registry[shell_key_] = {{"Startup", kRegSz, deep + "\0"s}};
  Scan();
  EXPECT_EQ(startup_dir_, deep);
  EXPECT_EQ(window_.identified.front(), In(deep, "long.exe"));
  EXPECT_TRUE(window_.log.empty());
}

TEST_F(StartupAreasTest, UnreadableOrEmptyStartupValueNeverWalksTheDrive) {
  const std::string line =
      "HKEY_CURRENT_USER\\"s + kShellFoldersKey + "\\Startup\terror: ";
  struct Case {
    std::vector<testing::FakeSystem::Value> values;
    std::string reason;
  } cases[] = {
      {{{"Startup", kRegSz, "\0"s}}, "the value is empty"},
      {{{"Startup", kRegSz, ""}}, "the value is empty"},
      {{{"Other", kRegSz, startup_ + "\0"s}}, "the value cannot be read"},
  };
  acting_ = false;  // RunOnce stays as it is for every case
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    window_.log.clear();
    window_.identified.clear();
    sys_.registry[shell_key_] = c.values;
    Scan();
    EXPECT_EQ(window_.log, std::vector<std::string>{line + c.reason});
    // The RunOnce pass and the system folder follow; nothing else.
    EXPECT_EQ(window_.identified,
              (std::vector<std::string>{
                  In(system_, "evil.exe"), In(system_, "later.exe"),
                  In(system_, "later.exe"), In(system_, "later.exe"),
                  In(system_, "a.dll")}));
  }
}

TEST_F(StartupAreasTest, RegistryOpAnswers) {
  Registry r(sys_, window_);
  EXPECT_EQ(r.RegistryOp("bogus", 0, "", ""), "[error]");
  EXPECT_EQ(r.RegistryOp("open", kHkeyLocalMachine, kRunOnceKey, ""), "[ok]");
  EXPECT_EQ(r.RegistryOp("enum", kHkeyLocalMachine, kRunOnceKey, "one"),
            "evil.exe\0"s);
  const std::string answers[] = {
      "evil.exe", In(system_, "later.exe"), "later.exe /s", "", "",
      "later.exe"};
  for (const std::string& want : answers) {
    EXPECT_EQ(r.RegistryOp("enum", 0, "", ""), want);
  }
  EXPECT_EQ(r.RegistryOp("enum", 0, "", ""), "[error]");
  EXPECT_EQ(r.LastStatus(), kErrorNoMoreItems);
  EXPECT_EQ(r.RegistryOp("close", 0, "", ""), "[ok]");
}

}  // namespace
}  // namespace quil
