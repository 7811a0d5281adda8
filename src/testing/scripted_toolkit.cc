/*
 * Keeps a registry of live in-memory windows so that a test can drive them by form name. A window
 * enters windows_ when it is constructed and leaves it when destroyed, while the caller of
 * NewWindow owns it. The windows write focus changes back into the three focus_ fields, which
 * Focused and SendCopyKeystroke read. As each window holds a reference to the toolkit, the toolkit
 * must outlive its windows.
 */
#include "testing/scripted_toolkit.h"

#include <algorithm>

#include "gtest/gtest.h"

namespace quil::testing {

// A MemoryWindow that tells the toolkit when it goes.
class ScriptedToolkit::TrackedWindow final : public ui::MemoryWindow {
 public:
  TrackedWindow(ScriptedToolkit& toolkit, const ui::FormLayout& layout,
                ui::FormEvents& events)
      : MemoryWindow(
            layout, events,
            [&toolkit](MemoryWindow& w) {
              // The hook is looked up at each modal run, so a test may set or replace it after the
              // window is made. An entry holding an empty function counts as no hook.
              const auto it = toolkit.on_modal.find(w.layout().name);
              if (it != toolkit.on_modal.end() && it->second) {
                it->second(w);
              } else {
                w.Hide();
              }
              EXPECT_FALSE(w.Visible())
                  << w.layout().name << " is still shown after its modal run";
            },
            [&toolkit](MemoryWindow& w, const std::string& control,
                       int16_t index) {
              // The index is kept with the name because members of a control array share one name.
              toolkit.focus_window_ = &w;
              toolkit.focus_control_ = control;
              toolkit.focus_index_ = index;
            }),
        toolkit_(toolkit) {
    // Appending keeps windows_ in order of creation, which Find relies on to prefer the newest.
    toolkit_.windows_.push_back(this);
    // The real windows ignore a control they lack, so only a test notices
    // a misspelt name.
    SetUnknownControlHandler([this](const std::string& name, int16_t index) {
      // The flag is read at the time of the call, so changing it also affects windows that already
      // exist.
      if (!toolkit_.fail_on_unknown_controls) return;
      ADD_FAILURE() << this->layout().name << " has no control " << name << "("
                    << index << ")";
    });
  }
  ~TrackedWindow() override {
    auto& w = toolkit_.windows_;
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
    // The name and index may stay stale, since they are read only while focus_window_ is set.
    if (toolkit_.focus_window_ == this) toolkit_.focus_window_ = nullptr;
  }

 private:
  ScriptedToolkit& toolkit_;
};

ui::MemoryWindow* ScriptedToolkit::Find(const std::string& form) {
  // Walks from the newest window back, so when a form has been loaded twice the later one wins.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if ((*it)->layout().name == form && !(*it)->unloaded()) return *it;
  }
  return nullptr;
}

void ScriptedToolkit::Click(const std::string& form, const std::string& control,
                            int16_t index) {
  ui::MemoryWindow* w = Find(form);
  // A fatal assertion returns only from this helper. The test body runs on after a missing window
  // unless it checks for the failure itself.
  ASSERT_NE(w, nullptr) << "no window " << form;
  w->UserClick(control, index);
}

void ScriptedToolkit::KeyPress(const std::string& form, int key) {
  ui::MemoryWindow* w = Find(form);
  ASSERT_NE(w, nullptr) << "no window " << form;
  w->UserKey(key);
}

void ScriptedToolkit::ControlKeyPress(const std::string& form,
                                      const std::string& control, int key) {
  ui::MemoryWindow* w = Find(form);
  ASSERT_NE(w, nullptr) << "no window " << form;
  // Calls the form's handler directly instead of going through a User* call of the window, so
  // nothing here moves the focus to `control` first.
  w->events().ControlKeyPress(control, key);
}

void ScriptedToolkit::Close(const std::string& form) {
  ui::MemoryWindow* w = Find(form);
  ASSERT_NE(w, nullptr) << "no window " << form;
  w->UserClose();
}

std::string ScriptedToolkit::Focused() const {
  if (focus_window_ == nullptr) return {};
  // The index is left out, so both members of an array "Depth" on "ContractForm" read
  // "ContractForm.Depth".
  return focus_window_->layout().name + "." + focus_control_;
}

std::unique_ptr<ui::Window> ScriptedToolkit::NewWindow(
    const ui::FormLayout& layout, ui::FormEvents& events) {
  return std::make_unique<TrackedWindow>(*this, layout, events);
}

ui::MessageResult ScriptedToolkit::ShowMessage(const std::string& text,
                                               ui::MessageButtons buttons,
                                               ui::MessageIcon icon,
                                               const std::string& title) {
  // Recorded before an answer is sought, so a box that lacks one still shows up in messages.
  messages.push_back({text, buttons, icon, title});
  // An OK box leaves the queue alone: with one kNo queued, an OK box followed by a Yes/No box
  // gives the kNo to the second.
  if (buttons == ui::MessageButtons::kOk) return ui::MessageResult::kOk;
  if (answers.empty()) {
    ADD_FAILURE() << "no answer for the box \"" << text << "\"";
    return ui::MessageResult::kNo;
  }
  const ui::MessageResult r = answers.front();
  answers.pop_front();
  return r;
}

std::optional<std::string> ScriptedToolkit::InputBox(const std::string& prompt,
                                                     const std::string&) {
  input_prompts.push_back(prompt);
  if (inputs.empty()) {
    ADD_FAILURE() << "no answer for the input box \"" << prompt << "\"";
    return ".";
  }
  std::string r = inputs.front();
  inputs.pop_front();
  return r;
}

void ScriptedToolkit::DoEvents() {
  if (on_events) on_events();
}

void ScriptedToolkit::SendCopyKeystroke() {
  if (focus_window_ == nullptr) return;
  const ui::MemoryWindow::Control* c =
      focus_window_->Find(focus_control_, focus_index_);
  // The null test must come first, as the later conditions read through c. With nothing to copy,
  // the clipboard keeps its former text.
  if (c == nullptr || c->layout.kind != ui::ControlKind::kTextBox ||
      c->selection_length == 0) {
    return;
  }
  // With the text "first\r\nsecond", a start of 7 and a length of 6 copy "second".
  clipboard = c->text.substr(static_cast<size_t>(c->selection_start),
                             static_cast<size_t>(c->selection_length));
}

}  // namespace quil::testing
