// A window that keeps its controls' state in memory and shows nothing: the
// base of the scripted toolkit of the tests and of the console toolkit of
// the command-line scanner, where no window is ever drawn.

#ifndef QUIL_TOOLKIT_MEMORY_WINDOW_H_
#define QUIL_TOOLKIT_MEMORY_WINDOW_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/toolkit.h"
#include "toolkit/toolkit_rules.h"

namespace quil::ui {

class MemoryWindow : public Window {
 public:
  struct Control {
    ControlLayout layout;
    std::string text;
    bool enabled = true;
    bool value = false;
    int32_t scroll = 0;
    std::vector<std::string> items;
    int32_t selected = -1;
    int32_t selection_start = 0;
    int32_t selection_length = 0;
  };

  // `events` must outlive the window. `run_modal` runs while the window is
  // shown modally and must return once it is hidden; `on_focus` learns
  // which control took the focus.
  MemoryWindow(
      const FormLayout& layout, FormEvents& events,
      std::function<void(MemoryWindow&)> run_modal,
      std::function<void(MemoryWindow&, const std::string&, int16_t)> on_focus);

  const FormLayout& layout() const { return layout_; }
  FormEvents& events() { return events_; }
  bool unloaded() const { return unloaded_; }
  // The control `name`/`index`; null when the window has none or is
  // unloaded.
  Control* Find(const std::string& name, int16_t index = -1);
  // Called with the name and index of every control asked for that the
  // window lacks (while loaded): a real window ignores such a call, a test
  // wants to hear of it.
  void SetUnknownControlHandler(
      std::function<void(const std::string&, int16_t)> handler) {
    on_unknown_control_ = std::move(handler);
  }
  // The control that has the focus; null for none.
  Control* Focused();

  // What a user does; each respects the enabled state as a real window
  // would. Selecting an option button clears the others of its frame.
  void UserClick(const std::string& name, int16_t index = -1);
  // Moves the thumb to `value` (clamped); reports a change only.
  void UserScroll(const std::string& name, int32_t value);
  void UserStep(const std::string& name, ScrollStep step);
  // A key typed on the focused control, routed as every toolkit routes it:
  // Enter presses a focused command button and is a new line in an
  // editable multi-line text box; other keys on a list box go to the list;
  // the rest are key presses of the window.
  void UserKey(int key);
  // Alt with `key`: clicks the first enabled button, option button or
  // check box in tab order whose caption marks that access key. False when
  // none does.
  bool UserAccessKey(char key);
  // The close box: a window without one ignores the request; otherwise
  // the form decides.
  void UserClose();

  void Show() override;
  void ShowModal() override;
  void Hide() override;
  bool Visible() override { return visible_; }
  void Unload() override;
  std::string Caption() override;
  void SetCaption(const std::string& caption) override;
  TwipsRect Geometry() override;
  void SetPosition(int32_t left, int32_t top) override;
  std::string Text(const std::string& control, int16_t index) override;
  void SetText(const std::string& control, const std::string& text,
               int16_t index) override;
  bool Enabled(const std::string& control, int16_t index) override;
  void SetEnabled(const std::string& control, bool enabled,
                  int16_t index) override;
  bool Value(const std::string& control, int16_t index) override;
  void SetValue(const std::string& control, bool value, int16_t index) override;
  void SetFocus(const std::string& control, int16_t index) override;
  void SetSelection(const std::string& control, int32_t start,
                    int32_t length) override;
  int32_t ScrollValue(const std::string& control) override;
  void SetScrollValue(const std::string& control, int32_t value) override;
  void AddItem(const std::string& control, const std::string& item) override;
  void RemoveItem(const std::string& control, int32_t index) override;
  void ClearItems(const std::string& control) override;
  int32_t ItemCount(const std::string& control) override;
  std::string Item(const std::string& control, int32_t index) override;
  int32_t SelectedIndex(const std::string& control) override;
  void SetSelectedIndex(const std::string& control, int32_t index) override;

 private:
  std::function<void(const std::string&, int16_t)> on_unknown_control_;
  using Key = std::pair<std::string, int16_t>;
  // By name, then index; a lookup by a name and index needs no copy of the
  // name (the scan sets the status line for every file).
  struct KeyLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      const int c = std::string_view(a.first).compare(b.first);
      return c < 0 || (c == 0 && a.second < b.second);
    }
  };

  void SelectOption(Control& chosen);
  Control* FindKind(const std::string& name, ControlKind kind);
  // Enabled and visible, so that it can take the focus or a key.
  static bool Usable(const Control& c);

  FormLayout layout_;
  FormEvents& events_;
  std::function<void(MemoryWindow&)> run_modal_;
  std::function<void(MemoryWindow&, const std::string&, int16_t)> on_focus_;
  std::map<Key, Control, KeyLess> controls_;
  std::vector<Key> tab_order_;
  Key focused_;
  bool has_focus_ = false;
  std::string caption_;
  TwipsRect geometry_;
  bool visible_ = false;
  bool unloaded_ = false;
};

}  // namespace quil::ui

#endif  // QUIL_TOOLKIT_MEMORY_WINDOW_H_
