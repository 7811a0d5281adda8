/*
 * Runs one modal question about a file and gathers what was done into a single outcome text.
 * Prompt clears the state of the last showing, fills the window and blocks in ShowModal; clicks
 * arrive meanwhile through Click, do the work and add to the result text in the window, which
 * Prompt reads once the dialog has closed. The tag, the enabled state and the process handle must
 * be handed over before Prompt, which takes the id to leave out from them. The remedy flags and
 * terminations stay readable until the next showing.
 */
#include "ui/prompt_user.h"

#include "engine/error_text.h"
#include "remedy/remedy.h"
#include "ui/forms.h"

namespace quil::ui {

PromptUser::PromptUser(Toolkit& toolkit, std::function<System()> acting,
                       Window& main)
    : toolkit_(toolkit),
      acting_(std::move(acting)),
      main_(main),
      window_(toolkit.NewWindow(PromptUserForm(), *this)) {}

std::string PromptUser::Prompt(const std::string& xfil, const std::string& name,
                               const std::optional<FileIdentity>& identified,
                               bool file_deleted, ActionJournal* journal) {
  identified_ = identified;
  journal_ = journal;
  file_deleted_ = file_deleted;
  file_remedied_ = false;
  remedy_tried_ = Remedy::kNone;
  remedy_done_ = false;
  handed_over_.reset();
  terminations_.clear();
  // Noted before the dialog opens, since the first termination disables the button and this test
  // would then fail.
  if (TerminateVirEnabled()) handed_over_ = HandOverProcessId(tag_);
  window_->SetText(controls::kResult, "");
  window_->SetText(controls::kVirDatei, xfil);
  window_->SetText(controls::kVirName, name);
  window_->ShowModal();
  return window_->Text(controls::kResult);
}

void PromptUser::AddResult(const std::string& d) {
  const std::string old = window_->Text(controls::kResult);
  window_->SetText(controls::kResult, old.empty() ? d : old + ", " + d);
}

void PromptUser::Activate() {
  // Enter renames.
  window_->SetFocus(controls::kRenameVir);
  CentreOver(*window_, main_);
}

void PromptUser::Click(const std::string& control, int16_t) {
  if (control == controls::kCommand1) {
    window_->Hide();
  } else if (control == controls::kTerminateVir) {
    TerminateVir();
  } else if (control == controls::kRenameVir) {
    RemedyFile(/*rename=*/true);
  } else if (control == controls::kDeleteVir) {
    RemedyFile(/*rename=*/false);
  }
}

void PromptUser::TerminateVir() {
  // RemedyFile comes here too. A disabled button means that no process applies or that it was
  // already dealt with, so pressing terminate and then delete makes one attempt, not two.
  if (!TerminateVirEnabled()) return;
  SetTerminateVirEnabled(false);
  const uint32_t id = HandOverProcessId(tag_);
  const Ending ending =
      KillProcess(acting_().processes, id, process_.get(), identified_);
  terminations_.push_back({id, ending});
  // As the first one the text goes without the id: "process terminated", not "process 100
  // terminated".
  AddResult(TerminationText({id, ending}, /*first=*/true));
  if (ending == Ending::kNotEnded) {
    toolkit_.ShowMessage("Unable to terminate process!", MessageButtons::kOk,
                         MessageIcon::kCritical, kApplicationTitle);
  } else if (ending != Ending::kTerminated) {
    // The id may be another process's now; rename and delete judge that
    // one by the file it runs.
    handed_over_.reset();
  }
}

void PromptUser::RemedyFile(bool rename) {
  // The handed-over process goes first, through its held handle, before the file is touched.
  TerminateVir();
  const std::string path = window_->Text(controls::kVirDatei);
  // Other processes of the program would run on from the renamed file, or
  // keep the deleted one alive.
  if (identified_) {
    for (const Termination& t : TerminateProgramProcesses(
             acting_(), path, *identified_, handed_over_)) {
      terminations_.push_back(t);
      AddResult(TerminationText(t, window_->Text(controls::kResult).empty()));
    }
  }
  if (file_deleted_) {
    // Whatever the name leads to now is another file.
    AddResult("file already deleted");
    window_->Hide();
    return;
  }
  std::string renamed_to;
  const Status s = RemedyWrittenDown(acting_().files, journal_, path, rename,
                                     identified_, &renamed_to);
  // Set on failure too, so a caller can tell a failed remedy from none tried. The branch for a
  // deleted file returns earlier and leaves kNone.
  remedy_tried_ = rename ? Remedy::kRename : Remedy::kDelete;
  remedy_done_ = s.ok();
  if (s.ok()) {
    file_remedied_ = true;
    AddResult(rename ? RenamedText(renamed_to, acting_().files.PathSeparator())
                     : "file deleted");
  } else {
    AddResult(std::string(rename ? "unable to rename file ("
                                 : "unable to delete file (") +
              ErrorText(s.number()) + ")");
  }
  window_->Hide();
}

}  // namespace quil::ui
