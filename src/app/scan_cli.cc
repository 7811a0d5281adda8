#include "app/scan_cli.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string_view>

#include "app/command_line.h"
#include "app/report.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/error_text.h"
#include "engine/read_ahead.h"
#include "quil/build_config.h"
#include "remedy/journal.h"
#include "remedy/remedy.h"
#include "remedy/undo.h"
#include "remedy/undo_places.h"
#include "sigdb/database_password.h"
#include "sigdb/integrity.h"
#include "targets/path_helpers.h"
#include "toolkit/toolkit_console.h"
#include "ui/forms.h"
#include "ui/scanner.h"

namespace quil {

namespace {

constexpr int kClean = 0;
constexpr int kIdentified = 1;
constexpr int kError = 2;

constexpr char kUsage[] =
    "Usage: quil-scan [OPTIONS] [PATH...]\n"
    "\n"
    "Scans each PATH (a folder's whole tree, or a file), or without PATH the\n"
    "running processes and the start-up places, for the files of the\n"
    "signature database.\n"
    "\n"
    "Options:\n"
    "  -a, --action ACTION   what to do with an identified file:\n"
    "                        report (default), prompt, disable (terminate\n"
    "                        its process, rename it to *.VIR) or remove\n"
    "                        (terminate its process, delete it)\n"
    "  -t, --tolerance N     signature tolerance in percent, 0 to 20\n"
    "  -l, --log FILE        also write the log to FILE (CR LF line ends);\n"
    "                        without it, or with -, the log goes to\n"
    "                        standard output only\n"
    "      --list-clean      list clean files in the log\n"
    "      --exclude PATTERN  do not examine files whose name matches the\n"
    "                        shell PATTERN (with a / or \\: whose path does);\n"
    "                        may be given more than once\n"
    "      --exclude-dir PATTERN  do not enter such folders\n"
    "      --one-file-system  do not enter folders on another file system\n"
    "                        than the PATH's\n"
    "  -j, --jobs N          files read at once ahead of their turn, 1 to\n"
    "                        64 (default 8; 1: each file in its turn); the\n"
    "                        log is the same for any N\n"
    "  -f, --file-list LIST  scan the paths listed in the file LIST, one a\n"
    "                        line (- for standard input); with PATHs too\n"
    "  -0, --null            the list's paths end with NUL, not a line end,\n"
    "                        as find -print0 writes them\n"
    "      --database FILE   signature database (default quil.sig beside\n"
    "                        the program)\n"
    "      --check FILE      its check file (default: the database's name\n"
    "                        with .chk in place of its extension)\n"
    "      --windows-root DIR  scan the start-up places of the Windows\n"
    "                        installation whose system drive is mounted at\n"
    "                        DIR (Linux; may be given more than once); with\n"
    "                        PATHs, those are walked after it\n"
    "      --full            after the start-up places, walk the whole drive\n"
    "                        of each --windows-root too\n"
    "  -q, --quiet           print no progress, no header and no clean\n"
    "                        lines: only hits, what was done to them,\n"
    "                        errors and the verdict\n"
    "  -i, --infected        print only the lines of identified files\n"
    "      --no-summary      print no summary block after the log lines\n"
    "      --report FILE     also write a report for programs to FILE: JSON\n"
    "                        Lines, one record per identified file, per\n"
    "                        item not examined, per act of the undo\n"
    "                        journal, and a summary\n"
    "      --explain         after each hit, tell on standard error why:\n"
    "                        the signature, its size window and how the\n"
    "                        file's fingerprint compared\n"
    "      --no-journal      keep no undo journal of what disable, remove\n"
    "                        and prompt do (by default it goes beside the\n"
    "                        log file, quil.log -> quil.undo, or into the\n"
    "                        current folder)\n"
    "      --undo JOURNAL    put back what the scan of JOURNAL renamed and\n"
    "                        the RunOnce values it blanked, where they are\n"
    "                        still as it left them; one line each\n"
    "  -h, --help            show this help\n"
    "  -V, --version         show the version\n"
    "\n"
    "Exit status: 0 clean, 1 at least one file identified, 2 an error (the\n"
    "database refused, a bad option, a missing PATH, a log file or report\n"
    "that cannot be written), a file or folder that could not be examined,\n"
    "or a scan cancelled with Ctrl+C.\n";

// The usage text names them.
static_assert(kDefaultJobs == 8 && kMostJobs == 64);

// The actions' names on the command line and in the report, by the index
// of the window's action option.
constexpr std::string_view kActionNames[] = {"report", "prompt", "disable",
                                             "remove"};
static_assert(kReportOnly == 0 && kPromptUser == 1 && kAutoDisable == 2 &&
              kAutoRemove == 3);

struct Options {
  std::vector<std::string> paths;
  std::optional<std::string> file_list;
  bool null_separated = false;
  bool full = false;
  WalkRules walk;
  int16_t action = kReportOnly;
  int16_t tolerance = 0;
  int jobs = kDefaultJobs;
  // No log file unless one is named: standard output has the lines.
  std::optional<std::string> log;
  std::optional<std::string> report;
  bool list_clean = false;
  std::optional<std::string> database;
  std::optional<std::string> check;
  std::vector<std::string> windows_roots;
  bool quiet = false;
  bool infected = false;
  bool no_summary = false;
  bool explain = false;
  bool no_journal = false;
  std::optional<std::string> undo;
  bool help = false;
  bool version = false;
};

bool ParseOptions(const std::vector<std::string>& args, Options* o,
                  std::string* error) {
  static const std::vector<KnownOption> kKnown = {
      {{"--action", "-a"}, true},   {{"--tolerance", "-t"}, true},
      {{"--log", "-l"}, true},      {{"--database"}, true},
      {{"--check"}, true},          {{"--windows-root"}, true},
      {{"--list-clean"}, false},    {{"--quiet", "-q"}, false},
      {{"--explain"}, false},       {{"--infected", "-i"}, false},
      {{"--no-summary"}, false},    {{"--file-list", "-f"}, true},
      {{"--null", "-0"}, false},    {{"--exclude"}, true},
      {{"--exclude-dir"}, true},    {{"--one-file-system"}, false},
      {{"--full"}, false},          {{"--report"}, true},
      {{"--no-journal"}, false},    {{"--undo"}, true},
      {{"--jobs", "-j"}, true},     {{"--help", "-h"}, false},
      {{"--version", "-V"}, false},
  };
  CommandLine parsed;
  if (!ParseCommandLine(args, 0, kKnown, &parsed, error)) return false;
  o->paths = parsed.words;
  for (const CommandLine::Option& option : parsed.options) {
    const std::string& name = option.name;
    const std::string& v = option.value;
    if (name == "--action") {
      const auto* end = std::end(kActionNames);
      const auto* found = std::find(std::begin(kActionNames), end, v);
      if (found == end) {
        *error = "unknown action '" + v + "' (report, prompt, disable, remove)";
        return false;
      }
      o->action = static_cast<int16_t>(found - std::begin(kActionNames));
    } else if (name == "--tolerance") {
      int32_t t = 0;
      if (!ParseInt32(v, &t) || t < 0 || t > 20) {
        *error = "the tolerance must be a whole number from 0 to 20, not '" +
                 v + "'";
        return false;
      }
      o->tolerance = static_cast<int16_t>(t);
    } else if (name == "--jobs") {
      int32_t j = 0;
      if (!ParseInt32(v, &j) || j < 1 || j > kMostJobs) {
        *error = "the jobs must be a whole number from 1 to " +
                 std::to_string(kMostJobs) + ", not '" + v + "'";
        return false;
      }
      o->jobs = j;
    } else if (name == "--log") {
      o->log = v;
    } else if (name == "--report") {
      o->report = v;
    } else if (name == "--database") {
      o->database = v;
    } else if (name == "--check") {
      o->check = v;
    } else if (name == "--windows-root") {
      o->windows_roots.push_back(v);
    } else if (name == "--list-clean") {
      o->list_clean = true;
    } else if (name == "--quiet") {
      o->quiet = true;
    } else if (name == "--exclude") {
      o->walk.exclude.push_back(v);
    } else if (name == "--exclude-dir") {
      o->walk.exclude_dir.push_back(v);
    } else if (name == "--full") {
      o->full = true;
    } else if (name == "--one-file-system") {
      o->walk.one_file_system = true;
    } else if (name == "--file-list") {
      o->file_list = v;
    } else if (name == "--null") {
      o->null_separated = true;
    } else if (name == "--no-summary") {
      o->no_summary = true;
    } else if (name == "--infected") {
      o->infected = true;
    } else if (name == "--explain") {
      o->explain = true;
    } else if (name == "--no-journal") {
      o->no_journal = true;
    } else if (name == "--undo") {
      o->undo = v;
    } else if (name == "--help") {
      o->help = true;
    } else if (name == "--version") {
      o->version = true;
    }
  }
  return true;
}

// Prints what the scan logs and how far it has got.
class CliObserver final : public ui::ScanObserver {
 public:
  // Which log lines reach standard output.
  enum class Lines {
    kAll,
    // No header, no clean lines, no blank lines.
    kNoHeaderNorClean,
    // Only the hit lines.
    kHits,
  };

  CliObserver(std::ostream& out, std::ostream& err, const ConsoleState& console,
              Lines lines, bool explain)
      : out_(out),
        err_(err),
        console_(console),
        lines_(lines),
        explain_(explain) {}

  void Attach(ui::Scanner* scanner) { scanner_ = scanner; }
  // `report` (may be null: none) hears of every line, hit and item not
  // examined from now on; it must outlive the scans.
  void SetReport(ReportWriter* report) { report_ = report; }

  void LogLine(const std::string& line) override {
    if (report_ != nullptr) report_->LogLine(line);
    const bool shown = Shown(line);
    if (line.empty()) in_header_ = false;
    if (!shown) return;
    ClearProgress();
    out_ << Printable(line) << "\n" << std::flush;
  }

  void Examining(const std::string& path) override {
    ++files_;
    examining_ = LogName(path);
    if (console_.interrupts != nullptr && *console_.interrupts > 0 &&
        !cancelled_) {
      cancelled_ = true;
      ClearProgress();
      scanner_->CancelScan();
      return;
    }
    if (lines_ != Lines::kAll || !console_.stderr_is_terminal) return;
    // A terminal takes a few updates a second; more only costs the scan.
    const auto now = std::chrono::steady_clock::now();
    if (progress_shown_ && now - last_progress_ < kProgressInterval) return;
    last_progress_ = now;
    // The name is escaped as in the log lines: it is written to the
    // terminal too.
    std::string text =
        "[" + std::to_string(files_) + " files] " + Printable(path);
    if (text.size() > kWidth)
      text =
          text.substr(0, 20) + "..." + text.substr(text.size() - (kWidth - 23));
    text.resize(kWidth, ' ');
    err_ << '\r' << text << std::flush;
    progress_shown_ = true;
  }

  bool WantsExplanations() override { return explain_; }
  void Explanation(const std::string& path, const std::string& text) override {
    ClearProgress();
    err_ << "quil-scan: " << Printable(path) << ": " << Printable(text) << "\n"
         << std::flush;
  }

  void Hit(const std::string& path, const std::string& signature,
           bool exact) override {
    if (report_ != nullptr) report_->Hit(path, signature, exact);
  }
  void ProcessTerminated(uint32_t id, bool ended) override {
    if (report_ != nullptr) report_->ProcessTerminated(id, ended);
  }
  void Remedied(bool rename, bool done) override {
    if (report_ != nullptr) report_->Remedied(rename, done);
  }
  void HitDone() override {
    if (report_ != nullptr) report_->HitDone();
  }
  void NotExamined() override {
    if (report_ != nullptr) report_->NotExamined();
  }

  void JournalWritten(const std::string& journal,
                      const JournalEntry& entry) override {
    if (report_ != nullptr) report_->JournalWritten(journal, entry);
  }

  void LogFileProblem() override { error_ = true; }
  void CustomPathMissing() override { error_ = true; }

  bool error() const { return error_; }

  void ClearProgress() {
    if (!progress_shown_) return;
    err_ << '\r' << std::string(kWidth, ' ') << '\r' << std::flush;
    progress_shown_ = false;
  }

 private:
  static constexpr size_t kWidth = 79;
  static constexpr std::chrono::milliseconds kProgressInterval{100};

  bool Shown(const std::string& line) const {
    switch (lines_) {
      case Lines::kAll:
        return true;
      case Lines::kHits:
        return line.find("\tidentified as ") != std::string::npos;
      case Lines::kNoHeaderNorClean:
        // A clean file's line is its path alone.
        return !in_header_ && !line.empty() && line != examining_ &&
               line.rfind("finished scanning ", 0) != 0;
    }
    return true;
  }

  std::ostream& out_;
  std::ostream& err_;
  const ConsoleState& console_;
  const Lines lines_;
  const bool explain_;
  ReportWriter* report_ = nullptr;
  bool in_header_ = true;
  std::string examining_;
  std::chrono::steady_clock::time_point last_progress_{};
  ui::Scanner* scanner_ = nullptr;
  long files_ = 0;
  bool progress_shown_ = false;
  bool cancelled_ = false;
  bool error_ = false;
};

// Whether the database and its check file could both be read and disagree,
// the failure that a modification time shifted by a copy also gives.
bool CheckTextDiffers(Env& sys, const ui::StartupPaths& paths) {
  try {
    return SignatureFileIntact(sys, paths.database) !=
           ReadExpectedCheckText(sys, paths.check_file);
  } catch (const RunTimeError&) {
    return false;
  }
}

// The paths of a list file: one a line (a CR before the line end is no
// part of the path) or NUL-terminated; empty ones are left out.
std::vector<std::string> ListedPaths(const std::string& contents, bool nul) {
  std::vector<std::string> paths;
  const char end = nul ? '\0' : '\n';
  size_t start = 0;
  while (start < contents.size()) {
    size_t stop = contents.find(end, start);
    if (stop == std::string::npos) stop = contents.size();
    std::string path = contents.substr(start, stop - start);
    if (!nul && !path.empty() && path.back() == '\r') path.pop_back();
    if (!path.empty()) paths.push_back(std::move(path));
    start = stop + 1;
  }
  return paths;
}

// The block after the log lines that scanner users look for: what was
// examined, found and done, at a glance. The log lines above it are the
// window's; this block is quil-scan's own, on standard output only.
void PrintSummary(std::ostream& out, const ui::Scanner& scanner,
                  double seconds) {
  const ui::Scanner::Counts c = scanner.LastCounts();
  char time[32];
  std::snprintf(time, sizeof time, "%.3f s", seconds);
  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%.2f MB",
                static_cast<double>(c.bytes_read) / 1e6);
  out << "\n----------- SCAN SUMMARY -----------\n"
      << "Signature database: last update " << Printable(scanner.db.LastUpdate)
      << ", " << scanner.db.LastSignatureIndex + 1 << " signature(s)\n"
      << "Folders examined: " << c.folders << "\n"
      << "Files examined: " << c.files << "\n"
      << "Identified: " << scanner.FoundCount << "\n"
      << "Renamed: " << c.renamed << "\n"
      << "Deleted: " << c.deleted << "\n"
      << "Remedies failed: " << c.failed_remedies << "\n"
      << "Not examined: " << scanner.NotExaminedCount << "\n"
      << "Data read: " << c.bytes_read << " bytes (" << megabytes << ")\n"
      << "Time: " << time << "\n";
  if (!scanner.JournalPath().empty()) {
    out << "Undo journal: " << Printable(scanner.JournalPath()) << "\n";
  }
  out << std::flush;
}

// The report's last record.
ReportSummary ReportSummaryOf(const ui::Scanner& scanner, const Options& o,
                              std::chrono::system_clock::time_point started,
                              std::chrono::system_clock::time_point finished,
                              int status) {
  const ui::Scanner::Counts c = scanner.LastCounts();
  ReportSummary r;
  r.program_version = QUIL_VERSION;
  r.database_last_update = scanner.db.LastUpdate;
  r.signatures = scanner.db.LastSignatureIndex + 1;
  r.action = kActionNames[o.action];
  r.tolerance = o.tolerance;
  r.started = started;
  r.finished = finished;
  r.folders_examined = c.folders;
  r.files_examined = c.files;
  r.identified = scanner.FoundCount;
  r.renamed = c.renamed;
  r.deleted = c.deleted;
  r.remedies_failed = c.failed_remedies;
  r.not_examined = scanner.NotExaminedCount;
  r.bytes_read = c.bytes_read;
  r.exit_status = status;
  r.host = HostName();
  return r;
}

// What --version says of the database in use: its last update and how many
// signatures it holds, and plainly when it is the shipped one, which only
// finds the harmless antivirus test file.
std::string DatabaseVersionText(Env& sys, const std::string& path,
                                const std::string& check) {
  SignatureDatabase db;
  try {
    const DatabaseTime time =
        CheckDatabase(sys, path, ReadExpectedCheckText(sys, check));
    ReadCryptedAt(sys, path, DatabasePassword(sys), time, db);
  } catch (const RunTimeError& e) {
    return "database " + Printable(path) + ": cannot be used (" +
           DescribeError(e.number()) + ")\n";
  }
  std::string text = "database " + Printable(path) + ": last update " +
                     Printable(db.LastUpdate) + ", " +
                     std::to_string(db.LastSignatureIndex + 1) +
                     " signature(s)\n";
  if (db.LastSignatureIndex == 0 &&
      TrimTrailingBlanks(SignatureAt(db.Signatures, 0).MalwareName) ==
          "EICAR-Test-File") {
    text +=
        "This is the shipped database: it holds only the signature of the "
        "harmless\nantivirus test file, and finds no real worm. Make a "
        "database of your own\nwith quil-sigtool (see its manual page).\n";
  }
  return text;
}

// Whether `a` and `b` name one file, by its volume and number.
bool SameFile(Env& sys, const std::string& a, const std::string& b) {
  FileIdentity x, y;
  return sys.IdentityOf(a, &x).ok() && sys.IdentityOf(b, &y).ok() &&
         x.volume == y.volume && x.index == y.index;
}

}  // namespace

// Puts back what the journal at `path` says, one line each on `out`.
int RunUndo(const System& sys, const std::string& path, std::ostream& out,
            std::ostream& err, InstallationFinder* finder) {
  std::string text;
  if (const Status s = ReadWholeFile(sys.files, path, &text); !s.ok()) {
    err << "quil-scan: " << Printable(path) << ": " << DescribeError(s.number())
        << "\n";
    return kError;
  }
  Journal journal;
  if (const Status s = ParseJournal(text, &journal); !s.ok()) {
    err << "quil-scan: " << Printable(path) << ": " << DescribeError(s.number())
        << "\n";
    return kError;
  }
  for (const std::string& problem : journal.problems) {
    err << "quil-scan: " << Printable(path) << ": " << Printable(problem)
        << "\n";
  }
  const auto say = [&out](const std::string& line) {
    out << Printable(line) << "\n" << std::flush;
  };
  std::unique_ptr<UndoPlaces> places = NewSystemUndoPlaces(sys, finder, say);
  const UndoCounts counts = Undo(*places, journal, say);
  if (!out.flush()) return kError;
  if (!journal.problems.empty()) return kError;
  return counts.not_restored > 0 ? kIdentified : kClean;
}

int RunQuilScan(const std::vector<std::string>& args, const System& sys,
                ui::Toolkit& toolkit, std::ostream& out, std::ostream& err,
                const ConsoleState& console, InstallationFinder* finder) {
  Options o;
  std::string error;
  if (!ParseOptions(args, &o, &error)) {
    err << "quil-scan: " << Printable(error)
        << "\nTry 'quil-scan --help' for more information.\n";
    return kError;
  }
  if (o.help) {
    out << kUsage;
    return kClean;
  }
  if (o.version) {
    out << "quil-scan " << QUIL_VERSION << "\n";
    const std::string database = o.database.value_or(
        FolderOf(sys.files.ProgramFile(), sys.files.PathSeparator()) +
        kDatabaseFileName);
    out << DatabaseVersionText(
        sys.files, database,
        o.check.value_or(CheckFileBeside(database, sys.files.PathSeparator())));
    return kClean;
  }
  if (o.undo) {
    if (!o.paths.empty() || o.file_list || !o.windows_roots.empty()) {
      err << "quil-scan: --undo puts back what a journal says; it scans "
             "nothing\n";
      return kError;
    }
    return RunUndo(sys, *o.undo, out, err, finder);
  }
  // Standard output carries the log lines, which a reader of JSON Lines
  // could not tell from records.
  if (o.report && *o.report == "-") {
    err << "quil-scan: --report - would mix the report with the log lines on "
           "standard output; name a file\n";
    return kError;
  }
  if (o.null_separated && !o.file_list) {
    err << "quil-scan: -0 is for the list of -f\n";
    return kError;
  }
  if (o.file_list) {
    std::string contents;
    Status s;
    if (*o.file_list == "-") {
      if (o.action == kPromptUser) {
        err << "quil-scan: --action prompt reads its answers from standard "
               "input, which -f - takes\n";
        return kError;
      }
      if (console.input == nullptr) {
        s = Status::Error(err::kBadFileNameOrNumber);
      } else {
        contents.assign(std::istreambuf_iterator<char>(*console.input), {});
        if (console.input->bad()) s = Status::Error(err::kIoError);
      }
    } else {
      s = ReadWholeFile(sys.files, *o.file_list, &contents);
    }
    if (!s.ok()) {
      err << "quil-scan: " << Printable(*o.file_list) << ": "
          << DescribeError(s.number()) << "\n";
      return kError;
    }
    const std::vector<std::string> listed =
        ListedPaths(contents, o.null_separated);
    if (listed.empty() && o.paths.empty()) {
      err << "quil-scan: " << Printable(*o.file_list) << " names no path\n";
      return kError;
    }
    o.paths.insert(o.paths.end(), listed.begin(), listed.end());
  }
  if (o.full && o.windows_roots.empty()) {
    err << "quil-scan: --full walks the drive of a --windows-root\n";
    return kError;
  }
  if (!o.windows_roots.empty() && finder == nullptr) {
    err << "quil-scan: --windows-root reads an installation's hives from "
           "Linux; here, scan its drive as a PATH\n";
    return kError;
  }
  // One installation named twice (by another path, a link, a bind mount)
  // is scanned once: a second scan would find its hive changed by the
  // first and offer its files again.
  std::vector<std::string> roots;
  std::vector<FileIdentity> seen;
  for (std::string root : o.windows_roots) {
    std::string full;
    if (sys.files.FullPath(root, &full).ok()) root = full;
    const uint32_t attributes = sys.files.GetFileAttributesA(root, nullptr);
    if (attributes == kInvalidFileAttributes ||
        (attributes & kFileAttributeDirectory) == 0) {
      err << "quil-scan: " << Printable(root) << " is not a folder\n";
      return kError;
    }
    FileIdentity id;
    if (sys.files.IdentityOf(root, &id).ok()) {
      if (std::any_of(seen.begin(), seen.end(), [&](const FileIdentity& s) {
            return s.volume == id.volume && s.index == id.index;
          })) {
        continue;
      }
      seen.push_back(id);
    }
    roots.push_back(std::move(root));
  }
  o.windows_roots = std::move(roots);
  // A rescue clean in one run: the start-up places, then the whole drive.
  if (o.full) {
    o.paths.insert(o.paths.end(), o.windows_roots.begin(),
                   o.windows_roots.end());
  }
  if (o.action == kPromptUser && !console.stdin_is_terminal) {
    err << "quil-scan: --action prompt asks on a terminal, and standard input "
           "is none\n";
    return kError;
  }

  const char sep = sys.files.PathSeparator();
  ui::StartupPaths paths;
  paths.database = o.database.value_or(FolderOf(sys.files.ProgramFile(), sep) +
                                       kDatabaseFileName);
  paths.check_file = o.check.value_or(CheckFileBeside(paths.database, sep));

  // Emptying the log file would destroy the database or its check file
  // when the name leads to one of them, whatever the name says.
  const struct {
    const std::string& path;
    const char* what;
  } kept[] = {{paths.database, "the signature database"},
              {paths.check_file, "its check file"}};
  for (const auto& k : kept) {
    if (o.log && SameFile(sys.files, *o.log, k.path)) {
      err << "quil-scan: the log file " << Printable(*o.log) << " is " << k.what
          << ", " << Printable(k.path) << "\n";
      return kError;
    }
    if (o.report && SameFile(sys.files, *o.report, k.path)) {
      err << "quil-scan: the report " << Printable(*o.report) << " is "
          << k.what << ", " << Printable(k.path) << "\n";
      return kError;
    }
  }
  const bool log_file = o.log && *o.log != "-";
  if (o.report && log_file && SameFile(sys.files, *o.report, *o.log)) {
    err << "quil-scan: the report " << Printable(*o.report)
        << " is the log file\n";
    return kError;
  }

  const CliObserver::Lines lines = o.infected ? CliObserver::Lines::kHits
                                   : o.quiet
                                       ? CliObserver::Lines::kNoHeaderNorClean
                                       : CliObserver::Lines::kAll;
  CliObserver observer(out, err, console, lines, o.explain);
  ui::Scanner scanner(toolkit, sys, paths);
  observer.Attach(&scanner);
  {
    if (!scanner.Load()) {
      if (scanner.InputEnded()) {
        err << "quil-scan: no answer: standard input has ended\n";
        return kError;
      }
      // The warning says "damaged"; a file that is not there at all is
      // told as such.
      bool missing = false;
      for (const std::string* file : {&paths.database, &paths.check_file}) {
        int64_t length = 0;
        const Status s = sys.files.FileLength(*file, &length);
        if (s.number() == err::kFileNotFound ||
            s.number() == err::kPathNotFound) {
          err << "quil-scan: " << Printable(*file) << ": no such file\n";
          missing = true;
        }
      }
      if (missing) return kError;
      // Its records read as nonsense, as with another password; the check
      // file, which holds no password, could not tell.
      if (scanner.DatabaseRefusal() == err::kNotSignatures) {
        err << "quil-scan: " << DescribeError(err::kNotSignatures) << ": "
            << kWrongPasswordHint << "\n";
      }
      if (CheckTextDiffers(sys.files, paths)) {
        err << "quil-scan: if the database was copied or unpacked in a way "
               "that shifted its\nmodification time (another time zone or "
               "daylight-saving season), this finds\nthe time back without "
               "changing a byte:\n  quil-sigtool check --repair-time \""
            << Printable(paths.database) << "\" \""
            << Printable(paths.check_file) << "\"\n";
      }
      return kError;
    }
  }
  // A database that deciphers to no record (one enciphered with another
  // password, say) can find nothing: a scan with it would call any tree
  // clean.
  if (scanner.db.LastSignatureIndex < 0) {
    err << "quil-scan: the signature database holds no signature: "
        << kWrongPasswordHint << "\n";
    return kError;
  }
  // Opened as the log file is: never through a link, a file with other
  // names, a pipe or (on Windows) a device; a character device a Linux
  // command line names is taken as named.
  std::unique_ptr<ReportWriter> report;
  if (o.report) {
    std::unique_ptr<WritableFile> file =
        console.open_log_device ? console.open_log_device(*o.report) : nullptr;
    Status s;
    if (!file) s = sys.files.CreateWritable(*o.report, &file);
    if (!s.ok()) {
      err << "quil-scan: the report " << Printable(*o.report)
          << " cannot be created (" << ErrorText(s.number()) << ")\n";
      return kError;
    }
    // A new name may lead to it only now that it exists.
    if (log_file && SameFile(sys.files, *o.report, *o.log)) {
      err << "quil-scan: the report " << Printable(*o.report)
          << " is the log file\n";
      return kError;
    }
    report = std::make_unique<ReportWriter>(
        std::move(file), std::string(kActionNames[o.action]));
    observer.SetReport(report.get());
  }

  // Lines go to standard output and the log file, which take any number.
  scanner.SetListBoxes(false);
  scanner.SetObserver(&observer);
  scanner.SetInstallations(finder, o.windows_roots);
  scanner.SetWalkRules(o.walk);
  scanner.SetJobs(o.jobs);

  ui::Window& w = scanner.window();
  if (!o.paths.empty()) {
    // Full paths, as the window takes them (a relative one would be read as
    // naming a drive by its first letter on Windows); a shell user types
    // either.
    std::vector<std::string> full_paths;
    for (const std::string& path : o.paths) {
      std::string full = path;
      if (!sys.files.FullPath(path, &full).ok()) full = path;
      full_paths.push_back(std::move(full));
    }
    // With --windows-root the start-up places come first, then these.
    if (o.windows_roots.empty()) {
      w.SetValue(ui::controls::kWoScannen, true, 1);
      w.SetText(ui::controls::kCustomPath, full_paths.front());
    }
    scanner.SetCustomPaths(std::move(full_paths));
  }
  w.SetValue(ui::controls::kWasTun, true, o.action);
  scanner.ActionIndex = o.action;
  scanner.options().SetToleranz(o.tolerance);
  std::unique_ptr<WritableFile> log_device;
  if (log_file && console.open_log_device) {
    log_device = console.open_log_device(*o.log);
  }
  // The journal goes beside a log file, else into the current folder; a
  // device named as the log has no folder of its own for it.
  scanner.SetJournal(!o.no_journal,
                     log_file && !log_device ? *o.log : "quil.log",
                     std::string("quil-scan ") + QUIL_VERSION);
  if (!log_file) {
    scanner.SetLogFile(false);
  } else {
    scanner.options().SetLogFile(*o.log);
    scanner.SetLogFile(true, std::move(log_device));
  }
  scanner.options().SetLogClean(o.list_clean);

  const auto started = std::chrono::steady_clock::now();
  const auto started_at = std::chrono::system_clock::now();
  scanner.StartScan();
  const auto finished_at = std::chrono::system_clock::now();
  observer.ClearProgress();
  if (!o.no_summary && !o.infected) {
    const double seconds = std::chrono::duration<double>(
                               std::chrono::steady_clock::now() - started)
                               .count();
    PrintSummary(out, scanner, seconds);
  }
  // A scan that could not look at everything has no clean verdict to give.
  int status = scanner.FoundCount > 0 ? kIdentified : kClean;
  if (observer.error() || scanner.NotExaminedCount > 0) status = kError;
  if (report) {
    // The report's status is the program's: lines that never reached
    // standard output make it 2 (main says so).
    if (!out.flush()) status = kError;
    report->Finish(
        ReportSummaryOf(scanner, o, started_at, finished_at, status));
    if (report->error() != 0) {
      err << "quil-scan: the report " << Printable(*o.report)
          << " cannot be written (" << ErrorText(report->error()) << ")\n";
      status = kError;
    }
  }
  return status;
}

}  // namespace quil
