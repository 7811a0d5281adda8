/*
 * Implements a window purely in memory, with no screen behind it. The constructor copies the
 * layout's controls into a map keyed by name and index, and the getters and setters work on those
 * copies; an unknown name is ignored or yields an empty value. UserClick and UserScroll play the
 * user: they change the state first and then raise the event, while the setters raise none. Show
 * and ShowModal raise Activate, and ShowModal then hands over to the run_modal callback. After
 * Unload, showing and user actions do nothing.
 */
#include "ui/memory_window.h"

#include <algorithm>

#include "base/text.h"

namespace quil::ui {

namespace {

// A border and caption bar of usual size around the client area.
constexpr int32_t kBorderTwips = 4 * kTwipsPerPixel;
constexpr int32_t kCaptionTwips = 23 * kTwipsPerPixel;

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
  // Geometry is the outer size: the client width plus 8 pixels of border, and the client height
  // plus 31 pixels for borders and caption bar.
  geometry_.width = layout.client_width + 2 * kBorderTwips;
  geometry_.height = layout.client_height + kCaptionTwips + 2 * kBorderTwips;
  for (const ControlLayout& c : layout.controls) {
    Control& control = controls_[{c.name, c.index}];
    control.layout = c;
    control.text = c.caption;
    control.enabled = c.enabled;
    control.value = c.value;
    // Starts at the lower bound, so the value is within range before anyone sets it.
    control.scroll = c.min;
  }
}

MemoryWindow::Control* MemoryWindow::Find(const std::string& name,
                                          int16_t index) {
  const auto it = controls_.find({name, index});
  return it == controls_.end() ? nullptr : &it->second;
}

// Goes by frame and kind, not by name: choosing WasTun(3) clears WasTun(2) but leaves WoScannen
// and the button in the same frame alone.
void MemoryWindow::SelectOption(Control& chosen) {
  for (auto& [key, c] : controls_) {
    if (c.layout.kind == ControlKind::kOptionButton &&
        c.layout.frame == chosen.layout.frame) {
      c.value = &c == &chosen;
    }
  }
}

void MemoryWindow::UserClick(const std::string& name, int16_t index) {
  Control* c = Find(name, index);
  if (c == nullptr || !c->enabled || unloaded_) return;
  if (c->layout.kind == ControlKind::kOptionButton) SelectOption(*c);
  if (c->layout.kind == ControlKind::kCheckBox) c->value = !c->value;
  // Raised last, so that a handler reading Value already sees the new state.
  events_.Click(name, index);
}

void MemoryWindow::UserScroll(const std::string& name, int32_t value) {
  Control* c = Find(name);
  if (c == nullptr || !c->enabled || unloaded_) return;
  // With a range of 0 to 20, a request for 25 gives 20. Change is raised even if the value ends up
  // the same.
  c->scroll = std::clamp(value, c->layout.min, c->layout.max);
  events_.Change(name);
}

void MemoryWindow::Show() {
  if (unloaded_) return;
  visible_ = true;
  events_.Activate();
}

void MemoryWindow::ShowModal() {
  if (unloaded_) return;
  // Set before Activate, so the handler finds the window visible.
  visible_ = true;
  events_.Activate();
  // Takes the place of a message loop: the callback does what the user would do. Without one, the
  // call returns at once; either way the window ends up hidden.
  if (run_modal_) run_modal_(*this);
  visible_ = false;
}

void MemoryWindow::Hide() { visible_ = false; }

void MemoryWindow::Unload() {
  visible_ = false;
  unloaded_ = true;
}

void MemoryWindow::SetPosition(int32_t left, int32_t top) {
  geometry_.left = left;
  geometry_.top = top;
}

std::string MemoryWindow::Text(const std::string& control, int16_t index) {
  const Control* c = Find(control, index);
  return c == nullptr ? std::string() : c->text;
}

void MemoryWindow::SetText(const std::string& control, const std::string& text,
                           int16_t index) {
  Control* c = Find(control, index);
  if (c == nullptr) return;
  c->text = text;
  // A limit of 0 means none. With 260, a text of 300 bytes keeps its first 260. The first text
  // from the layout doesn't pass through here.
  if (c->layout.max_length > 0 &&
      c->text.size() > static_cast<size_t>(c->layout.max_length)) {
    c->text.resize(static_cast<size_t>(c->layout.max_length));
  }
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
  // Turning a choice on clears the rest of its group; turning it off touches no other, so the
  // group may be left with none on.
  if (c->layout.kind == ControlKind::kOptionButton && value) {
    SelectOption(*c);
  } else {
    c->value = value;
  }
}

void MemoryWindow::SetFocus(const std::string& control, int16_t index) {
  if (Find(control, index) != nullptr && on_focus_) {
    on_focus_(*this, control, index);
  }
}

void MemoryWindow::SetSelection(const std::string& control, int32_t start,
                                int32_t length) {
  Control* c = Find(control);
  if (c == nullptr) return;
  const int32_t size = static_cast<int32_t>(c->text.size());
  // The start is limited first because the length depends on it: for 10 characters, start 8 and
  // length 5 become 8 and 2.
  c->selection_start = std::clamp(start, 0, size);
  c->selection_length = std::clamp(length, 0, size - c->selection_start);
}

int32_t MemoryWindow::ScrollValue(const std::string& control) {
  const Control* c = Find(control);
  return c == nullptr ? 0 : c->scroll;
}

void MemoryWindow::SetScrollValue(const std::string& control, int32_t value) {
  if (Control* c = Find(control)) {
    c->scroll = std::clamp(value, c->layout.min, c->layout.max);
  }
}

void MemoryWindow::AddItem(const std::string& control, const std::string& item) {
  Control* c = Find(control);
  if (c == nullptr) return;
  if (c->layout.sorted) {
    c->items.insert(
        std::upper_bound(c->items.begin(), c->items.end(), item,
                         [](const std::string& a, const std::string& b) {
                           return LessWithoutCase(a, b);
                         }),
        item);
  } else {
    c->items.push_back(item);
  }
}

void MemoryWindow::RemoveItem(const std::string& control, int32_t index) {
  Control* c = Find(control);
  if (c == nullptr || index < 0 ||
      index >= static_cast<int32_t>(c->items.size())) {
    return;
  }
  c->items.erase(c->items.begin() + index);
  // Drops a selection that now lies past the end: with three items and index 2 selected, removing
  // one leaves two and gives -1.
  if (c->selected >= static_cast<int32_t>(c->items.size())) c->selected = -1;
}

void MemoryWindow::ClearItems(const std::string& control) {
  if (Control* c = Find(control)) {
    c->items.clear();
    c->selected = -1;
  }
}

int32_t MemoryWindow::ItemCount(const std::string& control) {
  const Control* c = Find(control);
  return c == nullptr ? 0 : static_cast<int32_t>(c->items.size());
}

std::string MemoryWindow::Item(const std::string& control, int32_t index) {
  const Control* c = Find(control);
  if (c == nullptr || index < 0 ||
      index >= static_cast<int32_t>(c->items.size())) {
    return {};
  }
  return c->items[static_cast<size_t>(index)];
}

int32_t MemoryWindow::SelectedIndex(const std::string& control) {
  const Control* c = Find(control);
  return c == nullptr ? -1 : c->selected;
}

void MemoryWindow::SetSelectedIndex(const std::string& control, int32_t index) {
  Control* c = Find(control);
  if (c == nullptr) return;
  // An index outside the list, including -1, clears the selection.
  c->selected =
      index >= 0 && index < static_cast<int32_t>(c->items.size()) ? index : -1;
}

}  // namespace quil::ui
