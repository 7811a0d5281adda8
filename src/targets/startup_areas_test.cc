/*
 * Runs the default-areas scan over real files in a temporary folder, with a fake registry and a
 * fake window that record what the scan does. The fixture lays out a Startup folder, a system
 * folder and two registry keys; a test changes one of these, scans, and compares the paths
 * offered, the log lines, the message boxes and the data left in the registry. Order matters in
 * nearly every comparison: Startup files come first, then RunOnce programs, then the system
 * libraries. Entry parsing is tested apart from the scan, first by a table of entries with their
 * expected programs, then by rules that must hold for random entries.
 */
#include "targets/startup_areas.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/error_seams.h"
#include "testing/fake_system.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

using std::string_literals::operator""s;
namespace fs = std::filesystem;

// Shared state for the scan tests. A test that scans more than once must clear the window's
// records itself, because the window, the queue and the registry contents live as long as the
// fixture object.
class StartupAreasTest : public ::testing::Test {
 protected:
  // Also called directly by a test in the middle of its loop, so it has to work on folders, files
  // and keys that already exist: it writes them again and replaces the registry values whole.
  void SetUp() override {
    sep_ = sys_.files.PathSeparator();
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
        testing::FakeRegistry::KeyName(kHkeyCurrentUser, kShellFoldersKey);
    run_once_key_ =
        testing::FakeRegistry::KeyName(kHkeyLocalMachine, kRunOnceKey);
    // The s suffix matters: "\0"s is a string of one NUL character, while a plain "\0" would
    // append nothing. Registry text is stored with its NUL here, as programs usually write it.
    sys_.registry.keys[shell_key_] = {{"Startup", kRegSz, startup_ + "\0"s}};
    // Six values in the order the pass meets them. "full", "args" and "two" all lead to later.exe,
    // so that file is offered three times; "bin" and "empty" give an empty text and so no program.
    // Tests refer to these values by index, so a new one belongs at the end or the indexes must
    // change.
    sys_.registry.keys[run_once_key_] = {
        {"one", kRegSz, "evil.exe\0"s},
        {"full", kRegSz, dir_.File("System") + sep_ + "later.exe\0"s},
        {"args", kRegSz, "later.exe /s\0"s},
        {"bin", 3, "later.exe"},
        {"empty", kRegSz, "\0"s},
        {"two", kRegSz, "later.exe\0"s}};
    // The callback's true counts as an identified file. It reads acting_ when it is called, so a
    // test can switch to report-only after SetUp has run.
    window_.on_identify = [this](const std::string& xfil) {
      return xfil.find("evil") != std::string::npos && acting_;
    };
  }

  std::string Folder(const std::string& name) {
    fs::create_directories(fs::path(dir_.path()) / name);
    return dir_.File(name);
  }
  // An empty `folder` gives a path that starts with the separator, which one test uses to build
  // the middle of a path.
  std::string In(const std::string& folder, const std::string& rel) {
    return folder + sep_ + rel;
  }
  // A new Registry for every scan, so no open key or enumeration position carries over from the
  // one before.
  void Scan() {
    Registry registry(sys_.registry, window_);
    ScanDefaultAreas(sys_, window_, registry, queue_, system_, startup_dir_);
  }
  const std::vector<testing::FakeRegistry::Value>& RunOnce() {
    return sys_.registry.keys[run_once_key_];
  }

  // Must stay above sys_, which is built from it: members are initialized in the order of their
  // declaration.
  NativeSystem native_;
  testing::FakeSystem sys_{native_.get()};
  testing::FakeWindow window_;
  DirectoryQueue queue_;
  testing::TempDir dir_;
  char sep_ = '/';
  std::string startup_, system_, startup_dir_, shell_key_, run_once_key_;
  bool acting_ = true;
};

// The whole run with nothing failing. Repeated programs are offered again rather than merged, and
// notes.txt and sub/b.dll must be absent, since the system folder is searched for "*.dll" without
// its subfolders.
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
  // Blanked data is a single NUL, an empty text as stored, not data of length zero.
  EXPECT_EQ(RunOnce()[0].data, "\0"s);
  EXPECT_EQ(RunOnce()[5].data, "later.exe\0"s);
  // One write, of that value alone.
  ASSERT_EQ(sys_.registry.written.size(), 1u);
  EXPECT_EQ(sys_.registry.written[0].key, run_once_key_);
  EXPECT_EQ(sys_.registry.written[0].name, "one");
  EXPECT_EQ(sys_.registry.written[0].data, "\0"s);
  EXPECT_TRUE(window_.messages.empty());
  EXPECT_FALSE(window_.terminate_enabled);
}

TEST_F(StartupAreasTest, ReportOnlyLeavesRunOnceAlone) {
  acting_ = false;
  Scan();
  EXPECT_EQ(RunOnce()[0].data, "evil.exe\0"s);
  EXPECT_TRUE(sys_.registry.written.empty());
}

// Whatever value comes first, the worm's entry after it is examined; an
// odd value is read whole and, acted on, blanked under its whole name.
TEST_F(StartupAreasTest, EveryRunOnceValueIsExamined) {
  // 5 + 120 + 4 = 129 characters, past the registry buffer's 100, and the name still contains
  // "evil" so that the callback acts on it.
  const std::string long_file = "evil-" + std::string(120, 'f') + ".exe";
  dir_.Write("System/" + long_file, "f");
  dir_.Write("System/evil-odd.exe", "o");
  const std::string shown = "HKEY_LOCAL_MACHINE\\"s + kRunOnceKey;
  struct Case {
    const char* what;
    testing::FakeRegistry::Value odd;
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
  // The odd value stands first, so "evil.exe" after it is reached only if the pass survives it.
  // The first case holds the very text RegistryOp answers on failure: a pass that went by the text
  // instead of LastStatus() would stop there. It leaves no line, because a program that does not
  // exist is passed over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window_.identified.clear();
    window_.log.clear();
    window_.not_examined = 0;
    sys_.registry.keys[run_once_key_] = {c.odd,
                                         {"worm", kRegSz, "evil.exe\0"s}};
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
    // A value with no file offered must keep its data byte for byte; the others must be blanked
    // even when their name is 150 or 300 characters long, which needs the whole name for the
    // write.
    EXPECT_EQ(RunOnce()[0].data, c.odd_file.empty() ? c.odd.data : "\0"s);
    EXPECT_EQ(RunOnce()[1].data, "\0"s);
  }
}

// A key that cannot be read any more ends the pass with a line; the
// system folder is still walked.
TEST_F(StartupAreasTest, RunOnceKeyGoneMeanwhileEndsThePass) {
  // "two" names an existing file, so the lack of later.exe among the identified files proves that
  // the pass stopped at "gone". One unreadable value is skipped, but a deleted key fails for every
  // further index, and going on would not end. Values are counted from 1, hence "number 2".
  sys_.registry.keys[run_once_key_] = {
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

// Failures of a registry that holds nothing damaged: the key failing
// every call from the second value on ends the pass with one line; a
// blanking that is refused leaves the value and the scan goes on.
TEST_F(StartupAreasTest, RegistryCallsThatFailEndThePassOrKeepTheValue) {
  // `from` is the number of the first call that fails, counted from 1. With 2, the first value is
  // still read and blanked before the pass ends; with 1, the first blanking is already refused, so
  // "evil.exe" stays in the registry and no line is logged.
  const struct {
    const char* what;
    testing::RegistryCall call;
    int32_t code;
    int from;
    std::vector<std::string> log;
    std::string first_value;
  } cases[] = {
      {"key deleted meanwhile",
       testing::RegistryCall::kRegEnumValueA,
       kErrorKeyDeleted,
       2,
       {"HKEY_LOCAL_MACHINE\\"s + kRunOnceKey +
        "\terror: the values from number 2 on cannot be read (error 1018)"},
       "\0"s},
      {"blanking refused",
       testing::RegistryCall::kRegSetValueExA,
       5,
       1,
       {},
       "evil.exe\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores the registry: the first case blanks "one", and the second needs its original data.
    SetUp();
    // Wraps the fixture's registry, so faults are injected on the way while RunOnce() still shows
    // what really got stored. Both the System and the Registry object below must use this wrapper,
    // or calls would bypass the faults.
    testing::ErrorRegistry registry(sys_.registry);
    registry.faults.Fail(c.call, c.code, c.from);
    System sys{sys_.files, sys_.processes, registry};
    testing::FakeWindow window;
    window.on_identify = window_.on_identify;
    Registry r(registry, window);
    ScanDefaultAreas(sys, window, r, queue_, system_, startup_dir_);
    EXPECT_EQ(window.log, c.log);
    EXPECT_EQ(RunOnce()[0].data, c.first_value);
    // Index 2 because the two Startup files come first. at() throws when the list is shorter,
    // instead of reading past its end.
    EXPECT_EQ(window.identified.at(2), In(system_, "evil.exe"));
  }
}

TEST_F(StartupAreasTest, MissingShellFoldersKeySkipsTheRestAndSaysSo) {
  sys_.registry.keys.erase(shell_key_);
  Scan();
  EXPECT_TRUE(window_.identified.empty());
  // Two boxes in this order: RegistryOp reports the key that did not open, then the scan reports
  // that it gives up. The RunOnce key and the system folder are intact here, so the empty list of
  // files shows that they were skipped on purpose.
  EXPECT_EQ(window_.messages,
            (std::vector<std::string>{"Error accessing "s + kShellFoldersKey,
                                      "Registry Access Error"}));
  EXPECT_EQ(window_.log,
            std::vector<std::string>{
                "Startup folder, RunOnce and system folder not scanned: "
                "Registry Access Error"});
  EXPECT_EQ(window_.not_examined, 1);
}

// Unlike the shell folders key, a missing RunOnce key costs only its own pass: one message box,
// and the library search still runs.
TEST_F(StartupAreasTest, MissingRunOnceKeyStillEndsAndWalksTheSystemFolder) {
  sys_.registry.keys.erase(run_once_key_);
  Scan();
  EXPECT_EQ(window_.messages,
            std::vector<std::string>{"Error accessing "s + kRunOnceKey});
  EXPECT_EQ(window_.identified.back(), In(system_, "a.dll"));
}

TEST_F(StartupAreasTest, StartupValueLongerThanTheBufferIsReadWhole) {
  // A folder name past the 100-character buffer.
  const std::string deep = Folder("Startup/" + std::string(120, 'd'));
  dir_.Write("Startup/" + std::string(120, 'd') + "/long.exe", "l");
  sys_.registry.keys[shell_key_] = {{"Startup", kRegSz, deep + "\0"s}};
  Scan();
  // Equality also shows that the stored NUL was cut off; with it the folder's path would be one
  // character longer.
  EXPECT_EQ(startup_dir_, deep);
  EXPECT_EQ(window_.identified.front(), In(deep, "long.exe"));
  EXPECT_TRUE(window_.log.empty());
}

// An empty folder name joined with a separator would be the root of the drive, so an empty value
// must stop the Startup walk. The cases cover a lone NUL, no data at all, and a key without the
// value. In all three the key itself opens, so the later places are still scanned.
TEST_F(StartupAreasTest, UnreadableOrEmptyStartupValueNeverWalksTheDrive) {
  const std::string line =
      "HKEY_CURRENT_USER\\"s + kShellFoldersKey + "\\Startup\terror: ";
  struct Case {
    std::vector<testing::FakeRegistry::Value> values;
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
    sys_.registry.keys[shell_key_] = c.values;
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
  Registry r(sys_.registry, window_);
  EXPECT_EQ(r.RegistryOp("bogus", 0, "", ""), "[error]");
  EXPECT_EQ(r.RegistryOp("open", kHkeyLocalMachine, kRunOnceKey, ""), "[ok]");
  // Reading by name keeps the NUL and does not move the enumeration: the first "enum" without a
  // name below still returns "evil.exe".
  EXPECT_EQ(r.RegistryOp("enum", kHkeyLocalMachine, kRunOnceKey, "one"),
            "evil.exe\0"s);
  // The two empty answers come from "bin" and "empty". An empty answer therefore does not mean the
  // end; the seventh call does, with "[error]" and the status for no more items.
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

// The variables of a Windows machine, names without case.
std::optional<std::string> MachineVariable(const std::string& name) {
  static const std::map<std::string, std::string> kVariables = {
      {"systemroot", "C:\\WINDOWS"}, {"windir", "C:\\WINDOWS"},
      {"systemdrive", "C:"},         {"programfiles", "C:\\Program Files"},
      {"padded", "  C:\\x"},
  };
  std::string lower = name;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  const auto it = kVariables.find(lower);
  if (it == kVariables.end()) return std::nullopt;
  return it->second;
}

// Each program as "path", "full path" or "... [unset %X%]".
std::vector<std::string> Described(const EntryPrograms& e) {
  std::vector<std::string> out;
  for (const EntryPrograms::Program& p : e.programs) {
    std::string d =
        (p.relative ? "" : "full ") + e.text.substr(p.begin, p.end - p.begin);
    // An empty range means that the path has no unset variable.
    if (p.unset_end > p.unset_begin) {
      d += " [unset " +
           e.text.substr(p.unset_begin, p.unset_end - p.unset_begin) + "]";
    }
    out.push_back(d);
  }
  return out;
}

// A run of blanks splits once, at its first blank: "worm2.exe\t /run  now" gives ends 9, 15 and
// 20. Empty quotes yield no program, and the words after them are not tried. In "50% off
// %windir%\\x.exe" the second '%' must open %windir% rather than close a name begun by the first.
// An unset variable is reported just for the programs that contain it, so "w.exe" before %NOPE%
// carries no mark.
TEST(ResolveEntryTest, FindsTheProgramsAsWindowsTriesThem) {
  const struct {
    const char* entry;
    std::vector<std::string> programs;
  } cases[] = {
      {"evil.exe", {"evil.exe"}},
      {"  evil.exe \t", {"evil.exe"}},
      {"C:\\Windows\\System32\\worm2.exe",
       {"full C:\\Windows\\System32\\worm2.exe"}},
      {"\"worm2.exe\" /run", {"worm2.exe"}},
      {"\"C:\\Program Files\\x\\worm.exe\" -q",
       {"full C:\\Program Files\\x\\worm.exe"}},
      {"\"unclosed.exe /x", {"unclosed.exe /x"}},
      {"\"\" evil.exe", {}},
      {"worm2.exe /run", {"worm2.exe", "worm2.exe /run"}},
      {"worm2.exe\t /run  now",
       {"worm2.exe", "worm2.exe\t /run", "worm2.exe\t /run  now"}},
      {"%SystemRoot%\\System32\\worm2.exe",
       {"full C:\\WINDOWS\\System32\\worm2.exe"}},
      {"%windir%\\w.exe", {"full C:\\WINDOWS\\w.exe"}},
      {"%SYSTEMDRIVE%\\w.exe /s", {"full C:\\w.exe", "full C:\\w.exe /s"}},
      // A variable's blanks split the words as typed ones do.
      {"%ProgramFiles%\\x\\worm.exe -q",
       {"full C:\\Program", "full C:\\Program Files\\x\\worm.exe",
        "full C:\\Program Files\\x\\worm.exe -q"}},
      {"\"%ProgramFiles%\\x\\worm.exe\"",
       {"full C:\\Program Files\\x\\worm.exe"}},
      {"%padded%\\w.exe", {"full C:\\x\\w.exe"}},
      {"%NOPE%\\worm.exe /s",
       {"%NOPE%\\worm.exe [unset %NOPE%]",
        "%NOPE%\\worm.exe /s [unset %NOPE%]"}},
      {"w.exe %NOPE%", {"w.exe", "w.exe %NOPE% [unset %NOPE%]"}},
      // A '%' that opens no variable is text.
      {"100%.exe", {"100%.exe"}},
      {"50% off %windir%\\x.exe",
       {"50%", "50% off", "50% off C:\\WINDOWS\\x.exe"}},
      {"%%w.exe", {"%%w.exe"}},
      // Relative paths stay relative: joined to the system folder as ever.
      {"..\\..\\outside\\victim.exe", {"..\\..\\outside\\victim.exe"}},
      {"sub/x.exe", {"sub/x.exe"}},
      {"\\\\server\\share\\w.exe", {"full \\\\server\\share\\w.exe"}},
      {"\\w.exe", {"full \\w.exe"}},
      {"/tmp/w.exe", {"full /tmp/w.exe"}},
      {"d:w.exe", {"full d:w.exe"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Described(ResolveEntry(c.entry, MachineVariable)), c.programs)
        << c.entry;
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Over random entries of the characters that matter: the programs are
// words of the expanded text as Windows splits it, relative exactly
// without a drive or a leading separator, and an unset variable is named
// where it lies.
TEST(ResolveEntryTest, ProgramsAreWordsOfTheExpandedEntry) {
  const std::vector<std::string> pieces = {"a",
                                           "b.exe",
                                           ".",
                                           "..",
                                           "\\",
                                           "/",
                                           ":",
                                           "C:",
                                           "\"",
                                           " ",
                                           "\t",
                                           "%",
                                           "%%",
                                           "%NOPE%",
                                           "%windir%",
                                           "x y",
                                           "%ProgramFiles%",
                                           "%padded%",
                                           "%a b%"};
  // A fixed seed, and plain remainders instead of a library distribution, give the same entries on
  // every platform, so a failing round can be repeated.
  std::mt19937 random(20261218);
  for (int round = 0; round < 3000; ++round) {
    std::string entry;
    // Whether every '%' is one of a known variable's.
    bool only_known = true;
    const int n = static_cast<int>(random() % 12);
    for (int i = 0; i < n; ++i) {
      const std::string& piece = pieces[random() % pieces.size()];
      // For the piece "%" the length size() - 2 wraps to a huge number, which substr cuts to what
      // is there: an empty name. "%" and "%%" both look up "" this way, find nothing and clear the
      // flag.
      if (piece.find('%') != std::string::npos &&
          !MachineVariable(piece.substr(1, piece.size() - 2))) {
        only_known = false;
      }
      entry += piece;
    }
    SCOPED_TRACE(entry);
    const EntryPrograms e = ResolveEntry(entry, MachineVariable);
    const std::string& t = e.text;
    if (!t.empty()) {
      EXPECT_FALSE(IsBlank(t.front()));
      EXPECT_FALSE(IsBlank(t.back()));
    }
    // Without a '%' nothing can be expanded, so the text must be exactly the entry less its outer
    // blanks.
    if (entry.find('%') == std::string::npos) {
      size_t b = entry.find_first_not_of(" \t");
      const size_t last = entry.find_last_not_of(" \t");
      EXPECT_EQ(t, b == std::string::npos ? "" : entry.substr(b, last - b + 1));
    }
    // Judged on the expanded and trimmed text, since a variable's value may add or move what
    // stands in front.
    const bool quoted = !t.empty() && t[0] == '"';
    if (quoted) {
      EXPECT_LE(e.programs.size(), 1u);
    }
    size_t previous_end = 0;
    for (const EntryPrograms::Program& p : e.programs) {
      // Guards the lines below: a program of at least one character makes program[0] and back()
      // valid.
      ASSERT_LT(p.begin, p.end);
      ASSERT_LE(p.end, t.size());
      const std::string program = t.substr(p.begin, p.end - p.begin);
      if (quoted) {
        EXPECT_EQ(p.begin, 1u);
        EXPECT_EQ(program.find('"'), std::string::npos);
        // An unclosed quote runs to the end of the text.
        EXPECT_TRUE(p.end == t.size() || t[p.end] == '"');
      } else {
        EXPECT_EQ(p.begin, 0u);
        // Strictly growing ends mean that shorter programs are tried first and none twice.
        EXPECT_GT(p.end, previous_end);
        EXPECT_FALSE(IsBlank(program.back()));
        EXPECT_TRUE(p.end == t.size() || IsBlank(t[p.end]));
        previous_end = p.end;
      }
      // A colon alone is not enough: "C:" is a drive, while ".:" and "::" leave the program
      // relative.
      const bool drive = program.size() >= 2 && program[1] == ':' &&
                         std::isalpha(static_cast<unsigned char>(program[0]));
      EXPECT_EQ(p.relative, !drive && program[0] != '\\' && program[0] != '/');
      if (p.unset_end > p.unset_begin) {
        EXPECT_GE(p.unset_begin, p.begin);
        EXPECT_LE(p.unset_end, p.end);
        const std::string var =
            t.substr(p.unset_begin, p.unset_end - p.unset_begin);
        // Two '%' and at least one character between them; "%%" is plain text and must not be
        // reported as a variable.
        ASSERT_GE(var.size(), 3u);
        EXPECT_EQ(var.front(), '%');
        EXPECT_EQ(var.back(), '%');
        EXPECT_FALSE(MachineVariable(var.substr(1, var.size() - 2)));
      }
    }
    // The last attempt is the whole text, so an unquoted entry that is not blank has at least one
    // program.
    if (!quoted && !t.empty()) {
      ASSERT_FALSE(e.programs.empty());
      EXPECT_EQ(e.programs.back().end, t.size());
    }
    // Holds because the values in MachineVariable contain no '%' themselves.
    if (only_known) {
      EXPECT_EQ(t.find('%'), std::string::npos);
    }
  }
}

// Entries as installers and worms write them: a full path, a quoted path
// with arguments, words after the name, a variable. Each reaches its file,
// and a value is blanked once its file was renamed or deleted.
TEST_F(StartupAreasTest, EntriesWithPathsArgumentsAndVariablesReachTheirFile) {
  Folder("Program Files/x");
  dir_.Write("Program Files/x/worm.exe", "w");
  const std::string program_files = dir_.File("Program Files");
  sys_.files.variables["QUILSYS"] = system_;
  sys_.files.variables["QUILPF"] = program_files;
  const std::string worm = In(In(program_files, "x"), "worm.exe");
  const struct {
    std::string entry;
    std::string file;
  } cases[] = {
      {In(system_, "evil.exe"), In(system_, "evil.exe")},
      {"\"evil.exe\" /run", In(system_, "evil.exe")},
      {"evil.exe /run", In(system_, "evil.exe")},
      {"%QUILSYS%" + std::string(1, sep_) + "evil.exe",
       In(system_, "evil.exe")},
      {"\"" + worm + "\" -q", worm},
      {worm + " -q", worm},
      {"%QUILPF%" + In("", "x") + sep_ + "worm.exe -q", worm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    window_.identified.clear();
    // Acts on every file, because worm.exe lacks the "evil" that the fixture's callback looks for.
    window_.on_identify = [](const std::string&) { return true; };
    sys_.registry.keys[run_once_key_] = {{"w", kRegSz, c.entry + "\0"s}};
    Registry registry(sys_.registry, window_);
    // For the unquoted path with " -q", the words up to "Program" name no file, so the pass moves
    // on to the longer "Program Files" path, finds worm.exe there and offers it once.
    ScanRunOnce(sys_, window_, registry, LivePlaces(sys_.files, system_),
                kRunOnceKey);
    EXPECT_EQ(window_.identified, std::vector<std::string>{c.file});
    EXPECT_EQ(RunOnce()[0].data, "\0"s);
    // The streamed front() is evaluated only when the check fails, so it does not touch an empty
    // log.
    EXPECT_TRUE(window_.log.empty()) << window_.log.front();
  }
}

// An entry whose program cannot be told is one not-examined line and the
// pass goes on; one naming no existing file is passed over as ever.
TEST_F(StartupAreasTest, AnEntryThatCannotBeResolvedLeavesALine) {
  sys_.files.variables["QUILNOPE"] = std::nullopt;
  sys_.registry.keys[run_once_key_] = {
      {"unset", kRegSz, "%QUILNOPE%\\worm.exe /s\0"s},
      {"missing", kRegSz, "\"absent.exe\" /s\0"s},
      {"worm", kRegSz, "evil.exe\0"s}};
  ProgramPlaces places = LivePlaces(sys_.files, system_);
  Registry registry(sys_.registry, window_);
  ScanRunOnce(sys_, window_, registry, places, kRunOnceKey);
  EXPECT_EQ(window_.identified,
            std::vector<std::string>{In(system_, "evil.exe")});
  // Both "worm.exe" and "worm.exe /s" contain the unset variable, yet the entry leaves a single
  // line, naming the shorter program. The missing absent.exe leaves none.
  EXPECT_EQ(window_.log, std::vector<std::string>{
                             "HKEY_LOCAL_MACHINE\\"s + kRunOnceKey +
                             "\\unset\terror: cannot resolve "
                             "%QUILNOPE%\\worm.exe (%QUILNOPE% is not set)"});
  EXPECT_EQ(window_.not_examined, 1);
  EXPECT_EQ(RunOnce()[0].data, "%QUILNOPE%\\worm.exe /s\0"s);
  EXPECT_EQ(RunOnce()[2].data, "\0"s);

  // A full path the places cannot reach (another drive of an installation).
  window_.log.clear();
  window_.identified.clear();
  sys_.registry.keys[run_once_key_] = {{"drive", kRegSz, "D:\\w.exe /s\0"s}};
  // Stands in for places that cannot reach a drive; the reason it stores ends up in brackets in
  // the error line.
  places.full_path = [](const std::string&, std::string* why) {
    *why = "it lies outside the installation";
    return std::optional<std::string>();
  };
  ScanRunOnce(sys_, window_, registry, places, kRunOnceKey);
  EXPECT_TRUE(window_.identified.empty());
  EXPECT_EQ(window_.log, std::vector<std::string>{
                             "HKEY_LOCAL_MACHINE\\"s + kRunOnceKey +
                             "\\drive\terror: cannot resolve D:\\w.exe (it "
                             "lies outside the installation)"});
}

// The file could not be renamed or deleted: Windows would still start it,
// so its value keeps its data.
TEST_F(StartupAreasTest, ValueKeepsItsDataWhenTheRemedyFailed) {
  // The callback still answers true, so the file is offered and identified as before; what changes
  // is that the value must not be blanked.
  window_.remedies_succeed = false;
  Scan();
  EXPECT_EQ(window_.identified[2], In(system_, "evil.exe"));
  EXPECT_EQ(RunOnce()[0].data, "evil.exe\0"s);
}

// 64-bit Windows: the 32-bit view's entries resolve against SysWOW64,
// whose libraries follow System32's; both views' values are blanked.
TEST_F(StartupAreasTest, Wow64ViewAndFolderFollowTheNativeOnes) {
  const std::string wow64 = Folder("SysWOW64");
  dir_.Write("SysWOW64/evil.exe", "3");
  dir_.Write("SysWOW64/c.dll", "c");
  // Setting both folders turns the fake into a 64-bit machine, and the scan then covers two views
  // and two system folders.
  sys_.registry.native_directory = system_;
  sys_.registry.wow64_directory = wow64;
  const std::string wow_key = testing::FakeRegistry::KeyName(
      kHkeyLocalMachine,
      "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
  sys_.registry.keys[run_once_key_] = {{"one", kRegSz, "evil.exe\0"s}};
  sys_.registry.keys[wow_key] = {
      {"wow", kRegSz, "evil.exe\0"s},
      {"gone", kRegSz, "evil.exe\0"s, kErrorInvalidData}};
  Scan();
  // Both RunOnce passes come before both library searches. The same text "evil.exe" leads to a
  // different file in each view, which shows that each is resolved against its own folder.
  EXPECT_EQ(window_.identified,
            (std::vector<std::string>{
                In(startup_, "run.exe"),
                In(startup_, "sub" + std::string(1, sep_) + "deep.exe"),
                In(system_, "evil.exe"), In(wow64, "evil.exe"),
                In(system_, "a.dll"), In(wow64, "c.dll")}));
  EXPECT_EQ(RunOnce()[0].data, "\0"s);
  EXPECT_EQ(sys_.registry.keys[wow_key][0].data, "\0"s);
  // Lines name the key as the 32-bit view shows it.
  EXPECT_EQ(window_.log,
            std::vector<std::string>{
                "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Microsoft\\Windows"
                "\\CurrentVersion\\RunOnce\terror: value number 2 cannot be "
                "read (error 13)"});

  // Without the 32-bit view's key: no message box, the rest as ever.
  window_.identified.clear();
  window_.log.clear();
  // A missing key in the 32-bit view is passed over silently, unlike a missing native one. The
  // messages are not cleared between the two scans, so the check below covers both.
  sys_.registry.keys.erase(wow_key);
  Scan();
  EXPECT_TRUE(window_.messages.empty());
  EXPECT_EQ(window_.identified.back(), In(wow64, "c.dll"));
  EXPECT_TRUE(window_.log.empty());
}

}  // namespace
}  // namespace quil
