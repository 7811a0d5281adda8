// The options dialog: the tolerance, the log file name and whether clean
// files are logged, for the run only.

#ifndef QUIL_UI_ADVANCED_OPT_H_
#define QUIL_UI_ADVANCED_OPT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/toolkit.h"
#include "ui/forms.h"

namespace quil::ui {

class AdvancedOpt final : public FormEvents {
 public:
  // Creates the dialog hidden and runs its load step. `main` is the window
  // it centres over; both must outlive it.
  AdvancedOpt(Toolkit& toolkit, Window& main);

  Window& window() { return *window_; }

  // Shows the dialog modally until OK or Enter hides it.
  void ShowModal() { window_->ShowModal(); }

  int16_t Toleranz();
  // Sets the tolerance as the scroll bar would, label included.
  void SetToleranz(int16_t percent);
  std::string LogFile() { return window_->Text(controls::kLogFile); }
  void SetLogFile(const std::string& name) {
    window_->SetText(controls::kLogFile, name);
  }
  bool LogClean() { return window_->Value(controls::kLogClean); }
  void SetLogClean(bool on) { window_->SetValue(controls::kLogClean, on); }
  void SetLogCleanEnabled(bool enabled) {
    window_->SetEnabled(controls::kLogClean, enabled);
  }

  void Activate() override;
  bool QueryClose() override;
  void Click(const std::string& control, int16_t index) override;
  void Change(const std::string& control) override;
  void KeyPress(int key) override;

 private:
  void ShowTolerance();

  Window& main_;
  std::unique_ptr<Window> window_;
};

}  // namespace quil::ui

#endif  // QUIL_UI_ADVANCED_OPT_H_
