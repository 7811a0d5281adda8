// Identify-then-act: one file offered to identification against the
// signature table and, when it is a hit, the chosen action applied to it,
// written down in the window's journal. What a window shows around it
// (progress, the prompt dialog) stays the window's.

#ifndef QUIL_REMEDY_EXAMINE_H_
#define QUIL_REMEDY_EXAMINE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "engine/identify.h"
#include "engine/scan_window.h"
#include "engine/work_record.h"
#include "remedy/remedy.h"
#include "sigdb/signature.h"
#include "targets/system.h"

namespace quil {

// What the next file is identified under; read afresh for every file, since
// the window's options may change between scans.
struct ExamineChoices {
  int16_t last = -1;  // the last signature of the table in use
  int16_t tolerance = 0;
  bool log_clean = false;
};

class Examiner {
 public:
  // `window` gets the lines, the hand-over and the prompt and keeps the
  // journal (ScanWindow::Journal); `table`, `work` and `found` are the
  // scan's state that identification reads and writes; `action` is the
  // chosen action (kReportOnly, ...), read when a hit is acted on. All
  // must outlive the Examiner.
  Examiner(ScanWindow& window, SignatureTable& table, WorkRecord& work,
           int16_t& found, const int16_t& action);
  Examiner(const Examiner&) = delete;
  Examiner& operator=(const Examiner&) = delete;

  // Called before the action acts on a hit: a rename or delete changes the
  // folder that files read ahead go through.
  void SetBeforeAction(std::function<void()> before) {
    before_action_ = std::move(before);
  }
  // Called with each file's name as its examination starts, once it is
  // counted (a front end shows it, and may cancel the scan there).
  void SetOnExamining(std::function<void(const std::string&)> examining) {
    on_examining_ = std::move(examining);
  }

  // Identifies `xfil`, read through `sys.files`, and applies the chosen
  // action to a hit through `sys` (processes ended, the file renamed or
  // deleted). With `reading`, the pass ReadFileAhead made for this file
  // stands for the reading. Returns true when the file was identified and
  // the action did something to it; raises what identification raises.
  bool Examine(const System& sys, const ExamineChoices& choices,
               const std::string& xfil, const FileReading* reading = nullptr);

  // The same for a running program's file: `xfil` is logged, shown and
  // acted on, `source` reads the very file the process runs. `deleted`:
  // no file is left under `xfil`, so that the action ends the process but
  // touches no file.
  bool ExamineRunning(const System& sys, const ExamineChoices& choices,
                      const std::string& xfil, const std::string& source,
                      bool deleted);

  // Whether the file examined last was renamed or deleted by its action
  // (a prompt's remedy is told through NotePromptRemedied).
  bool LastFileRemedied() const { return last_file_remedied_; }
  // Whether the file in examination has no file left under its name.
  bool FileDeleted() const { return file_deleted_; }
  // The prompt dialog renamed or deleted the file in examination, or not.
  void NotePromptRemedied(bool remedied) { last_file_remedied_ = remedied; }

  // Files examined while a scan ran, since the last ResetCount().
  int64_t FilesExamined() const { return files_; }
  void ResetCount() { files_ = 0; }

 private:
  // Counts the file and makes the context identification runs in.
  IdentifyContext Context(const System& sys, const ExamineChoices& choices,
                          const std::string& xfil, bool deleted);

  ScanWindow& window_;
  SignatureTable& table_;
  WorkRecord& work_;
  int16_t& found_;
  const int16_t& action_;
  std::function<void()> before_action_;
  std::function<void(const std::string&)> on_examining_;
  // Identification's buffers, reused for every file.
  IdentifyScratch scratch_;
  bool file_deleted_ = false;
  bool last_file_remedied_ = false;
  int64_t files_ = 0;
};

}  // namespace quil

#endif  // QUIL_REMEDY_EXAMINE_H_
