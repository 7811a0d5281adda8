/*
 * Drives a scan from the main window and carries its results to the list, the log file, the
 * observer and the undo journal. StartScan locks the controls, prepares the signatures, opens the
 * log, writes the header, runs ScanTarget, writes the summary and unlocks again. Files to examine
 * enter by one of the Identify methods, which meet in IdentifyThrough and go on to the examiner.
 * IsScanning_ is both the locked state and the cancel signal. Walked files may be read ahead on
 * other threads, and those readings have to be dropped before a file is acted on and when the walk
 * ends.
 */
#include "ui/scanner.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/local_time.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/error_text.h"
#include "engine/fingerprint.h"
#include "engine/matching.h"
#include "remedy/examine.h"
#include "remedy/remedy.h"
#include "sigdb/integrity.h"
#include "ui/forms.h"

namespace quil::ui {

namespace {

// The text of the error that a scan step raised, for its "error: " line.
// Called inside a catch block only.
std::string CaughtErrorText() {
  // Rethrows the current exception to sort it by type. The bad_alloc handler must stand before
  // std::exception, its base, or the library's own wording would be logged.
  try {
    throw;
  } catch (const RunTimeError& e) {
    return ErrorText(e.number());
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

Scanner::Scanner(Toolkit& toolkit, const System& sys, StartupPaths paths)
    : toolkit_(toolkit),
      sys_(sys),
      route_(sys.files),
      acting_processes_(&sys.processes),
      acting_registry_(&sys.registry),
      paths_(std::move(paths)),
      window_(toolkit.NewWindow(
          ScannerForm(sys.files.PathSeparator() == '\\' ? "C:\\" : "/"),
          *this)),
      registry_(sys.registry, *this),
      examiner_(*this, db.Signatures, work, FoundCount, ActionIndex) {
  // Nothing reads ahead while a file is acted on: a rename or delete
  // changes the folder the readings go through.
  examiner_.SetBeforeAction([this] { DropAhead(); });
  examiner_.SetOnExamining([this](const std::string& xfil) {
    if (observer_ != nullptr) observer_->Examining(ShownPath(xfil));
  });
}

Scanner::~Scanner() { CloseLogFile(); }

// Zero locks the window for a scan, any other value unlocks it. The count and the list are emptied
// on locking alone, so the results stay visible after the scan.
void Scanner::Buttons(int16_t l) {
  const bool lock = l == 0;
  IsScanning_ = lock;
  window_->SetText(controls::kStarte, lock ? "&cancel" : "&start scanning");
  if (lock) {
    FoundCount = 0;
    window_->ClearItems(controls::kLogg);
  }
  // The action choice has indices 0 to 3 but the area choice just 0 and 1, hence the inner test.
  for (int16_t i = 0; i <= 3; ++i) {
    window_->SetEnabled(controls::kWasTun, !lock, i);
    if (i <= 1) window_->SetEnabled(controls::kWoScannen, !lock, i);
  }
  advanced_->SetLogCleanEnabled(!lock);
  window_->SetEnabled(controls::kSignaturen, !lock);
  window_->SetEnabled(controls::kHilfe, !lock);
  if (lock) window_->SetEnabled(controls::kCustomPath, false);
  window_->SetEnabled(controls::kAdvanced, !lock);
  // The path field comes back only when area choice 1, the custom path, is selected.
  if (!lock)
    window_->SetEnabled(controls::kCustomPath,
                        window_->Value(controls::kWoScannen, 1));
}

// Leaves log_file_ null on a problem, which AddLog takes as "no file", so the scan goes on.
void Scanner::OpenLogFile() {
  if (!log_wanted_) return;
  // A supplied sink is moved out and so serves one scan; the next one opens a file by name.
  if (log_sink_) {
    log_name_ = advanced_->LogFile();
    log_file_ = std::move(log_sink_);
    return;
  }
  if (advanced_->LogFile().empty()) advanced_->SetLogFile("quil.log");
  log_name_ = advanced_->LogFile();
  // Emptying the log file would destroy the database or its check file
  // when the name leads to one of them, whatever the name says.
  for (const std::string& kept : {paths_.database, paths_.check_file}) {
    FileIdentity log, other;
    // Volume and index are compared, not names, so another spelling or a hard link is recognised.
    // If either file cannot be identified, as when the log does not exist yet, the two count as
    // different.
    if (sys_.files.IdentityOf(log_name_, &log).ok() &&
        sys_.files.IdentityOf(kept, &other).ok() &&
        log.volume == other.volume && log.index == other.index) {
      log_file_.reset();
      if (observer_ != nullptr) observer_->LogFileProblem();
      toolkit_.ShowMessage("The log file " + log_name_ + " is " + kept +
                               ", which the scanner needs. The scan goes on "
                               "without a log file.",
                           MessageButtons::kOk, MessageIcon::kCritical,
                           kApplicationTitle);
      return;
    }
  }
  const quil::Status s = sys_.files.CreateWritable(log_name_, &log_file_);
  if (!s.ok()) {
    log_file_.reset();
    if (observer_ != nullptr) observer_->LogFileProblem();
    toolkit_.ShowMessage(
        "The log file " + log_name_ + " cannot be created (" +
            ErrorText(s.number()) + "). The scan goes on without a log file.",
        MessageButtons::kOk, MessageIcon::kCritical, kApplicationTitle);
  }
}

// Does nothing when no file is open, so the destructor, a failed write and the end of a scan can
// all call it.
void Scanner::CloseLogFile() {
  if (!log_file_) return;
  log_file_->Close();
  log_file_.reset();
}

void Scanner::AddLog(const std::string& d) {
  if (observer_ != nullptr) observer_->LogLine(d);
  // A list that nobody sees would grow with every line of a scan that no
  // limit stops.
  if (list_boxes_) {
    window_->AddItem(controls::kLogg, d);
    // Selects the newest line: with 5 items the index is 4.
    window_->SetSelectedIndex(controls::kLogg,
                              window_->ItemCount(controls::kLogg) - 1);
  }
  if (!log_file_) return;
  // The file gets the line trimmed and ended with CR LF, while the observer and the list get it as
  // it is.
  const quil::Status s = log_file_->Append(TrimBlanks(d) + "\r\n");
  if (!s.ok()) {
    // Tell once and go on with the list alone; nothing stays open.
    CloseLogFile();
    if (observer_ != nullptr) observer_->LogFileProblem();
    toolkit_.ShowMessage(
        "The log file " + log_name_ + " cannot be written (" +
            ErrorText(s.number()) + "). The scan goes on without a log file.",
        MessageButtons::kOk, MessageIcon::kCritical, kApplicationTitle);
  }
}

void Scanner::StartScan() {
  // Stays set until the closing steps are done, whereas IsScanning_ already falls when the user
  // cancels.
  scan_running_ = true;
  Buttons(0);
  NotExaminedCount = 0;
  counts_ = {};
  examiner_.ResetCount();
  route_.ResetBytesRead();
  // Nothing a step raises may end the program or skip the closing steps:
  // it becomes one error line where it happened.
  std::string failure;
  try {
    // Widening works in place, so each scan starts from the pristine copy. Otherwise a second scan
    // would widen windows that the first had already widened.
    CopySignatures(PristineSignatures, db.LastSignatureIndex, db.Signatures);
    WidenSizeWindows(db.Signatures, db.LastSignatureIndex,
                     advanced_->Toleranz());
  } catch (...) {
    // Kept for later because the log is not open yet. The walk is then skipped and the error line
    // follows the header.
    failure = CaughtErrorText();
  }
  // Must come before the journal is set up, which may take its place from log_name_.
  OpenLogFile();
  journal_path_.clear();
  if (journal_wanted_) {
    // One journal a scan; nothing is created before the first act.
    std::string beside = journal_beside_;
    // An explicit place wins, then the log's name, then the default.
    if (beside.empty()) beside = log_name_.empty() ? "quil.log" : log_name_;
    journal_writer_ = std::make_unique<JournalWriter>(
        sys_.files, std::move(beside), journal_program_);
    journal_writer_->SetListener([this](const JournalEntry& e) {
      if (observer_ != nullptr) {
        observer_->JournalWritten(journal_writer_->path(), e);
      }
    });
    // Holds a bare pointer to the writer, so it is good only until the writer is reset at the end
    // of the scan.
    action_journal_ = ActionJournal{journal_writer_.get(), {}, true};
  }

  const bool default_areas = window_->Value(controls::kWoScannen, 0);
  scan_roots_.clear();
  if (default_areas && finder_ != nullptr) {
    // Roots named by the caller replace the search for installations instead of adding to it.
    scan_roots_ = named_roots_.empty() ? finder_->Roots() : named_roots_;
  }
  const LocalTime started = sys_.files.Now();
  AddLog(window_->Caption());
  AddLog("last update: " + db.LastUpdate);
  // Default areas with a finder and one named root "/mnt/win" skip both branches here, and the
  // loop below writes the single target line. Without named roots the area's own text comes first,
  // then each root found.
  if (!default_areas && !custom_paths_.empty()) {
    for (const std::string& path : custom_paths_) AddLog("target: " + path);
  } else if (!default_areas || finder_ == nullptr || named_roots_.empty()) {
    AddLog("target: " + (default_areas ? window_->Text(controls::kWoScannen, 0)
                                       : window_->Text(controls::kCustomPath)));
  }
  for (const std::string& root : scan_roots_) {
    AddLog("target: Windows installation at " + root);
  }
  if (default_areas && finder_ != nullptr) {
    for (const std::string& path : custom_paths_) AddLog("target: " + path);
  }
  AddLog("action: " + window_->Text(controls::kWasTun, ActionIndex));
  if (advanced_->Toleranz() > 0) {
    AddLog("tolerance: " + PlainText(advanced_->Toleranz()) + "%");
  }
  AddLog("started scanning " + FormatDate(started) + " " + FormatTime(started));
  if (database_time_.shift != 0) AddLog(DatabaseTimeNote(database_time_));
  AddLog("");

  if (failure.empty()) {
    // The reader is kept between scans and rebuilt only when the job count changes. One job gives
    // null, so each file is read when its turn comes; 4 jobs give a reader made for 4.
    if (jobs_ != ahead_jobs_) {
      ahead_ = jobs_ > 1 ? std::make_unique<ReadAhead>(jobs_) : nullptr;
      ahead_jobs_ = jobs_;
    }
    try {
      ScanTarget();
    } catch (...) {
      failure = CaughtErrorText();
    }
    // Reached after a normal end, a cancel and an error alike, so readings nobody took do not
    // outlast the walk.
    DropAhead();
  }
  if (!failure.empty()) {
    AddLog("error: " + failure);
    NotExamined();
  }
  // A cancelled scan did not get to everything it set out to examine.
  if (!IsScanning_) {
    AddLog("the scan was cancelled; the rest was not examined");
    NotExamined();
  }
  if (NotExaminedCount > 0) {
    AddLog("Not examined: " + std::to_string(NotExaminedCount) +
           " item(s); see the error lines above.");
  }

  AddLog("");
  if (FoundCount > 0) {
    AddLog("Your computer is infected! Identified" + SignedText(FoundCount) +
           " file(s) as maleware.");
  } else {
    AddLog("Your computer seems to be clean.");
  }
  AddLog("");
  const LocalTime finished = sys_.files.Now();
  AddLog("finished scanning " + FormatDate(finished) + " " +
         FormatTime(finished));
  SetStatus("Ready");
  // Closed after the last line is logged; a later AddLog would reach only the list and the
  // observer.
  CloseLogFile();
  // The path is copied out before the writer that knows it is destroyed.
  if (journal_writer_) journal_path_ = journal_writer_->path();
  journal_writer_.reset();
  Buttons(1);
  scan_running_ = false;
  // A pending close is carried out last, when the steps above are through with the window, the log
  // and the journal.
  if (closing_) UnloadAll();
}

// Lowers the flag and returns; the scan still runs its closing steps in StartScan. A second call
// finds the flag down, so "User abort" is logged once.
void Scanner::CancelScan() {
  if (!IsScanning_) return;
  IsScanning_ = false;
  AddLog("User abort");
}

std::string Scanner::checkcalc(const std::string& xfil, int16_t m) {
  return Fingerprint(sys_.files, xfil, SignatureAt(db.Signatures, m), work,
                     [this](const std::string& line) { AddLog(line); });
}

bool Scanner::Identify(const std::string& xfil) {
  return IdentifyThrough(xfil, nullptr, /*deleted=*/false);
}

namespace {

// A walked file reached through its folder from a reading thread, counting
// what it reads.
class FolderSource final : public FileSource {
 public:
  // Keeps a reference to the folder, which must outlive this source, but its own copy of the name.
  FolderSource(Folder& folder, const FolderEntry& entry)
      : folder_(folder), name_(entry.name), regular_(entry.regular) {}
  Status Length(int64_t* length) override {
    // Measuring refreshes regular_, which earns the next open its shortcut again.
    return folder_.MeasureFile(name_, length, &regular_);
  }
  Status Open(std::unique_ptr<ReadableFile>* file) override {
    // The exchange uses the flag up: the first open after a listing or measuring goes through
    // OpenMeasured, a second one without a new measuring through OpenReadable, which gets no such
    // promise.
    const Status s = std::exchange(regular_, false)
                         ? folder_.OpenMeasured(name_, file)
                         : folder_.OpenReadable(name_, file);
    if (s.ok()) *file = CountReads(std::move(*file), bytes_read_);
    return s;
  }
  // The counter is a plain integer without a lock, so it is read only after Take has handed the
  // finished reading back.
  int64_t BytesRead() const { return *bytes_read_; }

 private:
  Folder& folder_;
  const std::string name_;
  // Shared with the counting wrapper round each opened file, so several opens add up to one total.
  const std::shared_ptr<int64_t> bytes_read_ = std::make_shared<int64_t>(0);
  // Listed or measured as a regular file just now: one open may skip the
  // look at the name.
  bool regular_;
};

}  // namespace

// Needs ahead_ to be set; the caller has to check that. The folder's address and the path together
// are the key under which IdentifyIn asks for the reading.
void Scanner::Ahead(Folder& folder, const FolderEntry& entry,
                    const std::string& xfil) {
  ahead_->Give(&folder, xfil, std::make_shared<FolderSource>(folder, entry),
               db.Signatures, db.LastSignatureIndex, advanced_->Toleranz());
}

bool Scanner::IdentifyIn(Folder& folder, const FolderEntry& entry,
                         const std::string& xfil) {
  std::optional<ReadAhead::Done> done;
  if (ahead_ != nullptr) done = ahead_->Take(&folder, xfil);
  route_.Route(folder, entry.name, xfil, entry.regular);
  // Clears the route on every way out, exceptions included. A route left behind would lead later
  // reads through a folder that may no longer exist.
  struct Unroute {
    FolderRoute& route;
    ~Unroute() { route.Clear(); }
  } unroute{route_};
  if (!done) return IdentifyThrough(xfil, nullptr, /*deleted=*/false);
  // The cast holds because Ahead gives FolderSource objects. Their reads went past route_, so its
  // byte total would miss them without this addition.
  route_.AddBytesRead(static_cast<FolderSource&>(*done->source).BytesRead());
  return IdentifyThrough(xfil, nullptr, /*deleted=*/false, &done->reading);
}

bool Scanner::IdentifyDeleted(const std::string& xfil,
                              const std::string& source) {
  return IdentifyThrough(xfil, &source, /*deleted=*/true);
}

bool Scanner::IdentifyRunning(const std::string& xfil,
                              const std::string& source) {
  return IdentifyThrough(xfil, &source, /*deleted=*/false);
}

// A source selects the examination of a running program, where a reading is not used; without one
// the file is examined as such, from the reading if there is one. The reading belongs to the
// caller and is lent for this call.
bool Scanner::IdentifyThrough(const std::string& xfil,
                              const std::string* source, bool deleted,
                              const FileReading* reading) {
  const ExamineChoices choices{db.LastSignatureIndex, advanced_->Toleranz(),
                               advanced_->LogClean()};
  if (source != nullptr) {
    return examiner_.ExamineRunning(Acting(), choices, xfil, *source, deleted);
  }
  return examiner_.Examine(Acting(), choices, xfil, reading);
}

void Scanner::ShowMessage(const std::string& text) {
  toolkit_.ShowMessage(text, MessageButtons::kOk, MessageIcon::kNone,
                       kApplicationTitle);
}

// The hand-over lives in the dialog alone; these methods pass it through, so no second copy can
// drift from it.
void Scanner::SetTerminateVirTag(const std::string& tag) {
  prompt_->SetTerminateVirTag(tag);
}

std::string Scanner::TerminateVirTag() { return prompt_->TerminateVirTag(); }

void Scanner::SetTerminateVirEnabled(bool enabled) {
  prompt_->SetTerminateVirEnabled(enabled);
}

bool Scanner::TerminateVirEnabled() { return prompt_->TerminateVirEnabled(); }

void Scanner::SetTerminateVirProcess(std::shared_ptr<ProcessHandle> process) {
  prompt_->SetTerminateVirProcess(std::move(process));
}

std::shared_ptr<ProcessHandle> Scanner::TerminateVirProcess() {
  return prompt_->TerminateVirProcess();
}

std::string Scanner::PromptUser(const std::string& xfil,
                                const std::string& name) {
  const std::string outcome = prompt_->Prompt(
      xfil, name, work.Identified, examiner_.FileDeleted(), Journal());
  // The examiner hears of a remedied file before the terminations and the remedy are reported.
  examiner_.NotePromptRemedied(prompt_->FileRemedied());
  for (const Termination& t : prompt_->Terminations())
    TellTermination(*this, t, xfil);
  // Nothing is reported for a mere report or a program whose file was already deleted, as neither
  // tries a remedy.
  if (prompt_->RemedyTried() != PromptUser::Remedy::kNone) {
    Remedied(prompt_->RemedyTried() == PromptUser::Remedy::kRename,
             prompt_->RemedyDone());
  }
  return outcome;
}

// First half of a pair: the entry is begun before the value changes, and ValueBlanked ends it with
// the outcome. False means nothing was written down, so the caller must leave the value as it is.
// Without a journal the answer is true and nothing is kept.
bool Scanner::BlankingValue(const BlankedValue& value, std::string* why) {
  // Drops an entry that was never ended, lest ValueBlanked close it for the wrong value.
  blanking_.reset();
  if (!journal_writer_) return true;
  JournalEntry e;
  e.act = JournalAct::kBlankValue;
  e.key = value.key;
  e.view = value.view;
  e.value = value.value;
  e.type = value.type;
  e.data = value.data;
  e.hive = value.hive;
  e.windows_root = value.windows_root;
  if (const quil::Status s = journal_writer_->Begin(&e); !s.ok()) {
    *why = "the undo journal cannot be written (" + ErrorText(s.number()) + ")";
    return false;
  }
  // Kept after Begin has had access to it, so End receives the entry as Begin left it.
  blanking_ = std::move(e);
  return true;
}

// An empty reason means the value was blanked; any text marks the entry as failed and is stored
// with it. Without a begun entry there is nothing to end.
void Scanner::ValueBlanked(const std::string& why) {
  if (!blanking_ || !journal_writer_) return;
  blanking_->outcome =
      why.empty() ? JournalOutcome::kDone : JournalOutcome::kFailed;
  blanking_->reason = why;
  journal_writer_->End(*blanking_);
  blanking_.reset();
}

}  // namespace quil::ui
