// A window toolkit for tests: windows keep their state in memory, message
// boxes and input boxes are answered from queues the test fills, a hook
// runs where pending events would, and the test clicks, types and closes
// by control name.

#ifndef QUIL_TESTING_SCRIPTED_TOOLKIT_H_
#define QUIL_TESTING_SCRIPTED_TOOLKIT_H_

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/memory_window.h"
#include "toolkit/toolkit.h"

namespace quil::testing {

class ScriptedToolkit final : public ui::Toolkit {
 public:
  struct Message {
    std::string text;
    ui::MessageButtons buttons;
    ui::MessageIcon icon;
    std::string title;
  };

  // Shown so far.
  std::vector<Message> messages;
  std::vector<std::string> input_prompts;
  std::string clipboard;
  int beeps = 0;

  // Answers to Yes/No boxes (OK boxes need none); running out fails the
  // test and answers No.
  std::deque<ui::MessageResult> answers;
  // A control the code names that its window lacks fails the test (real
  // windows ignore it, so a misspelt name would go unseen); the contract
  // suite, which names such controls on purpose, turns this off.
  bool fail_on_unknown_controls = true;
  // Answers to input boxes; running out fails the test and answers ".".
  std::deque<std::string> inputs;
  // Runs where pending window events would.
  std::function<void()> on_events;
  // Runs while the window of the form named so is shown modally; it must
  // hide the window (by a click). Without one the window is hidden at once.
  std::map<std::string, std::function<void(ui::MemoryWindow&)>> on_modal;

  int32_t screen_width = 1280 * ui::kTwipsPerPixel;
  int32_t screen_height = 1024 * ui::kTwipsPerPixel;

  // The newest window of the form `form` that is not unloaded; null if none.
  ui::MemoryWindow* Find(const std::string& form);
  // What a user does, as MemoryWindow's User* calls do it.
  void Click(const std::string& form, const std::string& control,
             int16_t index = -1);
  void KeyPress(const std::string& form, int key);
  void ControlKeyPress(const std::string& form, const std::string& control,
                       int key);
  // The close box: unloads the window when it has one and its form agrees.
  void Close(const std::string& form);
  // The control that has the focus, as "Form.Control".
  std::string Focused() const;

  std::unique_ptr<ui::Window> NewWindow(const ui::FormLayout& layout,
                                        ui::FormEvents& events) override;
  ui::MessageResult ShowMessage(const std::string& text,
                                ui::MessageButtons buttons,
                                ui::MessageIcon icon,
                                const std::string& title) override;
  std::optional<std::string> InputBox(const std::string& prompt,
                                      const std::string& title) override;
  void DoEvents() override;
  void Beep() override { ++beeps; }
  void SendCopyKeystroke() override;
  int32_t ScreenWidth() override { return screen_width; }
  int32_t ScreenHeight() override { return screen_height; }
  void Run() override {}

 private:
  class TrackedWindow;

  std::vector<ui::MemoryWindow*> windows_;  // not owned; removed when gone
  ui::MemoryWindow* focus_window_ = nullptr;
  std::string focus_control_;
  int16_t focus_index_ = -1;
};

}  // namespace quil::testing

#endif  // QUIL_TESTING_SCRIPTED_TOOLKIT_H_
