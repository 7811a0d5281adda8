// Whole scans through the scripted toolkit: the log list and the log file
// line by line, with the dates masked.

#include "ui/scanner.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/fingerprint.h"
#include "gtest/gtest.h"
#include "remedy/journal.h"
#include "remedy/remedy.h"
#include "remedy/undo.h"
#include "remedy/undo_places.h"
#include "targets/startup_areas.h"
#include "testing/fake_system.h"
#include "testing/scripted_toolkit.h"
#include "testing/temp_dir.h"
#include "testing/test_database.h"
#include "testing/test_files.h"

namespace quil::ui {
namespace {

namespace fs = std::filesystem;
using std::string_literals::operator""s;
using Lines = std::vector<std::string>;

constexpr char kDate[] = "DATE TIME";

// A line ending in "yyyy-mm-dd hh:mm:ss" ends in kDate instead.
std::string Mask(const std::string& line) {
  constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
  // sizeof counts the terminating null as well, hence the minus one: 19 characters.
  constexpr size_t kLength = sizeof kShape - 1;
  if (line.size() < kLength) return line;
  const size_t start = line.size() - kLength;
  for (size_t i = 0; i < kLength; ++i) {
    const char c = line[start + i];
    // A 'd' in the shape stands for any digit and every other character for itself. Values are not
    // checked, so "9999-99-99 99:99:99" is masked too. The cast is needed because isdigit is
    // undefined for negative char values.
    if (kShape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c))
                         : c != kShape[i]) {
      return line;
    }
  }
  return line.substr(0, start) + kDate;
}

// Each test sets up files and fake registry entries in `dir_`, calls Start() to write a database
// and load a real Scanner, drives it by clicks on the scripted toolkit, and compares List() and
// File() with lines put together from Header(), Summary() and Join().
class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sep_ = sys_.files.PathSeparator();
    sys_.registry.system_directory = dir_.path();
    tree_ = dir_.File("tree");
    fs::create_directories(tree_);
    // The log lies beside `tree_`, not in it, so a scan of the tree does not come across its own
    // log file.
    log_path_ = dir_.File("scan.log");
  }

  // Starts the scanner with `list` as its database.
  void Start(const std::string& list = "2026-12-16\n"s +
                                       testing::kTestFileSignature) {
    const StartupPaths paths{dir_.File("quil.sig"), dir_.File("quil.chk")};
    // The database and its check file must exist before Load(), which reads both.
    testing::WriteDatabase(sys_.files, paths.database, paths.check_file, list);
    scanner_ = std::make_unique<Scanner>(toolkit_, sys_, paths);
    // Inside a helper, ASSERT_TRUE leaves the helper alone: after a failed Load() the test body
    // still goes on.
    ASSERT_TRUE(scanner_->Load());
    // The options window is created by Load(), so the log file's name can be set only after it.
    Options().SetText("LogFile", log_path_, -1);
  }

  // Dereferences what Find returns, so it needs an open window; a test that closes the window asks
  // Find itself and compares with null.
  MemoryWindow& Main() { return *toolkit_.Find("Scanner"); }
  MemoryWindow& Options() { return *toolkit_.Find("AdvancedOpt"); }

  std::string In(const std::string& rel) { return tree_ + sep_ + rel; }
  // Writes a file below `tree_` and returns its path. Missing parent folders are made first, so
  // "sub/evil.com" works in an empty tree; dir_.Write is given the path relative to `dir_`.
  std::string Put(const std::string& rel, const std::string& contents) {
    const fs::path p = fs::path(tree_) / rel;
    fs::create_directories(p.parent_path());
    return dir_.Write(fs::relative(p, dir_.path()).string(), contents);
  }

  // A custom-path scan of `path` with the action `action`.
  void ScanPath(const std::string& path, int16_t action) {
    // The choice with index 1 comes first because it enables the path box. The click on the start
    // button runs the whole scan before it returns, so callers can read the results on the next
    // line.
    toolkit_.Click("Scanner", "WoScannen", 1);
    Main().SetText("CustomPath", path, -1);
    toolkit_.Click("Scanner", "WasTun", action);
    toolkit_.Click("Scanner", "Starte");
  }

  Lines List() {
    Lines out;
    for (int32_t i = 0; i < Main().ItemCount("Logg"); ++i) {
      out.push_back(Mask(Main().Item("Logg", i)));
    }
    return out;
  }
  Lines File() {
    Lines out;
    const std::string text = testing::TempDir::Read(log_path_);
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t end = text.find("\r\n", pos);
      EXPECT_NE(end, std::string::npos) << "a line without CR LF";
      // EXPECT_NE does not stop the function, so the break has to: npos + 2 wraps round to 1, and
      // the loop would start over near the beginning of the text without end.
      if (end == std::string::npos) break;
      out.push_back(Mask(text.substr(pos, end - pos)));
      pos = end + 2;
    }
    return out;
  }
  Lines Header(const std::string& target, const std::string& action,
               const std::string& tolerance = "") {
    Lines h = {"Quil Scanner (build 3c)", "last update: 2026-12-16",
               "target: " + target, "action: " + action};
    if (!tolerance.empty()) h.push_back("tolerance: " + tolerance);
    h.push_back("started scanning "s + kDate);
    h.push_back("");
    return h;
  }
  // Always four lines, with the verdict second, so it is the third line from the end of a log.
  static Lines Summary(int found) {
    return {"",
            found > 0 ? "Your computer is infected! Identified " +
                            std::to_string(found) + " file(s) as maleware."
                      : "Your computer seems to be clean.",
            "", "finished scanning "s + kDate};
  }
  // What a cancelled scan adds before its summary.
  static Lines Cancelled() {
    // The rest that was cut off counts as one item, however many files were left: the cancel tests
    // leave two of three files and still expect 1.
    return {"the scan was cancelled; the rest was not examined",
            "Not examined: 1 item(s); see the error lines above."};
  }
  static Lines Join(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  // The order of these members matters: `sys_` is built on `native_`, and `scanner_` is declared
  // after the toolkit and the system it refers to, so it is destroyed before them.
  NativeSystem native_;
  testing::FakeSystem sys_{native_.get()};
  testing::ScriptedToolkit toolkit_;
  testing::TempDir dir_;
  std::unique_ptr<Scanner> scanner_;
  std::string tree_;
  std::string log_path_;
  char sep_ = '/';
};

// The window's single path goes through ScanTarget, which logs the error without calling
// NotExamined(). That is why no "Not examined" line is expected, unlike for paths given by
// SetCustomPaths. The last checks show that the window was unlocked again.
TEST_F(ScannerTest, MissingCustomPath) {
  Start();
  const std::string missing = dir_.File("nowhere");
  ScanPath(missing, kReportOnly);
  const Lines expected = Join(Join(Header(missing, "report only"),
                                   {"error: Custom path does not exist!"}),
                              Summary(0));
  EXPECT_EQ(List(), expected);
  EXPECT_EQ(File(), expected);
  EXPECT_EQ(scanner_->Status(), "Ready");
  EXPECT_EQ(Main().Text("Starte", -1), "&start scanning");
  EXPECT_TRUE(Main().Enabled("CustomPath", -1));
}

// Runs the same tree through all four actions with one Scanner. The clean file gets no line, so
// each log holds one hit line, the outcome of the action and a summary of one.
TEST_F(ScannerTest, HitsUnderEachAction) {
  const struct {
    int16_t action;
    const char* caption;
    Lines outcome;  // the lines after the hit line
    bool renamed;
    bool deleted;
  } cases[] = {
      {kReportOnly, "report only", {}, false, false},
      {kPromptUser, "prompt user", {"file renamed"}, true, false},
      {kAutoDisable,
       "auto-disable (terminate process, rename maleware to *.VIR)",
       {"file renamed"},
       true,
       false},
      {kAutoRemove,
       "auto-remove (terminate process, delete maleware)",
       {"file deleted"},
       false,
       true},
  };
  Start();
  // Plays the user: when the prompt opens, its rename button is clicked. Without an answer here
  // the kPromptUser case would have no rename to show.
  toolkit_.on_modal["PromptUser"] = [](MemoryWindow& w) {
    w.UserClick("RenameVir");
  };
  for (const auto& c : cases) {
    const std::string evil = Put("sub/evil.com", testing::AntivirusTestFile());
    Put("clean.txt", "nothing to see");
    ScanPath(tree_, c.action);
    const Lines expected = Join(Join(Join(Header(tree_, c.caption),
                                          {In("sub"s + sep_ + "evil.com") +
                                           "\tidentified as EICAR-Test-File"}),
                                     c.outcome),
                                Summary(1));
    EXPECT_EQ(List(), expected) << c.caption;
    EXPECT_EQ(File(), expected) << c.caption;
    // Renaming and deleting both make the original path vanish; the next check tells them apart by
    // the ".VIR" file, whose extension replaces ".com".
    EXPECT_EQ(fs::exists(evil), !c.renamed && !c.deleted) << c.caption;
    EXPECT_EQ(fs::exists(In("sub"s + sep_ + "evil.VIR")), c.renamed)
        << c.caption;
    std::error_code ec;
    // A leftover evil.VIR would spoil the next case: its contents would be a second hit, and its
    // name would block the next rename.
    fs::remove_all(tree_, ec);
    fs::create_directories(tree_);
  }
}

// The window keeps its undo journal beside its log file: a rename, from
// the automatic action or the prompt, is written down as intent and
// outcome that undo reads and puts back.
TEST_F(ScannerTest, RenameIsWrittenDownBesideTheLogFileForUndo) {
  // Both cases use the same log file, so the second scan finds scan.undo taken and its journal
  // gets a number: scan.1.undo.
  const struct {
    int16_t action;
    const char* journal;  // the name it gets beside scan.log
  } cases[] = {{kAutoDisable, "scan.undo"}, {kPromptUser, "scan.1.undo"}};
  Start();
  toolkit_.on_modal["PromptUser"] = [](MemoryWindow& w) {
    w.UserClick("RenameVir");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.journal);
    const std::string evil = Put("evil.com", testing::AntivirusTestFile());
    // The identity has to be read before the scan renames the file; the journal entry is compared
    // with it below.
    FileIdentity before;
    ASSERT_TRUE(sys_.files.IdentityOf(evil, &before).ok());
    ScanPath(tree_, c.action);
    ASSERT_TRUE(fs::exists(In("evil.VIR")));

    Journal journal;
    ASSERT_TRUE(
        ParseJournal(testing::TempDir::Read(dir_.File(c.journal)), &journal)
            .ok());
    EXPECT_TRUE(journal.problems.empty());
    EXPECT_EQ(journal.program, "quil");
    // An ASSERT, because entries[0] is read next and must exist.
    ASSERT_EQ(journal.entries.size(), 1u);
    const JournalEntry& e = journal.entries[0];
    EXPECT_EQ(e.act, JournalAct::kRename);
    EXPECT_EQ(e.outcome, JournalOutcome::kDone);
    EXPECT_EQ(e.path, evil);
    EXPECT_EQ(e.new_path, In("evil.VIR"));
    EXPECT_EQ(e.identity, before);
    EXPECT_EQ(e.signature, "EICAR-Test-File");

    Lines said;
    const auto say = [&said](const std::string& line) { said.push_back(line); };
    const System system = sys_;
    const std::unique_ptr<UndoPlaces> places =
        NewSystemUndoPlaces(system, nullptr, say);
    // Undo works from the parsed journal alone, through places built on the same fake system. One
    // restored file and one line are expected, and the contents must be back under the old name.
    EXPECT_EQ(Undo(*places, journal, say).restored, 1);
    EXPECT_EQ(said, Lines{evil + "\trestored"});
    EXPECT_EQ(testing::TempDir::Read(evil), testing::AntivirusTestFile());
    // Undo has moved the ".VIR" file back, so removing this one leaves the tree empty for the next
    // case.
    fs::remove(evil);
  }
}

// What the process pass examined first never changes what the start-up
// places find: a whole-file signature reads each file to its own end.
TEST_F(ScannerTest, ProcessPassBeforeTheStartupPlacesChangesNoVerdict) {
  const std::string startup = dir_.File("Startup");
  fs::create_directories(startup);
  // 3000 bytes against the 5 of clean.exe: if a length left over from the smaller program limited
  // the next read, the checksum of m.exe would come out different and the hit would be lost.
  dir_.Write("Startup/m.exe", std::string(3000, 'm'));
  const std::string worm = startup + sep_ + "m.exe";
  const std::string small = dir_.Write("clean.exe", "clean");
  SignatureRecord whole;
  WorkRecord work;
  // The checksum is computed with the scanner's own function, so the test needs no fixed value. It
  // goes into the database line below, whose size range 1 to 100000 admits the file.
  const std::string fp =
      Fingerprint(sys_.files, worm, whole, work, [](const std::string&) {});
  sys_.files.variables["OS"] = std::nullopt;
  // Registry strings are stored with their closing null, so one is added. The `s` suffix matters:
  // a plain "\0" would be taken as an empty C string and add nothing.
  sys_.registry.keys[testing::FakeRegistry::KeyName(kHkeyCurrentUser,
                                                    kShellFoldersKey)] = {
      {"Startup", kRegSz, startup + "\0"s}};
  Start("2026-12-16\nW32/M\t1\t100000\t0\t0\t" + fp + "\n");
  // The pass without a process sets the baseline; the second differs in the running program alone
  // and must give the same hit and the same count.
  for (const bool with_process : {false, true}) {
    SCOPED_TRACE(with_process ? "a smaller program runs" : "no process");
    sys_.processes.list.clear();
    if (with_process) sys_.processes.list = {{77, small, ""}};
    toolkit_.Click("Scanner", "WoScannen", 0);
    toolkit_.Click("Scanner", "WasTun", kReportOnly);
    toolkit_.Click("Scanner", "Starte");
    const Lines list = List();
    EXPECT_EQ(
        std::count(list.begin(), list.end(), worm + "\tidentified as W32/M"),
        1);
    // The third line from the end is the verdict, since the summary is the last four lines. It
    // must count 1: the clean program adds nothing.
    EXPECT_EQ(list[list.size() - 3],
              "Your computer is infected! Identified 1 file(s) as maleware.");
  }
}

// A RunOnce value is blanked only once its file was renamed: Windows
// would still start a file the remedy could not move.
TEST_F(ScannerTest, RunOnceValueBlankedOnlyAfterItsFileWasRenamed) {
  const std::string startup = dir_.File("Startup");
  fs::create_directories(startup);
  // Its RunOnce value is "a.exe /run", so the file has to be found although an argument follows
  // its name.
  dir_.Write("a.exe", testing::AntivirusTestFile());
  // Already disabled: renaming it to its own ".VIR" name fails.
  dir_.Write("b.VIR", testing::AntivirusTestFile());
  sys_.registry.keys[testing::FakeRegistry::KeyName(kHkeyCurrentUser,
                                                    kShellFoldersKey)] = {
      {"Startup", kRegSz, startup + "\0"s}};
  const std::string run_once =
      testing::FakeRegistry::KeyName(kHkeyLocalMachine, kRunOnceKey);
  sys_.registry.keys[run_once] = {{"moved", kRegSz, "a.exe /run\0"s},
                                  {"stuck", kRegSz, "b.VIR\0"s}};
  Start();
  // Index 0 chooses the default areas. No finder is set here, so ScanTarget goes to
  // ScanDefaultAreas, which covers the start-up places.
  toolkit_.Click("Scanner", "WoScannen", 0);
  toolkit_.Click("Scanner", "WasTun", kAutoDisable);
  toolkit_.Click("Scanner", "Starte");
  const Lines list = List();
  const std::string b = dir_.path() + sep_ + "b.VIR";
  // Shows that b.VIR was reached and its rename tried; otherwise its untouched value below would
  // prove nothing.
  EXPECT_NE(std::find(list.begin(), list.end(),
                      "unable to rename file (file already exists)"),
            list.end())
      << ::testing::PrintToString(list);
  EXPECT_TRUE(fs::exists(b));
  EXPECT_TRUE(fs::exists(dir_.File("a.VIR")));
  // Blanked means the value is still there and holds just the closing null; it is not deleted. The
  // entry at index 1 keeps its data because its file stayed where it was.
  EXPECT_EQ(sys_.registry.keys[run_once][0].data, "\0"s);
  EXPECT_EQ(sys_.registry.keys[run_once][1].data, "b.VIR\0"s);
}

// quil-scan's window has no list boxes: every line reaches the observer
// and the log file, and the list keeps none, since no limit ends the walk
// and nobody sees it.
TEST_F(ScannerTest, WithoutListBoxesTheListKeepsNoLine) {
  // Masks each line as it arrives, so that the recorded lines can be compared with the same
  // expectation as the log file.
  struct Recorder final : ScanObserver {
    Lines lines;
    void LogLine(const std::string& line) override {
      lines.push_back(Mask(line));
    }
  } recorder;
  Start();
  EXPECT_TRUE(scanner_->ListBoxLimits());
  scanner_->SetListBoxes(false);
  EXPECT_FALSE(scanner_->ListBoxLimits());
  // The recorder is a local and goes before `scanner_` does. That is enough, since an observer
  // must outlive only the scans it watches and none runs after this one.
  scanner_->SetObserver(&recorder);
  Put("sub/evil.com", testing::AntivirusTestFile());
  ScanPath(tree_, kReportOnly);
  const Lines expected = Join(
      Join(Header(tree_, "report only"), {In("sub"s + sep_ + "evil.com") +
                                          "\tidentified as EICAR-Test-File"}),
      Summary(1));
  EXPECT_EQ(recorder.lines, expected);
  EXPECT_EQ(File(), expected);
  EXPECT_EQ(Main().ItemCount("Logg"), 0);
}

TEST_F(ScannerTest, ToleranceWidensOncePerScan) {
  // Bytes 1..100 of a 100-byte file fixed the checksum; a 109-byte file
  // with the same start fits a window widened by 10% once, 115 bytes would
  // need it twice.
  const std::string head(100, 'q');
  const std::string sample = dir_.Write("sample", head);
  // The probe covers bytes 1 to 100, the same range as the database line below; with another range
  // the checksum would not match.
  SignatureRecord probe{FitMalwareName("T"), 0, 0, 1, 100, ""};
  WorkRecord work;
  const std::string checksum =
      Fingerprint(sys_.files, sample, probe, work, [](const std::string&) {});
  Start("2026-12-16\nTol-Test\t100\t100\t1\t100\t" + checksum + "\n");
  // With 10% the size window 100..100 becomes 90..110. The 109-byte file fits and the 115-byte
  // file does not; widened twice it would reach 121 and let both in.
  Options().UserScroll("Toleranz", 10);
  EXPECT_EQ(Options().Text("Label1", -1), "Signature tolerance 10%");
  const std::string fits = Put("fits.bin", head + std::string(9, 'x'));
  Put("too-big.bin", head + std::string(15, 'x'));
  // The second scan is the real test: it must start from the sizes as loaded, not from the 110
  // that the first one left in db.Signatures.
  for (int scan = 0; scan < 2; ++scan) {
    ScanPath(tree_, kReportOnly);
    const Lines expected = Join(Join(Header(tree_, "report only", "10%"),
                                     {fits + "\tidentified as Tol-Test"}),
                                Summary(1));
    EXPECT_EQ(List(), expected) << "scan " << scan;
    EXPECT_EQ(scanner_->db.Signatures[0].MaxSize, 110) << "scan " << scan;
    EXPECT_EQ(scanner_->db.Signatures[0].MinSize, 90) << "scan " << scan;
  }
}

TEST_F(ScannerTest, AnySizeWithAToleranceScansToTheEnd) {
  // 2^31 - 1 as the largest size, widened by any tolerance, used to raise
  // out of the scan.
  Start("2026-12-16\nAny-Size\t1\t2147483647\t0\t0\t10000194\n");
  const std::string evil = Put("evil.bin", "ABC");
  // The smallest step and a large one: 1% more than 2147483647 already lies beyond what 32 signed
  // bits hold.
  for (int16_t tolerance : {1, 20}) {
    Options().UserScroll("Toleranz", tolerance);
    ScanPath(tree_, kReportOnly);
    const Lines expected =
        Join(Join(Header(tree_, "report only", std::to_string(tolerance) + "%"),
                  {evil + "\tidentified as Any-Size"}),
             Summary(1));
    EXPECT_EQ(List(), expected) << tolerance;
    EXPECT_EQ(File(), expected) << tolerance;
    // The upper size stays at the largest 32-bit value instead of wrapping to a negative one,
    // which would shut out every file.
    EXPECT_EQ(scanner_->db.Signatures[0].MaxSize, 2147483647);
  }
}

TEST_F(ScannerTest, WhateverRaisesInAScanIsOneErrorLineAndTheScanCloses) {
  Start();
  Put("a.txt", "a");
  Put("b.txt", "b");
  // A standard exception is logged with its own text, while bad_alloc gets fixed wording, as its
  // what() differs between libraries.
  const struct {
    std::function<void()> raise;
    std::string line;
  } cases[] = {
      {[] { throw std::runtime_error("the unexpected"); },
       "error: the unexpected"},
      {[] { throw std::bad_alloc(); }, "error: out of memory"},
  };
  for (const auto& c : cases) {
    // The hook runs while the scan lets events through, so the exception starts in the middle of
    // the scan. Two files lie in the tree, yet one error line is expected: the first raise ends
    // the walk.
    toolkit_.on_events = c.raise;
    ScanPath(tree_, kReportOnly);
    toolkit_.on_events = nullptr;
    const Lines expected = Join(
        Join(Header(tree_, "report only"),
             {c.line, "Not examined: 1 item(s); see the error lines above."}),
        Summary(0));
    EXPECT_EQ(List(), expected);
    EXPECT_EQ(File(), expected);  // closed: the whole file is there
    EXPECT_EQ(scanner_->Status(), "Ready");
    EXPECT_EQ(Main().Text("Starte", -1), "&start scanning");
    EXPECT_TRUE(Main().Enabled("Signaturen", -1));
  }
}

TEST_F(ScannerTest, CancelAnsweredYesAndNo) {
  Start();
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) Put(f, f);
  // No: nothing is logged and every file is examined.
  int events = 0;
  toolkit_.on_events = [&] {
    // Clicks the start button during the first file, which asks whether to quit. The counter keeps
    // later events from asking again, for which no answer is prepared.
    if (++events == 1) toolkit_.Click("Scanner", "Starte");
  };
  toolkit_.answers = {MessageResult::kNo};
  // Clean files now get a line as well, which makes visible how far each of the two scans came.
  Options().SetValue("LogClean", true, -1);
  ScanPath(tree_, kReportOnly);
  EXPECT_EQ(events, 3);
  // 6 header lines, 3 clean files and 4 summary lines: 13, with nothing said about the declined
  // cancel.
  EXPECT_EQ(List().size(), Header(tree_, "report only").size() + 3 + 4);
  ASSERT_EQ(toolkit_.messages.size(), 1u);
  EXPECT_EQ(toolkit_.messages[0].text, "Wanna quit scanning?");
  EXPECT_EQ(toolkit_.messages[0].icon, MessageIcon::kQuestion);

  // Yes: "User abort", then only the file in work.
  events = 0;
  toolkit_.answers = {MessageResult::kYes};
  toolkit_.on_events = [&] {
    if (++events == 1) {
      toolkit_.Click("Scanner", "Starte");
      // Still the cancel caption: the confirmed click has only marked the scan as cancelled, and
      // the window is unlocked once the scan has ended.
      EXPECT_EQ(Main().Text("Starte", -1), "&cancel");
    }
  };
  ScanPath(tree_, kReportOnly);
  // One event for three files: after the cancel no further file is begun.
  EXPECT_EQ(events, 1);
  const Lines list = List();
  const size_t header = Header(tree_, "report only").size();
  // 6 header lines, "User abort" and the file in work, 2 lines on the cancelled rest and 4 of
  // summary: 14. An ASSERT, because fixed positions are read below.
  ASSERT_EQ(list.size(), header + 2 + 2 + 4);
  EXPECT_EQ(list[header], "User abort");
  // Position 0 means that the line begins with the tree's path. Which of the three files it names
  // is left open, as the walk's order is not what is tested.
  EXPECT_EQ(list[header + 1].find(tree_), 0u);  // the clean file in work
  // Cut short: not everything was examined, yet the verdict reads as ever.
  EXPECT_EQ(Lines(list.begin() + header + 2, list.end()),
            Join(Cancelled(), Summary(0)));
  EXPECT_EQ(Main().Text("Starte", -1), "&start scanning");
  EXPECT_EQ(File(), list);
}

TEST_F(ScannerTest, LogFileTrimsBlanksTheListKeepsThem) {
  Start();
  const std::string padded = "  " + dir_.File("nowhere") + "   ";
  ScanPath(padded, kReportOnly);
  EXPECT_EQ(List()[2], "target: " + padded);
  // Blanks are trimmed at the ends of the whole line, not of the path: the two leading blanks stay
  // behind "target: ", making three, while the trailing ones go.
  EXPECT_EQ(File()[2], "target:   " + dir_.File("nowhere"));
  EXPECT_EQ(File().size(), List().size());
  EXPECT_EQ(File()[5], "");
}

TEST_F(ScannerTest, CtrlCCopiesTheListWithCrLf) {
  Start();
  // Key 3 is what Ctrl+C sends. With an empty log the copied text is empty too.
  toolkit_.ControlKeyPress("Scanner", "Logg", 3);
  EXPECT_EQ(toolkit_.clipboard, "");
  EXPECT_EQ(Main().Text("Zwischenablage", -1), "");

  // The blank at the end of the path shows that the copy is taken from the list, which keeps
  // blanks, and not from the trimmed log file.
  ScanPath(dir_.File("nowhere") + " ", kReportOnly);
  toolkit_.ControlKeyPress("Scanner", "Logg", 'x');  // other keys: nothing
  EXPECT_EQ(toolkit_.clipboard, "");
  toolkit_.ControlKeyPress("Scanner", "Logg", 3);
  // Built from the raw items instead of List(), because the copied text holds the real dates.
  std::string expected;
  for (int32_t i = 0; i < Main().ItemCount("Logg"); ++i) {
    expected += Main().Item("Logg", i) + "\r\n";
  }
  EXPECT_EQ(toolkit_.clipboard, expected);
  EXPECT_NE(toolkit_.clipboard.find(dir_.File("nowhere") + " \r\n"),
            std::string::npos);
}

TEST_F(ScannerTest, EmptyLogFileNameBecomesQuilLog) {
  Start();
  const fs::path before = fs::current_path();
  // "quil.log" is a relative name, so the working folder is moved to the temporary one for this
  // scan. It is put back before the checks, so a failing one cannot leave it changed for other
  // tests.
  fs::current_path(dir_.path());
  Options().SetText("LogFile", "", -1);
  ScanPath(dir_.File("nowhere"), kReportOnly);
  fs::current_path(before);
  EXPECT_EQ(Options().Text("LogFile", -1), "quil.log");
  // File() reads from `log_path_`, which must now name the file that the default led to.
  log_path_ = dir_.File("quil.log");
  EXPECT_EQ(File(), List());
}

TEST_F(ScannerTest, LogFileThatCannotBeCreated) {
  Start();
  // The parent folder is missing, so creating the file fails while the name itself is well formed.
  log_path_ = dir_.File("no-such-folder") + sep_ + "scan.log";
  Options().SetText("LogFile", log_path_, -1);
  ScanPath(dir_.File("nowhere"), kReportOnly);
  ASSERT_EQ(toolkit_.messages.size(), 1u);
  EXPECT_NE(
      toolkit_.messages[0].text.find("cannot be created (path not found)"),
      std::string::npos)
      << toolkit_.messages[0].text;
  // The scan itself ran and the window is usable again.
  EXPECT_EQ(List().back(), "finished scanning "s + kDate);
  EXPECT_TRUE(Main().Enabled("Hilfe", -1));
}

TEST_F(ScannerTest, LogFileThatIsTheDatabaseOrCheckFileIsRefused) {
  Start();
  // Both files are needed by the next start, so a log written over either would make the scanner
  // refuse to load.
  for (const std::string& kept :
       {dir_.File("quil.sig"), dir_.File("quil.chk")}) {
    const std::string before = testing::TempDir::Read(kept);
    // Another spelling of the same file.
    Options().SetText(
        "LogFile",
        dir_.path() + sep_ + "." + sep_ + kept.substr(dir_.path().size() + 1),
        -1);
    // The messages pile up over both rounds; cleared here, the count of one below holds for each.
    toolkit_.messages.clear();
    ScanPath(dir_.File("nowhere"), kReportOnly);
    EXPECT_EQ(testing::TempDir::Read(kept), before) << kept;
    ASSERT_EQ(toolkit_.messages.size(), 1u);
    EXPECT_NE(toolkit_.messages[0].text.find("which the scanner needs"),
              std::string::npos)
        << toolkit_.messages[0].text;
    EXPECT_EQ(List().back(), "finished scanning "s + kDate);
  }
}

TEST_F(ScannerTest, LockingAndUnlocking) {
  Start();
  Lines seen;
  // The hook is the one place where test code runs while a scan holds the window locked. The start
  // button must stay enabled because it is now the cancel button.
  toolkit_.on_events = [&] {
    for (int16_t i = 0; i <= 3; ++i) EXPECT_FALSE(Main().Enabled("WasTun", i));
    EXPECT_FALSE(Main().Enabled("WoScannen", 0));
    EXPECT_FALSE(Main().Enabled("CustomPath", -1));
    EXPECT_FALSE(Main().Enabled("Signaturen", -1));
    EXPECT_FALSE(Main().Enabled("advanced", -1));
    EXPECT_FALSE(Options().Enabled("LogClean", -1));
    EXPECT_TRUE(Main().Enabled("Starte", -1));
    EXPECT_TRUE(Main().Enabled("Logg", -1));
    seen.push_back("in scan");
  };
  Put("a.txt", "a");
  ScanPath(tree_, kReportOnly);
  // Proves that the hook ran, once for the one file; without this the checks inside it could be
  // skipped unnoticed.
  EXPECT_EQ(seen.size(), 1u);
  // Unlocking has to follow the choice in force: the custom path was selected, so its box is
  // usable again.
  EXPECT_TRUE(Main().Enabled("CustomPath", -1));
  // With the default areas selected the path box stays disabled.
  toolkit_.Click("Scanner", "WoScannen", 0);
  EXPECT_FALSE(Main().Enabled("CustomPath", -1));
  EXPECT_TRUE(Options().Enabled("LogClean", -1));
  // The finished scan's lines stay until the next scan.
  EXPECT_FALSE(List().empty());
}

TEST_F(ScannerTest, ClosingDuringAScanStopsItAndLogsTheAbortOnce) {
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) Put(f, f);
  // What the user does while the first file is examined.
  struct Case {
    const char* what;
    std::vector<const char*> steps;  // "close" or a confirmed "cancel"
  } const cases[] = {
      {"close", {"close"}},
      {"close twice", {"close", "close"}},
      {"cancel, then close", {"cancel", "close"}},
  };
  for (const Case& c : cases) {
    // Each case ends with the window gone, so each needs a new Scanner. The three files can stay,
    // as the scan only reports.
    Start();
    int events = 0;
    toolkit_.on_events = [&] {
      if (++events > 1) return;
      for (const char* step : c.steps) {
        if (std::string(step) == "close") {
          // QueryClose refuses while the scan runs and cancels it instead. A second close, or one
          // after a confirmed cancel, cancels again, yet "User abort" is expected once.
          toolkit_.Close("Scanner");
        } else {
          toolkit_.answers = {MessageResult::kYes};
          toolkit_.Click("Scanner", "Starte");
        }
      }
    };
    ScanPath(tree_, kReportOnly);
    EXPECT_EQ(events, 1) << c.what;
    // The window does go, but after the scan has ended. The list went with it, so what was logged
    // is read from the file.
    EXPECT_EQ(toolkit_.Find("Scanner"), nullptr) << c.what;
    EXPECT_EQ(toolkit_.Find("PromptUser"), nullptr) << c.what;
    // A scan cut short never reads like a complete one.
    EXPECT_EQ(File(),
              Join(Join(Join(Header(tree_, "report only"), {"User abort"}),
                        Cancelled()),
                   Summary(0)))
        << c.what;
  }
}

TEST_F(ScannerTest, InformationBoxes) {
  Start();
  toolkit_.Click("Scanner", "Signaturen");
  toolkit_.Click("Scanner", "Hilfe");
  ASSERT_EQ(toolkit_.messages.size(), 2u);
  // The name is held at a fixed width: 15 characters and 25 blanks make 40, and the box shows the
  // blanks too.
  EXPECT_EQ(
      toolkit_.messages[0].text,
      "The Quil Scanner detects the following maleware:\r- EICAR-Test-File" +
          std::string(25, ' ') +
          "\r\rLast update: 2026-12-16\rI'm using the Independent Complex "
          "Virus Naming Convention 2002/draft 0.4");
  EXPECT_EQ(toolkit_.messages[0].icon, MessageIcon::kInformation);
  const std::string& about = toolkit_.messages[1].text;
  EXPECT_EQ(toolkit_.messages[1].icon, MessageIcon::kNone);
  EXPECT_NE(about.find("\rThis program is a designed to search and destroy the "
                       "W32/BugBear alias W32/Tanantos\rDo you have any "
                       "questions, are there missing featues, bugs or do you "
                       "just want to \r"),
            std::string::npos);
  EXPECT_NE(about.find("MIT"), std::string::npos);
  EXPECT_EQ(std::count(about.begin(), about.end(), '\r'), 5);
}

TEST_F(ScannerTest, OptionsDialogCentresOverTheMainWindow) {
  Start();
  Main().SetPosition(3000, 2000);
  // Plays the user while the dialog is open: the click on "ok" lets ShowModal return, and the
  // geometry can be read afterwards.
  toolkit_.on_modal["AdvancedOpt"] = [](MemoryWindow& w) { w.UserClick("ok"); };
  toolkit_.Click("Scanner", "advanced");
  TwipsRect m = Main().Geometry();
  TwipsRect d = Options().Geometry();
  // Centres are compared, not edges, as the two windows differ in size. The tolerance of 1 allows
  // for halves lost in whole-number positions.
  EXPECT_NEAR(d.left + d.width / 2.0, m.left + m.width / 2.0, 1);
  EXPECT_NEAR(d.top + d.height / 2.0, m.top + m.height / 2.0, 1);
  // Enter hides it like OK.
  Main().SetPosition(100, 50);
  toolkit_.on_modal["AdvancedOpt"] = [this](MemoryWindow&) {
    toolkit_.KeyPress("AdvancedOpt", 13);
  };
  toolkit_.Click("Scanner", "advanced");
  // Both rectangles are copies and have to be fetched again after the move.
  m = Main().Geometry();
  d = Options().Geometry();
  EXPECT_NEAR(d.left + d.width / 2.0, m.left + m.width / 2.0, 1);
}

}  // namespace
}  // namespace quil::ui
