#include "ui/prompt_user.h"

#include "engine/error_text.h"
#include "remedy/remedy.h"
#include "ui/forms.h"

namespace quil::ui {

PromptUser::PromptUser(Toolkit& toolkit, System& sys, Window& main)
    : toolkit_(toolkit),
      sys_(sys),
      main_(main),
      window_(toolkit.NewWindow(PromptUserForm(), *this)) {}

std::string PromptUser::Prompt(const std::string& xfil, const std::string& name,
                               const std::optional<FileIdentity>& identified,
                               bool file_deleted) {
  identified_ = identified;
  file_deleted_ = file_deleted;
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
  if (!TerminateVirEnabled()) return;
  SetTerminateVirEnabled(false);
  if (KillProcess(sys_, HandOverProcessId(tag_))) {
    AddResult("process terminated");
  } else {
    AddResult("unable to terminate process");
    toolkit_.ShowMessage("Unable to terminate process!", MessageButtons::kOk,
                         MessageIcon::kCritical, kApplicationTitle);
  }
}

void PromptUser::RemedyFile(bool rename) {
  TerminateVir();
  if (file_deleted_) {
    // Whatever the name leads to now is another file.
    AddResult("file already deleted");
    window_->Hide();
    return;
  }
  const std::string path = window_->Text(controls::kVirDatei);
  const Status s = RemedyIdentifiedFile(sys_, path, rename, identified_);
  if (s.ok()) {
    AddResult(rename ? "file renamed" : "file deleted");
  } else {
    AddResult(std::string(rename ? "unable to rename file ("
                                 : "unable to delete file (") +
              ErrorText(s.number()) + ")");
  }
  window_->Hide();
}

}  // namespace quil::ui
