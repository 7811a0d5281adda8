// The main window as identification, the scan targets and the remedies see
// it: one narrow interface, so that none of them depends on the window
// toolkit. The scanner window implements it; tests use a fake.

#ifndef QUIL_ENGINE_SCAN_WINDOW_H_
#define QUIL_ENGINE_SCAN_WINDOW_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sigdb/signature.h"

namespace quil {

class Folder;
struct FolderEntry;
class JournalWriter;
class ProcessHandle;

// Where the action step writes down what it does (the undo journal), and
// the hit it acts on, which identification fills in.
struct ActionJournal {
  JournalWriter* writer = nullptr;
  SignatureRecord signature;
  // The file's fingerprint is the signature's checksum itself.
  bool exact = true;
};

// What the walk leaves out at a user's request. Patterns are shell
// patterns (*, ?, [...]); one without a separator is matched against the
// name, one with a separator against the whole path.
struct WalkRules {
  // Files not examined.
  std::vector<std::string> exclude;
  // Folders not entered.
  std::vector<std::string> exclude_dir;
  // Folders on another file system than the walk's start are not entered.
  bool one_file_system = false;
};

// A RunOnce value as it was before it was blanked: enough to put it back.
struct BlankedValue {
  std::string key;    // with its root: HKEY_LOCAL_MACHINE\Software\...
  uint32_t view = 0;  // the registry view it was opened in: 64, 32 or 0
  std::string value;
  uint32_t type = 0;
  std::string data;
  std::string hive;          // the hive file in a rescue scan
  std::string windows_root;  // the installation's root in a rescue scan
};

class ScanWindow {
 public:
  ScanWindow() = default;
  ScanWindow(const ScanWindow&) = delete;
  ScanWindow& operator=(const ScanWindow&) = delete;
  virtual ~ScanWindow() = default;

  // Appends one line to the scan log (the list and the log file).
  virtual void AddLog(const std::string& d) = 0;

  // Counts one file or folder that the scan could not examine, or a walk
  // that a limit cut short; the caller has logged why. The verdict then
  // never reads as complete.
  virtual void NotExamined() = 0;

  // The number of lines in the on-screen log.
  virtual int32_t LogCount() = 0;

  // Whether the log and the walk's folder queue are list boxes, which hold
  // 32760 entries (kWalkLimit), so that a walk stops past that many: true
  // for the scanner window; false where they are bounded by memory alone
  // (quil-scan, whose log goes to streams and files).
  virtual bool ListBoxLimits() = 0;

  // Whether a scan is running and has not been cancelled.
  virtual bool IsScanning() = 0;

  // Offers one file to identification; true when it was identified and the
  // chosen action did something to it.
  virtual bool Identify(const std::string& xfil) = 0;

  // Whether the chosen action renamed or deleted the file offered last:
  // false after report only, a prompt that did neither, a rename or delete
  // that failed, and for a file not identified.
  virtual bool LastFileRemedied() = 0;

  // The same for the entry `entry` of the walked folder `folder`, whose
  // full path `xfil` is what is logged and shown: the file is read, and
  // renamed or deleted, through `folder`, so that a folder on its path
  // swapped meanwhile cannot lead the reading or the remedy elsewhere.
  virtual bool IdentifyIn(Folder& folder, const FolderEntry& entry,
                          const std::string& xfil) {
    static_cast<void>(folder);
    static_cast<void>(entry);
    return Identify(xfil);
  }

  // Reading ahead. Whether another file may be announced now.
  virtual bool RoomAhead() { return false; }
  // The entry `entry` of `folder` (logged as `xfil`) will be offered to
  // IdentifyIn after the files announced before it, and before anything
  // else of `folder` is offered: its reading may start now, on another
  // thread.
  virtual void Ahead(Folder& /*folder*/, const FolderEntry& /*entry*/,
                     const std::string& /*xfil*/) {}
  // Forgets the files announced and not offered: their folder is about to
  // close, or the walk stops. Nothing reads through the folder afterwards.
  virtual void DropAhead() {}

  // The same for the program file of a running process that was deleted
  // after it started: `xfil` is the name the system shows for it, which is
  // logged and shown, and `source` a path that still reads it. No file is
  // renamed or deleted for it: none is left, and whatever the name leads
  // to now is another file.
  virtual bool IdentifyDeleted(const std::string& xfil,
                               const std::string& source) = 0;

  // The same for the program file of a running process: `xfil` is its
  // name, which is logged and shown and which a remedy renames or deletes
  // (while it still leads to the file that was read), and `source` a path
  // that reads the very file the process runs.
  virtual bool IdentifyRunning(const std::string& xfil,
                               const std::string& source) = 0;

  // Sets the caption of the status line.
  virtual void SetStatus(const std::string& text) = 0;
  virtual std::string Status() = 0;

  // Lets the pending window events run once (a cancel click among them).
  virtual void DoEvents() = 0;

  // A modal message box with `text` and only an OK button.
  virtual void ShowMessage(const std::string& text) = 0;

  // Sounds the system beep.
  virtual void Beep() = 0;

  // The process-id hand-over: the prompt dialog's terminate button, whose
  // tag holds the id as decimal text with a sign place and whose enabled
  // state says whether an id is known for the file being examined.
  virtual void SetTerminateVirTag(const std::string& tag) = 0;
  virtual std::string TerminateVirTag() = 0;
  virtual void SetTerminateVirEnabled(bool enabled) = 0;
  virtual bool TerminateVirEnabled() = 0;
  // The process the hand-over's id names, held since it was listed: a
  // terminate goes through it, so that it reaches that process and never
  // one that took over its id since. Null when none is held (it could not
  // be opened, or it had ended): nothing may then be terminated by the id.
  virtual void SetTerminateVirProcess(
      std::shared_ptr<ProcessHandle> process) = 0;
  virtual std::shared_ptr<ProcessHandle> TerminateVirProcess() = 0;

  // Shows the prompt dialog for the identified file `xfil` and the name
  // `name` modally and returns its outcome text once it is hidden (empty
  // when the user only reported the file).
  virtual std::string PromptUser(const std::string& xfil,
                                 const std::string& name) = 0;

  // A folder's listing was read: one more folder examined.
  virtual void FolderListed() {}
  // A rename (`rename`) or delete of an identified file was tried, and
  // `done` tells whether it happened.
  virtual void Remedied(bool /*rename*/, bool /*done*/) {}

  // For reports: `xfil` was identified as `signature` (`exact`: without
  // the tolerance's help). Its hit line was just logged; the action step
  // follows, and HitDone() ends it.
  virtual void HitFound(const std::string& /*xfil*/,
                        const std::string& /*signature*/, bool /*exact*/) {}
  virtual void HitDone() {}
  // The action step asked the process `id` to end; `ended`: it did.
  virtual void ProcessTerminated(uint32_t /*id*/, bool /*ended*/) {}

  // The journal of this scan's renames, deletes, terminations and blanked
  // values; null: none is kept.
  virtual ActionJournal* Journal() { return nullptr; }
  // `value` is about to be blanked: false, with the reason in `*why`, when
  // it must not be, since its journal entry cannot be written.
  virtual bool BlankingValue(const BlankedValue& /*value*/,
                             std::string* /*why*/) {
    return true;
  }
  // How that blanking came out: `why` is empty when it was done.
  virtual void ValueBlanked(const std::string& /*why*/) {}

  // What a command line asks the walk to leave out; null: nothing (the
  // window's walk).
  virtual const WalkRules* Rules() { return nullptr; }

  // `xfil` as the lines about it show it (see Folder::ShownName).
  virtual std::string ShownPath(const std::string& xfil) { return xfil; }

  // Whether Explain is wanted: asked at each hit, since telling why costs
  // a second reading of the file.
  virtual bool WantsExplanations() { return false; }
  // Why `xfil` was identified, told after its hit line and before the
  // action: the signature, its size window and how the fingerprint
  // compared.
  virtual void Explain(const std::string& /*xfil*/,
                       const std::string& /*text*/) {}
};

}  // namespace quil

#endif  // QUIL_ENGINE_SCAN_WINDOW_H_
