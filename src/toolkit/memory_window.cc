/*
 * Models a form's window as plain data: the constructor copies the layout into a map of controls
 * keyed by name and index, and keeps the same keys in tab order. The program reads and sets that
 * state through the Window calls, while the User* calls act as a person would, changing the state
 * first and then reporting to the FormEvents. Controls are looked up through Find, which answers
 * null once the window is unloaded, so later calls do nothing or return empty values. Nothing
 * waits here: a modal run is handed to a callback.
 */
#include "toolkit/memory_window.h"

#include <algorithm>

#include "base/text.h"
#include "toolkit/access_key.h"

namespace quil::ui {

namespace {

// A border and caption bar of usual size around the client area.
constexpr int32_t kBorderTwips = 4 * kTwipsPerPixel;
constexpr int32_t kCaptionTwips = 23 * kTwipsPerPixel;

constexpr int kEnterKey = 13;
constexpr int kEscapeKey = 27;

}  // namespace

MemoryWindow::MemoryWindow(
    const FormLayout& layout, FormEvents& events,
    std::function<void(MemoryWindow&)> run_modal,
    std::function<void(MemoryWindow&, const std::string&, int16_t)> on_focus)
    : layout_(layout),
      events_(events),
      run_modal_(std::move(run_modal)),
      on_focus_(std::move(on_focus)),
      caption_(layout.caption) {
  // The outer size adds the border on both sides and the caption bar once: a client area of 200 by
  // 100 pixels gives a window of 208 by 131.
  geometry_.width = layout.client_width + 2 * kBorderTwips;
  geometry_.height = layout.client_height + kCaptionTwips + 2 * kBorderTwips;
  for (const ControlLayout& c : layout.controls) {
    Control& control = controls_[{c.name, c.index}];
    control.layout = c;
    control.text = c.caption;
    control.enabled = c.enabled;
    control.value = c.value;
    // Starting at the bar's minimum keeps the thumb in range even when zero lies outside it.
    control.scroll = c.min;
    tab_order_.push_back({c.name, c.index});
  }
  // Stable, so that controls with equal tab_index keep the order of the layout. This order decides
  // which control gets the first focus and which of two equal access keys wins.
  std::stable_sort(
      tab_order_.begin(), tab_order_.end(), [this](const Key& a, const Key& b) {
        return controls_[a].layout.tab_index < controls_[b].layout.tab_index;
      });
  // One selected option button per frame, as in the real windows.
  for (const Key& key : tab_order_) {
    // When a layout marks two options of one frame, the first in tab order wins: selecting it
    // clears the second before the loop gets there.
    Control& c = controls_[key];
    if (c.layout.kind == ControlKind::kOptionButton && c.value) SelectOption(c);
  }
}

MemoryWindow::Control* MemoryWindow::Find(const std::string& name,
                                          int16_t index) {
  // Tested before the lookup, so that calls on an unloaded window do not reach the unknown-control
  // handler.
  if (unloaded_) return nullptr;
  const auto it =
      controls_.find(std::pair<std::string_view, int16_t>(name, index));
  if (it == controls_.end()) {
    if (on_unknown_control_) on_unknown_control_(name, index);
    return nullptr;
  }
  return &it->second;
}

// Find's default index of -1 applies, so a control with another index is not found here. A control
// of the wrong kind gives null without a call to the unknown-control handler.
MemoryWindow::Control* MemoryWindow::FindKind(const std::string& name,
                                              ControlKind kind) {
  Control* c = Find(name);
  return c != nullptr && c->layout.kind == kind ? c : nullptr;
}

// Usability is judged at each call: disabling the focused control makes this null, and enabling it
// again brings the focus back, because focused_ is kept.
MemoryWindow::Control* MemoryWindow::Focused() {
  if (!has_focus_) return nullptr;
  Control* c = Find(focused_.first, focused_.second);
  return c != nullptr && Usable(*c) ? c : nullptr;
}

bool MemoryWindow::Usable(const Control& c) {
  return c.enabled && c.layout.visible;
}

void MemoryWindow::SelectOption(Control& chosen) {
  for (auto& [key, c] : controls_) {
    if (c.layout.kind == ControlKind::kOptionButton &&
        c.layout.frame == chosen.layout.frame) {
      // Comparing addresses sets the chosen option and clears the others of its frame in one pass.
      c.value = &c == &chosen;
    }
  }
}

void MemoryWindow::UserClick(const std::string& name, int16_t index) {
  Control* c = Find(name, index);
  if (c == nullptr || !c->enabled) return;
  // The value changes before Click goes out, so that the form's handler already reads the new
  // state.
  if (c->layout.kind == ControlKind::kOptionButton) SelectOption(*c);
  if (c->layout.kind == ControlKind::kCheckBox) c->value = !c->value;
  events_.Click(name, index);
}

void MemoryWindow::UserScroll(const std::string& name, int32_t value) {
  Control* c = FindKind(name, ControlKind::kHScrollBar);
  if (c == nullptr || !c->enabled) return;
  // Clamped before the comparison, so dragging past the maximum raises no Change when the thumb is
  // already there.
  const int32_t next = ClampScroll(c->layout, value);
  if (next == c->scroll) return;
  c->scroll = next;
  events_.Change(name);
}

void MemoryWindow::UserStep(const std::string& name, ScrollStep step) {
  if (const Control* c = FindKind(name, ControlKind::kHScrollBar)) {
    UserScroll(name, ScrollAfterStep(c->layout, c->scroll, step));
  }
}

// A list box does not get Enter or Escape; they go to the window's KeyPress, as does any key when
// no usable control has the focus.
void MemoryWindow::UserKey(int key) {
  if (unloaded_) return;
  const Control* focused = Focused();
  if (focused != nullptr) {
    const ControlLayout& c = focused->layout;
    if (key == kEnterKey && c.kind == ControlKind::kCommandButton) {
      UserClick(c.name, c.index);
      return;
    }
    if (key == kEnterKey && c.kind == ControlKind::kTextBox && c.multi_line &&
        !c.read_only) {
      return;  // a new line
    }
    if (key != kEnterKey && key != kEscapeKey &&
        c.kind == ControlKind::kListBox) {
      events_.ControlKeyPress(c.name, key);
      return;
    }
  }
  events_.KeyPress(key);
}

bool MemoryWindow::UserAccessKey(char key) {
  if (unloaded_ || key == 0) return false;
  // Passing the typed key through AccessKey folds its case as a caption's mark is folded, so 'S'
  // finds "&Scan". The loop compares current texts, so SetText can move an access key.
  const char wanted = AccessKey(std::string{'&', key});
  for (const Key& k : tab_order_) {
    const Control& c = controls_[k];
    const ControlKind kind = c.layout.kind;
    if ((kind != ControlKind::kCommandButton &&
         kind != ControlKind::kOptionButton &&
         kind != ControlKind::kCheckBox) ||
        !Usable(c) || AccessKey(c.text) != wanted) {
      continue;
    }
    UserClick(k.first, k.second);
    return true;
  }
  return false;
}

void MemoryWindow::UserClose() {
  if (unloaded_ || !layout_.control_box) return;
  // The form can refuse by answering false, which leaves the window loaded and shown.
  if (events_.QueryClose()) Unload();
}

void MemoryWindow::Show() {
  if (unloaded_ || visible_) return;
  // Set before the focus and Activate are dealt with, so that a handler sees a visible window and
  // may hide it again.
  visible_ = true;
  if (Focused() == nullptr) {
    // The first control in tab order that can take the focus, as both
    // real toolkits give it.
    for (const Key& k : tab_order_) {
      const Control& c = controls_[k];
      if (TakesFocus(c.layout.kind) && Usable(c)) {
        SetFocus(k.first, k.second);
        break;
      }
    }
  }
  events_.Activate();
}

void MemoryWindow::ShowModal() {
  if (unloaded_) return;
  // Show returns early for a visible window; clearing the flag first makes it raise Activate here
  // too.
  visible_ = false;
  Show();
  // Activate may have hidden or unloaded the window, and then there is nothing to run. Without a
  // callback the call returns at once.
  if (visible_ && run_modal_) run_modal_(*this);
  visible_ = false;
}

void MemoryWindow::Hide() { visible_ = false; }

// Final, since unloaded_ is not reset. The controls stay in the map, so pointers to them held
// across an event handler remain valid.
void MemoryWindow::Unload() {
  visible_ = false;
  unloaded_ = true;
}

std::string MemoryWindow::Caption() {
  return unloaded_ ? std::string() : caption_;
}

void MemoryWindow::SetCaption(const std::string& caption) {
  if (!unloaded_) caption_ = caption;
}

TwipsRect MemoryWindow::Geometry() {
  return unloaded_ ? TwipsRect() : geometry_;
}

void MemoryWindow::SetPosition(int32_t left, int32_t top) {
  if (unloaded_) return;
  geometry_.left = left;
  geometry_.top = top;
}

std::string MemoryWindow::Text(const std::string& control, int16_t index) {
  const Control* c = Find(control, index);
  if (c == nullptr || c->layout.kind == ControlKind::kHScrollBar) return {};
  // A list's text is its selected item.
  if (c->layout.kind == ControlKind::kListBox) {
    // Relies on `selected` being -1 or a valid index, which RemoveItem, ClearItems and
    // SetSelectedIndex keep up.
    return c->selected < 0 ? std::string()
                           : c->items[static_cast<size_t>(c->selected)];
  }
  return c->text;
}

void MemoryWindow::SetText(const std::string& control, const std::string& text,
                           int16_t index) {
  Control* c = Find(control, index);
  if (c == nullptr || c->layout.kind == ControlKind::kListBox ||
      c->layout.kind == ControlKind::kHScrollBar) {
    return;
  }
  // A text box's maximum length bounds what the user types, not this.
  c->text = text;
}

bool MemoryWindow::Enabled(const std::string& control, int16_t index) {
  const Control* c = Find(control, index);
  return c != nullptr && c->enabled;
}

void MemoryWindow::SetEnabled(const std::string& control, bool enabled,
                              int16_t index) {
  if (Control* c = Find(control, index)) c->enabled = enabled;
}

bool MemoryWindow::Value(const std::string& control, int16_t index) {
  const Control* c = Find(control, index);
  return c != nullptr && c->value;
}

void MemoryWindow::SetValue(const std::string& control, bool value,
                            int16_t index) {
  Control* c = Find(control, index);
  if (c == nullptr) return;
  // Setting false clears just that option, so a frame can end up with none selected. Unlike
  // UserClick, this raises no Click.
  if (c->layout.kind == ControlKind::kOptionButton && value) {
    SelectOption(*c);
  } else if (c->layout.kind == ControlKind::kOptionButton ||
             c->layout.kind == ControlKind::kCheckBox) {
    c->value = value;
  }
}

void MemoryWindow::SetFocus(const std::string& control, int16_t index) {
  const Control* c = Find(control, index);
  // A refused request leaves the focus where it was and does not call on_focus_.
  if (c == nullptr || !TakesFocus(c->layout.kind) || !Usable(*c)) return;
  focused_ = {control, index};
  has_focus_ = true;
  if (on_focus_) on_focus_(*this, control, index);
}

void MemoryWindow::SetSelection(const std::string& control, int32_t start,
                                int32_t length) {
  Control* c = FindKind(control, ControlKind::kTextBox);
  if (c == nullptr) return;
  const int32_t size = static_cast<int32_t>(c->text.size());
  // The start is bounded first because the limit of the length depends on it: in "hello", start 3
  // and length 10 become 3 and 2.
  c->selection_start = std::clamp(start, 0, size);
  c->selection_length = std::clamp(length, 0, size - c->selection_start);
}

int32_t MemoryWindow::ScrollValue(const std::string& control) {
  const Control* c = FindKind(control, ControlKind::kHScrollBar);
  return c == nullptr ? 0 : c->scroll;
}

void MemoryWindow::SetScrollValue(const std::string& control, int32_t value) {
  if (Control* c = FindKind(control, ControlKind::kHScrollBar)) {
    // Clamped as in UserScroll, but no Change is raised when the program moves the thumb.
    c->scroll = ClampScroll(c->layout, value);
  }
}

void MemoryWindow::AddItem(const std::string& control,
                           const std::string& item) {
  Control* c = FindKind(control, ControlKind::kListBox);
  if (c == nullptr) return;
  if (c->layout.sorted) {
    const int32_t at =
        SortedInsertIndex(item, static_cast<int32_t>(c->items.size()),
                          [c](int32_t i) { return c->items[i]; });
    c->items.insert(c->items.begin() + at, item);
  } else {
    c->items.push_back(item);
  }
}

void MemoryWindow::RemoveItem(const std::string& control, int32_t index) {
  Control* c = FindKind(control, ControlKind::kListBox);
  // Erasing outside the vector would be undefined behaviour, so such an index is ignored.
  if (c == nullptr || index < 0 ||
      index >= static_cast<int32_t>(c->items.size())) {
    return;
  }
  c->items.erase(c->items.begin() + index);
  // The selection stays with its item, as in the real lists.
  if (index == c->selected) {
    c->selected = -1;
  } else if (index < c->selected) {
    // With item 3 selected, removing item 1 makes it 2; removing item 5 takes neither branch.
    --c->selected;
  }
}

void MemoryWindow::ClearItems(const std::string& control) {
  if (Control* c = FindKind(control, ControlKind::kListBox)) {
    c->items.clear();
    c->selected = -1;
  }
}

int32_t MemoryWindow::ItemCount(const std::string& control) {
  const Control* c = FindKind(control, ControlKind::kListBox);
  return c == nullptr ? 0 : static_cast<int32_t>(c->items.size());
}

std::string MemoryWindow::Item(const std::string& control, int32_t index) {
  const Control* c = FindKind(control, ControlKind::kListBox);
  if (c == nullptr || index < 0 ||
      index >= static_cast<int32_t>(c->items.size())) {
    return {};
  }
  return c->items[static_cast<size_t>(index)];
}

int32_t MemoryWindow::SelectedIndex(const std::string& control) {
  const Control* c = FindKind(control, ControlKind::kListBox);
  return c == nullptr ? -1 : c->selected;
}

void MemoryWindow::SetSelectedIndex(const std::string& control, int32_t index) {
  Control* c = FindKind(control, ControlKind::kListBox);
  if (c == nullptr) return;
  // An index out of range clears the selection instead of being clamped: with two items, 2 gives
  // -1.
  c->selected =
      index >= 0 && index < static_cast<int32_t>(c->items.size()) ? index : -1;
}

}  // namespace quil::ui
