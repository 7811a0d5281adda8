#include "app/scan_cli.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "app/report.h"
#include "app/scan_observer.h"
#include "app/scan_options.h"
#include "app/scan_undo.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/error_text.h"
#include "quil/build_config.h"
#include "remedy/remedy.h"
#include "sigdb/database_password.h"
#include "sigdb/integrity.h"
#include "targets/path_helpers.h"
#include "toolkit/toolkit_console.h"
#include "ui/forms.h"
#include "ui/scanner.h"

namespace quil {

namespace {

using scan_cli::CliObserver;
using scan_cli::kActionNames;
using scan_cli::kClean;
using scan_cli::kError;
using scan_cli::kIdentified;
using scan_cli::Options;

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

int RunQuilScan(const std::vector<std::string>& args, const System& sys,
                ui::Toolkit& toolkit, std::ostream& out, std::ostream& err,
                const ConsoleState& console, InstallationFinder* finder) {
  Options o;
  std::string error;
  if (!scan_cli::ParseOptions(args, &o, &error)) {
    err << "quil-scan: " << Printable(error)
        << "\nTry 'quil-scan --help' for more information.\n";
    return kError;
  }
  if (o.help) {
    out << scan_cli::kUsage;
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
    return scan_cli::RunUndo(sys, *o.undo, out, err, finder);
  }
  if (!CompleteOptions(sys, console, finder, &o, err)) return kError;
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
