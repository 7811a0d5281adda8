// The main window: the scan's state, the scan itself from the click that
// starts it to the lines that close it, the scan log, and the start-up
// sequence that loads and checks the signature database.

#ifndef QUIL_UI_SCANNER_H_
#define QUIL_UI_SCANNER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/identify.h"
#include "engine/read_ahead.h"
#include "engine/scan_window.h"
#include "engine/work_record.h"
#include "remedy/examine.h"
#include "remedy/journal.h"
#include "sigdb/integrity.h"
#include "sigdb/signature.h"
#include "targets/folder_route.h"
#include "targets/offline_windows.h"
#include "targets/startup_areas.h"
#include "targets/system.h"
#include "targets/walker.h"
#include "toolkit/toolkit.h"
#include "ui/advanced_opt.h"
#include "ui/forms.h"
#include "ui/prompt_user.h"

namespace quil::ui {

// Where the start-up sequence finds the database and its check file.
struct StartupPaths {
  std::string database;
  std::string check_file;
};

// The program's folder (ending in one separator), the program's name
// without its extension and ".sig", and "quil.chk" in that folder.
StartupPaths DefaultStartupPaths(const std::string& program_file,
                                 char separator);

// Learns what a scan does, for front ends that show it elsewhere too (the
// command-line scanner prints every log line and its progress).
class ScanObserver {
 public:
  virtual ~ScanObserver() = default;
  // A line was added to the log.
  virtual void LogLine(const std::string& /*line*/) {}
  // A file is about to be examined (the status line shows its path).
  virtual void Examining(const std::string& /*path*/) {}
  // The log file could not be created or written; the user was told.
  virtual void LogFileProblem() {}
  // The folder chosen to scan does not exist; the log says so.
  virtual void CustomPathMissing() {}
  // Whether Explanation is wanted for every hit.
  virtual bool WantsExplanations() { return false; }
  // Why the file `path` was identified (its hit line came just before).
  virtual void Explanation(const std::string& /*path*/,
                           const std::string& /*text*/) {}
  // For reports, as ScanWindow tells them: a hit on `path` (its hit line
  // came just before), the processes and the remedy its action tried, and
  // the end of that action.
  virtual void Hit(const std::string& /*path*/,
                   const std::string& /*signature*/, bool /*exact*/) {}
  virtual void ProcessTerminated(uint32_t /*id*/, bool /*ended*/) {}
  virtual void Remedied(bool /*rename*/, bool /*done*/) {}
  virtual void HitDone() {}
  // An item was not examined; the line that says why came just before.
  virtual void NotExamined() {}
  // The undo journal `journal` has `entry` written down, its outcome too.
  virtual void JournalWritten(const std::string& /*journal*/,
                              const JournalEntry& /*entry*/) {}
};

class Scanner final : public FormEvents, public ScanWindow {
 public:
  // Creates the main window hidden. All must outlive the Scanner.
  Scanner(Toolkit& toolkit, const System& sys, StartupPaths paths);
  ~Scanner() override;

  // The start-up sequence. False when the program must end: the program
  // file cannot be read, the system folder is unknown and nobody is left
  // to name it (InputEnded()), or the database failed its check or its
  // loading (after the warning box; every window is then unloaded).
  bool Load();
  bool InputEnded() const { return input_ended_; }
  // The run-time error number that refused the database at Load();
  // err::kNone when none did.
  int16_t DatabaseRefusal() const { return database_refusal_; }

  Window& window() { return *window_; }
  AdvancedOpt& options() { return *advanced_; }
  ui::PromptUser& prompt() { return *prompt_; }

  // The state the scan shares.
  bool IsScanning() override { return IsScanning_; }
  int16_t ActionIndex = 2;
  std::string SystemDir;
  std::string StartupDir;
  int16_t FoundCount = 0;
  // Files and folders the current scan could not examine, and walks a
  // limit cut short; reset when a scan starts.
  int32_t NotExaminedCount = 0;
  SignatureDatabase db;  // Signatures, LastSignatureIndex, LastUpdate
  SignatureTable PristineSignatures;
  WorkRecord work;

  // Locks the window for a scan (0) or unlocks it (any other value).
  void Buttons(int16_t l);
  // Runs a whole scan, as a click on the start button does while none runs.
  void StartScan();
  // Cancels the running scan as a confirmed click on the start button does.
  void CancelScan();
  // Rescue scans: with a finder (Linux), the default-areas choice covers
  // the Windows installations at `roots`, or, when none is named, the
  // running processes and every installation the finder finds. `finder`
  // (may be null: the live system's start-up places) must outlive the
  // scans.
  void SetInstallations(InstallationFinder* finder,
                        std::vector<std::string> roots) {
    finder_ = finder;
    named_roots_ = std::move(roots);
  }
  // The folders and files a command line names, scanned in turn in place
  // of the window's one custom path when that option is chosen: a folder's
  // tree is walked, a file is examined itself, and a path that is neither
  // gets its error line and counts as not examined. Empty: the window's
  // path.
  void SetCustomPaths(std::vector<std::string> paths) {
    custom_paths_ = std::move(paths);
  }
  // Where the log file's lines go: by default the file named in the
  // options (quil.log); `sink` when given (a device a command line names),
  // or nowhere when `wanted` is false (a command line that writes its lines
  // to standard output only).
  void SetLogFile(bool wanted, std::unique_ptr<WritableFile> sink = nullptr) {
    log_wanted_ = wanted;
    log_sink_ = std::move(sink);
  }
  // The undo journal: beside the log file by default (quil.log ->
  // quil.undo), beside `beside` when given, or none when `wanted` is false.
  // `program` names the program in its first record.
  void SetJournal(bool wanted, std::string beside = {},
                  std::string program = {}) {
    journal_wanted_ = wanted;
    journal_beside_ = std::move(beside);
    if (!program.empty()) journal_program_ = std::move(program);
  }
  // The journal the last scan wrote; empty when it acted on nothing.
  std::string JournalPath() const { return journal_path_; }
  // What the walk leaves out (a command line's --exclude and the like).
  void SetWalkRules(WalkRules rules) { walk_rules_ = std::move(rules); }
  // What the last scan did, for a summary.
  struct Counts {
    int64_t folders = 0;
    int64_t files = 0;
    int64_t renamed = 0;
    int64_t deleted = 0;
    int64_t failed_remedies = 0;
    int64_t bytes_read = 0;
  };
  Counts LastCounts() const {
    Counts c = counts_;
    c.files = examiner_.FilesExamined();
    c.bytes_read = route_.BytesRead();
    return c;
  }
  // Files read at once ahead of their turn in a walk (1: none, each file
  // is read in its turn); takes effect at the next scan.
  void SetJobs(int jobs) { jobs_ = jobs; }
  // `observer` (may be null) must outlive the scans it watches.
  void SetObserver(ScanObserver* observer) { observer_ = observer; }
  // Whether the log and the walk's folder queue are list boxes of the
  // window, as in quil (the default): the log is kept in the list `Logg`,
  // and a walk stops when either grows past kWalkLimit entries. quil-scan
  // has none: its log goes to the observer and the log file alone, in any
  // number of lines, and its folder queue is bounded by memory alone.
  void SetListBoxes(bool on) { list_boxes_ = on; }

  // ScanWindow.
  void AddLog(const std::string& d) override;
  void NotExamined() override {
    ++NotExaminedCount;
    if (observer_ != nullptr) observer_->NotExamined();
  }
  int32_t LogCount() override { return window_->ItemCount(controls::kLogg); }
  bool ListBoxLimits() override { return list_boxes_; }
  bool Identify(const std::string& xfil) override;
  bool LastFileRemedied() override { return examiner_.LastFileRemedied(); }
  bool IdentifyDeleted(const std::string& xfil,
                       const std::string& source) override;
  bool IdentifyRunning(const std::string& xfil,
                       const std::string& source) override;
  bool IdentifyIn(Folder& folder, const FolderEntry& entry,
                  const std::string& xfil) override;
  bool RoomAhead() override {
    return ahead_ != nullptr && IsScanning_ && ahead_->HasRoom();
  }
  void Ahead(Folder& folder, const FolderEntry& entry,
             const std::string& xfil) override;
  void DropAhead() override {
    if (ahead_ != nullptr) ahead_->Drop();
  }
  void SetStatus(const std::string& text) override {
    window_->SetText(controls::kStatus, text);
  }
  std::string Status() override { return window_->Text(controls::kStatus); }
  void DoEvents() override { toolkit_.DoEvents(); }
  void ShowMessage(const std::string& text) override;
  void Beep() override { toolkit_.Beep(); }
  void SetTerminateVirTag(const std::string& tag) override;
  std::string TerminateVirTag() override;
  void SetTerminateVirEnabled(bool enabled) override;
  bool TerminateVirEnabled() override;
  void SetTerminateVirProcess(std::shared_ptr<ProcessHandle> process) override;
  std::shared_ptr<ProcessHandle> TerminateVirProcess() override;
  std::string PromptUser(const std::string& xfil,
                         const std::string& name) override;
  const WalkRules* Rules() override { return &walk_rules_; }
  ActionJournal* Journal() override {
    return journal_writer_ ? &action_journal_ : nullptr;
  }
  bool BlankingValue(const BlankedValue& value, std::string* why) override;
  void ValueBlanked(const std::string& why) override;
  void FolderListed() override { ++counts_.folders; }
  void Remedied(bool rename, bool done) override {
    if (observer_ != nullptr) observer_->Remedied(rename, done);
    if (!done) {
      ++counts_.failed_remedies;
    } else if (rename) {
      ++counts_.renamed;
    } else {
      ++counts_.deleted;
    }
  }
  void HitFound(const std::string& xfil, const std::string& signature,
                bool exact) override {
    if (observer_ != nullptr) observer_->Hit(xfil, signature, exact);
  }
  void HitDone() override {
    if (observer_ != nullptr) observer_->HitDone();
  }
  void ProcessTerminated(uint32_t id, bool ended) override {
    if (observer_ != nullptr) observer_->ProcessTerminated(id, ended);
  }
  std::string ShownPath(const std::string& xfil) override {
    return route_.ShownPath(xfil);
  }
  bool WantsExplanations() override {
    return observer_ != nullptr && observer_->WantsExplanations();
  }
  void Explain(const std::string& xfil, const std::string& text) override {
    if (observer_ != nullptr) observer_->Explanation(xfil, text);
  }

  // The walker, the fingerprint and the database reader as the window's
  // own methods.
  void SucheDatein(const std::string& wo, const std::string& Maske, bool Rek);
  std::string checkcalc(const std::string& xfil, int16_t m);
  void ReadCrypted(const std::string& xfil, const std::string& passwd);

  // FormEvents.
  bool QueryClose() override;
  void Click(const std::string& control, int16_t index) override;
  void ControlKeyPress(const std::string& control, int key) override;

 private:
  // Identify, reading through `source` when that is given; `deleted`: no
  // file is left under `xfil` to rename or delete.
  bool IdentifyThrough(const std::string& xfil, const std::string* source,
                       bool deleted, const FileReading* reading = nullptr);
  bool SelfCheck();
  // False when the system folder is unknown and no answer can come.
  bool FindSystemDir();
  void LoadDatabase();
  void ScanTarget();
  void ScanInstallations();
  void ScanCustomPaths();
  void CopyLog();
  void ShowSignatureList();
  void ShowAbout();
  void OpenLogFile();
  void CloseLogFile();
  void UnloadAll();

  Toolkit& toolkit_;
  System sys_;
  // What identification and the remedies act through: `sys_` (during a
  // rescue scan the installation's seams), but a file the walk found is
  // reached through its folder's handle.
  FolderRoute route_;
  ProcessTable* acting_processes_;
  RegistryAccess* acting_registry_;
  System Acting() { return {route_, *acting_processes_, *acting_registry_}; }
  StartupPaths paths_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<ui::PromptUser> prompt_;
  std::unique_ptr<AdvancedOpt> advanced_;
  Registry registry_;
  DirectoryQueue queue_;
  // Identify-then-act for every file offered, with its buffers reused.
  Examiner examiner_;
  std::unique_ptr<WritableFile> log_file_;
  bool log_wanted_ = true;
  bool journal_wanted_ = true;
  std::string journal_beside_;
  std::string journal_program_ = "quil";
  std::string journal_path_;
  std::unique_ptr<JournalWriter> journal_writer_;
  ActionJournal action_journal_;
  // The blanking written down last, until its outcome is.
  std::optional<JournalEntry> blanking_;
  WalkRules walk_rules_;
  Counts counts_;
  std::unique_ptr<WritableFile> log_sink_;
  std::string log_name_;
  ScanObserver* observer_ = nullptr;
  InstallationFinder* finder_ = nullptr;
  std::vector<std::string> named_roots_;
  std::vector<std::string> custom_paths_;
  // The installations of the scan in work.
  std::vector<std::string> scan_roots_;
  bool IsScanning_ = false;
  bool scan_running_ = false;
  bool closing_ = false;
  bool input_ended_ = false;
  int16_t database_refusal_ = 0;
  // The time the database passed its check at; a moved one is said in
  // every scan's header.
  DatabaseTime database_time_;
  bool list_boxes_ = true;
  int jobs_ = 1;
  int ahead_jobs_ = 1;
  // The walk's read-ahead; last, so that its threads end first.
  std::unique_ptr<ReadAhead> ahead_;
};

}  // namespace quil::ui

#endif  // QUIL_UI_SCANNER_H_
