/*
 * Runs one file through identification and, on a hit, the chosen action. Both entry points first
 * build a fresh context, which counts and announces the file during a scan and clears the last
 * outcome, then pass it to identification. The action is a callback in that context, so it runs
 * only when identification calls it.
 */
#include "remedy/examine.h"

namespace quil {

Examiner::Examiner(ScanWindow& window, SignatureTable& table, WorkRecord& work,
                   int16_t& found, const int16_t& action)
    : window_(window),
      table_(table),
      work_(work),
      found_(found),
      action_(action) {}

IdentifyContext Examiner::Context(const System& sys,
                                  const ExamineChoices& choices,
                                  const std::string& xfil, bool deleted) {
  if (window_.IsScanning()) {
    ++files_;
    if (on_examining_) on_examining_(xfil);
  }
  // Both are set before identification, so that a file without a hit does not inherit the previous
  // file's remedy.
  file_deleted_ = deleted;
  last_file_remedied_ = false;
  return IdentifyContext{
      sys.files, window_, table_, choices.last, work_, found_,
      choices.tolerance, choices.log_clean,
      // `sys` is the caller's and lives through the call that uses this.
      [this, &sys, deleted](const std::string& file, std::string& work_text) {
        if (before_action_) before_action_();
        return ApplyAction(sys, window_, action_, file, work_text,
                           work_.Identified, deleted, &last_file_remedied_);
      },
      &scratch_};
}

bool Examiner::Examine(const System& sys, const ExamineChoices& choices,
                       const std::string& xfil, const FileReading* reading) {
  IdentifyContext ctx = Context(sys, choices, xfil, /*deleted=*/false);
  return reading != nullptr ? IdentifyFileRead(ctx, xfil, *reading)
                            : IdentifyFile(ctx, xfil);
}

bool Examiner::ExamineRunning(const System& sys, const ExamineChoices& choices,
                              const std::string& xfil,
                              const std::string& source, bool deleted) {
  IdentifyContext ctx = Context(sys, choices, xfil, deleted);
  // Serves both cases: the `deleted` given to Context is what tells the action whether a file is
  // left.
  return IdentifyDeletedFile(ctx, xfil, source);
}

}  // namespace quil
