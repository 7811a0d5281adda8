/*
 * Runs the options dialog. The tolerance is kept only in the scroll bar, and the label is
 * rewritten from it on construction, on each Change and after SetToleranz. OK, Enter and a close
 * request merely hide the window, so its controls keep their values for the accessors to read.
 */
#include "ui/advanced_opt.h"

#include "base/text.h"
#include "ui/forms.h"

namespace quil::ui {

AdvancedOpt::AdvancedOpt(Toolkit& toolkit, Window& main)
    : main_(main), window_(toolkit.NewWindow(AdvancedOptForm(), *this)) {
  ShowTolerance();
}

int16_t AdvancedOpt::Toleranz() {
  return static_cast<int16_t>(window_->ScrollValue(controls::kToleranz));
}

void AdvancedOpt::SetToleranz(int16_t percent) {
  window_->SetScrollValue(controls::kToleranz, percent);
  // Reads the value back from the bar, so the label shows what the bar accepted rather than
  // `percent`.
  ShowTolerance();
}

void AdvancedOpt::ShowTolerance() {
  window_->SetText(controls::kLabel1,
                   "Signature tolerance " + PlainText(Toleranz()) + "%");
}

void AdvancedOpt::Activate() { CentreOver(*window_, main_); }

// The dialog has no close box; a close request (Esc) hides it like OK.
bool AdvancedOpt::QueryClose() {
  window_->Hide();
  return false;
}

void AdvancedOpt::Click(const std::string& control, int16_t) {
  if (control == controls::kOk) window_->Hide();
}

void AdvancedOpt::Change(const std::string& control) {
  if (control == controls::kToleranz) ShowTolerance();
}

void AdvancedOpt::KeyPress(int key) {
  if (key == 13) window_->Hide();
}

}  // namespace quil::ui
