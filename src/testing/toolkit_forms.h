// What the toolkit tests share: a window with one control of every kind,
// and a recorder of the events a window reports.

#ifndef QUIL_TESTING_TOOLKIT_FORMS_H_
#define QUIL_TESTING_TOOLKIT_FORMS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"

namespace quil::ui {

// One control of every kind, listed out of tab order; "Depth" is a
// control array inside a frame.
FormLayout ContractForm(const std::string& caption);

// What a window reported, one line per event.
class RecordingEvents : public FormEvents {
 public:
  void Activate() override;
  bool QueryClose() override;
  void Click(const std::string& control, int16_t index) override;
  void Change(const std::string& control) override;
  void KeyPress(int key) override;
  void ControlKeyPress(const std::string& control, int key) override;

  // The lines so far; the log starts anew.
  std::vector<std::string> Take();

  std::vector<std::string> log;
  // Answers to QueryClose in turn; `allow_close` once they run out.
  std::vector<bool> close_answers;
  bool allow_close = true;
  std::function<void()> on_activate;
  std::function<void(const std::string&, int16_t)> on_click;
};

}  // namespace quil::ui

#endif  // QUIL_TESTING_TOOLKIT_FORMS_H_
