/*
 * Builds an FLTK window from a form's layout, serves the form's reads and writes of its controls,
 * and turns FLTK callbacks into FormEvents calls. The constructor makes the widgets hidden, Show
 * or ShowModal brings them on screen, and Unload drops them, after which the calls do nothing or
 * return an empty result. controls_ pairs each layout with its widget and is what the lookups
 * search. The shared ToolkitState holds the active window, the number of live windows and the
 * depth of running handlers. A handler may unload the window or destroy this object, so names and
 * the alive flag are copied before form code runs.
 */
#include "toolkit/toolkit_fltk_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_utf8.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "base/cp1252.h"
#include "base/text.h"
#include "toolkit/access_key.h"
#include "toolkit/toolkit_rules.h"

namespace quil::ui::fltk {

FltkWindow::FltkWindow(const FormLayout& layout, FormEvents& events,
                       std::shared_ptr<ToolkitState> state)
    : events_(events),
      state_(std::move(state)),
      control_box_(layout.control_box),
      dialog_(layout.dialog_frame || !layout.show_in_taskbar) {
  RegisterPlainLabel();
  ++state_->live_windows;
  // The list is complete before the first widget is made: ParentFrame and OrderKey search all of
  // it, and AddChildren keeps pointers to its elements.
  controls_.reserve(layout.controls.size());
  for (const ControlLayout& control : layout.controls) {
    controls_.push_back(Control{control, nullptr});
  }

  // At least one pixel, even if the layout gives zero or less than a pixel of twips.
  int width = std::max(Pixels(layout.client_width), 1);
  int height = std::max(Pixels(layout.client_height), 1);
  window_ = new FormWindow(width, height, this);
  window_->copy_label(ToUtf8(layout.caption).c_str());
  window_->labeltype(kPlainLabel);
  // A fixed size: the window manager offers neither resizing nor
  // maximising. FLTK has no separate say over the minimise button.
  window_->size_range(width, height, width, height);
  // Control box or not, the border stays: FLTK cannot remove only the
  // close button, so without a control box the close request is ignored.
  window_->callback(OnClose, this);
  if (dialog_) window_->set_non_modal();
  if (layout.has_icon) window_->icon(ProgramIcon());

  // Tab moves through the children of a group in the order they were
  // made, so they are made in tab order.
  window_->begin();
  // The empty name stands for the window itself, as ParentFrame returns it for controls outside
  // any frame.
  AddChildren("", 0, 0);
  window_->end();

  // A second pass, because setonly() clears the sibling radio buttons and needs the whole group to
  // exist. If a layout selects several in one group, the last one in layout order stays selected.
  for (Control& control : controls_) {
    if (control.layout.kind == ControlKind::kOptionButton &&
        control.layout.value && control.widget != nullptr) {
      static_cast<Fl_Button*>(control.widget)->setonly();
    }
  }
}

// The flag is cleared first: ShowModal and OnCloseRequest hold their own pointer to it and read it
// to learn that no member may be touched any more. Unload returns at once if the window is gone
// already.
FltkWindow::~FltkWindow() {
  *alive_ = false;
  Unload();
}

std::string FltkWindow::ParentFrame(const ControlLayout& control) const {
  // A control that names itself as its frame counts as sitting on the window; otherwise it would
  // be its own parent and never be made.
  if (control.frame.empty() || control.frame == control.name) return "";
  for (const Control& other : controls_) {
    if (other.layout.kind == ControlKind::kFrame &&
        other.layout.name == control.frame) {
      return control.frame;
    }
  }
  return "";  // an unknown frame: the control sits on the window
}

// A frame takes the lowest key among its children, nested frames included, and its own tab index
// only when it is empty. A frame with tab index 9 that holds controls 4 and 2 sorts as 2, ahead of
// a control 3 on the window.
int FltkWindow::OrderKey(const ControlLayout& control) const {
  if (control.kind != ControlKind::kFrame) return control.tab_index;
  // A frame goes where its first control goes.
  int key = INT_MAX;
  for (const Control& child : controls_) {
    // Compares addresses, so the argument has to be a layout stored in controls_, not a copy.
    if (&child.layout != &control &&
        ParentFrame(child.layout) == control.name) {
      key = std::min(key, OrderKey(child.layout));
    }
  }
  return key == INT_MAX ? control.tab_index : key;
}

// Layout positions are relative to the frame, but FLTK wants them relative to the window, so the
// frame's position is passed down as the origin. A control at 10, 5 in a frame at 20, 30 is made
// at 30, 35.
void FltkWindow::AddChildren(const std::string& frame, int origin_x,
                             int origin_y) {
  std::vector<Control*> children;
  for (Control& control : controls_) {
    if (control.widget == nullptr && ParentFrame(control.layout) == frame) {
      children.push_back(&control);
    }
  }
  // Stable, so controls with equal keys keep their layout order.
  std::stable_sort(children.begin(), children.end(),
                   [this](const Control* a, const Control* b) {
                     return OrderKey(a->layout) < OrderKey(b->layout);
                   });
  for (Control* child : children) {
    if (child->widget != nullptr) continue;  // made by a nested frame
    CreateControl(*child, origin_x, origin_y);
    if (child->layout.kind == ControlKind::kFrame) {
      auto* group = static_cast<Fl_Group*>(child->widget);
      // begin() makes the frame the current group, which new widgets join by themselves. end()
      // makes its parent current again; without it the frame's later siblings would land inside
      // it.
      group->begin();
      AddChildren(child->layout.name, group->x(), group->y());
      group->end();
    }
  }
}

// The new widget joins FLTK's current group and is deleted with it; Control::widget only refers to
// it. The caller must have opened the right group.
void FltkWindow::CreateControl(Control& control, int origin_x, int origin_y) {
  const ControlLayout& layout = control.layout;
  int x = origin_x + Pixels(layout.rect.left);
  int y = origin_y + Pixels(layout.rect.top);
  int w = Pixels(layout.rect.width);
  int h = Pixels(layout.rect.height);
  Fl_Widget* widget = nullptr;
  switch (layout.kind) {
    case ControlKind::kFrame: {
      auto* frame = new FrameGroup(x, y, w, h);
      // A new group makes itself current. It is closed here and reopened by AddChildren once its
      // widget is recorded.
      frame->end();
      widget = frame;
      break;
    }
    case ControlKind::kCommandButton:
      widget = new Fl_Button(x, y, w, h);
      break;
    case ControlKind::kOptionButton: {
      // Radio buttons are exclusive among the siblings of one group, and
      // each frame is a group.
      auto* option = new Fl_Round_Button(x, y, w, h);
      option->type(FL_RADIO_BUTTON);
      option->box(FL_FLAT_BOX);
      option->value(layout.value ? 1 : 0);
      widget = option;
      break;
    }
    case ControlKind::kCheckBox: {
      auto* check = new Fl_Check_Button(x, y, w, h);
      check->box(FL_FLAT_BOX);
      check->value(layout.value ? 1 : 0);
      widget = check;
      break;
    }
    case ControlKind::kTextBox: {
      Fl_Input* input = layout.multi_line ? new Fl_Multiline_Input(x, y, w, h)
                                          : new Fl_Input(x, y, w, h);
      input->textfont(layout.bold ? FL_HELVETICA_BOLD : FL_HELVETICA);
      input->textsize(kFontSize);
      // Without a horizontal scroll bar a multi-line box wraps its lines.
      if (layout.multi_line && !layout.horizontal_scroll) input->wrap(1);
      if (layout.read_only) input->readonly(1);
      // Zero or less means no limit, and FLTK's default stays.
      if (layout.max_length > 0) input->maximum_size(layout.max_length);
      std::string text = layout.caption;
      if (layout.multi_line) text = ReplaceAll(text, "\r\n", "\n");
      input->value(ToUtf8(text).c_str());
      widget = input;
      break;
    }
    case ControlKind::kLabel:
      widget = new LabelBox(x, y, w, h);
      break;
    case ControlKind::kListBox: {
      auto* list = new ListBox(x, y, w, h, this);
      list->textfont(layout.bold ? FL_HELVETICA_BOLD : FL_HELVETICA);
      list->textsize(kFontSize);
      widget = list;
      break;
    }
    case ControlKind::kHScrollBar: {
      // At least 1, or a click in the trough would not move the thumb.
      auto* bar = new ScrollBar(x, y, w, h, std::max(layout.large_change, 1));
      bar->type(FL_HORIZONTAL);
      bar->bounds(layout.min, layout.max);
      bar->linesize(std::max(layout.small_change, 1));
      // Computed in double, so bounds far apart cannot overflow, and absolute, since the bounds
      // may be reversed.
      double range = std::abs(static_cast<double>(layout.max) - layout.min);
      double page = std::max(layout.large_change, 1);
      // The thumb's share of the trough: a range of 90 with a page of 10 gives 0.1. With equal
      // bounds it fills the trough.
      bar->slider_size(range > 0 ? page / (range + page) : 1.0);
      bar->value(layout.min);
      // The starting value counts as reported, so only a move away from it is a change.
      bar->set_reported(layout.min);
      // Steps report at once; a dragged thumb reports when released.
      bar->when(FL_WHEN_CHANGED | FL_WHEN_RELEASE);
      widget = bar;
      break;
    }
  }
  // Set before SetLabel, which reaches the widget through the control.
  control.widget = widget;
  ApplyFont(widget, layout.bold);
  widget->callback(OnCallback, this);
  // A text box has its caption as its value already, and FLTK would draw a label on a list or
  // scroll bar in addition to its contents.
  if (layout.kind != ControlKind::kTextBox &&
      layout.kind != ControlKind::kListBox &&
      layout.kind != ControlKind::kHScrollBar) {
    SetLabel(control, layout.caption);
  }
  if (!layout.enabled) widget->deactivate();
  if (!layout.visible) widget->hide();
}

void FltkWindow::SetLabel(Control& control, const std::string& text) {
  std::string utf8 = ToUtf8(text);
  control.widget->copy_label(utf8.c_str());
  if (control.layout.kind == ControlKind::kCommandButton ||
      control.layout.kind == ControlKind::kOptionButton ||
      control.layout.kind == ControlKind::kCheckBox) {
    // FLTK underlines the letter after '&'; Alt with it presses the button.
    const char key = AccessKey(text);
    // FLTK shortcuts hold Unicode values, so the Windows-1252 byte is converted and lowered: 'S'
    // becomes FL_ALT with 's'. Without an access key the result is 0, which also removes the
    // shortcut of an earlier caption.
    const unsigned shortcut =
        key == 0 ? 0
                 : FL_ALT | static_cast<unsigned>(fl_tolower(Cp1252ToCodePoint(
                                static_cast<unsigned char>(key))));
    static_cast<Fl_Button*>(control.widget)
        ->shortcut(static_cast<int>(shortcut));
  }
  control.widget->redraw();
}

// The index tells apart controls that share a name, so both must match. Controls without a widget
// are passed over, which makes every lookup fail once the window is unloaded.
FltkWindow::Control* FltkWindow::Find(const std::string& name, int16_t index) {
  for (Control& control : controls_) {
    if (control.widget != nullptr && control.layout.name == name &&
        control.layout.index == index) {
      return &control;
    }
  }
  return nullptr;
}

FltkWindow::Control* FltkWindow::Find(const Fl_Widget* widget) {
  for (Control& control : controls_) {
    if (control.widget == widget) return &control;
  }
  return nullptr;
}

// Takes the first control of that name and kind, whatever its index. The check of the kind is what
// makes the casts in FindList and FindScrollBar valid.
FltkWindow::Control* FltkWindow::FindKind(const std::string& name,
                                          ControlKind kind) {
  for (Control& control : controls_) {
    if (control.widget != nullptr && control.layout.name == name &&
        control.layout.kind == kind) {
      return &control;
    }
  }
  return nullptr;
}

Fl_Hold_Browser* FltkWindow::FindList(const std::string& name) {
  Control* control = FindKind(name, ControlKind::kListBox);
  return control ? static_cast<Fl_Hold_Browser*>(control->widget) : nullptr;
}

ScrollBar* FltkWindow::FindScrollBar(const std::string& name) {
  Control* control = FindKind(name, ControlKind::kHScrollBar);
  return control ? static_cast<ScrollBar*>(control->widget) : nullptr;
}

void FltkWindow::PrepareShow() {
  // While this is set, OnWindowFocus ignores the focus events that FLTK sends during show().
  // FinishShow clears it and reports the activation itself, so the two have to be called as a
  // pair.
  showing_ = true;
  // A window that is shown again becomes active again.
  if (!window_->shown() && state_->active == this) state_->active = nullptr;
}

void FltkWindow::FinishShow() {
  // Only the first show chooses a focus; later ones leave it to FLTK.
  if (!shown_before_) {
    shown_before_ = true;
    const Control* first = nullptr;
    for (const Control& control : controls_) {
      Fl_Widget* widget = control.widget;
      // The _r forms look at the parents too, so a control in a disabled or hidden frame is not
      // chosen.
      if (widget == nullptr || !TakesFocus(control.layout.kind) ||
          !widget->active_r() || !widget->visible_r()) {
        continue;
      }
      // Strictly less, so of equal tab indexes the first in the layout wins.
      if (first == nullptr ||
          control.layout.tab_index < first->layout.tab_index) {
        first = &control;
      }
    }
    if (first != nullptr) Fl::focus(first->widget);
  }
  // Cleared before MarkActive, because the Activate handler is form code during which focus
  // changes count again.
  showing_ = false;
  MarkActive();
}

void FltkWindow::MarkActive() {
  if (state_->active == this) return;
  // Recorded before the handler runs, so a focus event raised from inside it does not report the
  // same activation twice.
  state_->active = this;
  Deliver([](FormEvents& events) { events.Activate(); });
}

void FltkWindow::Show() {
  if (window_ == nullptr) return;
  PrepareShow();
  window_->show();
  FinishShow();
}

// Returns when the window is hidden or unloaded or this object is destroyed; until then it runs
// the event loop itself.
void FltkWindow::ShowModal() {
  if (window_ == nullptr) return;
  // FLTK changes the modality of hidden windows only.
  if (window_->shown()) window_->hide();
  // Has to follow the hide() and precede the show(). It removes the non-modal state that the
  // constructor gives a dialog.
  window_->clear_modal_states();
  window_->set_modal();
  PrepareShow();
  window_->show();
  // Copied before FinishShow, whose Activate handler may destroy this object. From there on the
  // local copy is the only thing that may be read first, so the loop tests it ahead of window_.
  std::shared_ptr<bool> alive = alive_;
  FinishShow();
  while (*alive && window_ != nullptr && window_->shown()) Fl::wait();
  if (*alive) RestoreModality();
}

// Runs after the modal loop, when the window is hidden and accepts the change, so that a later
// Show does not block the other windows.
void FltkWindow::RestoreModality() {
  if (window_ == nullptr) return;
  window_->clear_modal_states();
  if (dialog_) window_->set_non_modal();
}

void FltkWindow::Hide() {
  if (window_ != nullptr) window_->hide();
}

bool FltkWindow::Visible() { return window_ != nullptr && window_->shown(); }

void FltkWindow::Unload() {
  if (window_ == nullptr) return;
  FormWindow* window = window_;
  // Cleared first, so a second Unload or any call that arrives during the teardown finds no
  // window.
  window_ = nullptr;
  // Nothing of the deleted window may call back into this object.
  window->Detach();
  window->user_data(nullptr);
  for (Control& control : controls_) {
    if (control.widget == nullptr) continue;
    control.widget->user_data(nullptr);
    if (control.layout.kind == ControlKind::kListBox) {
      static_cast<ListBox*>(control.widget)->Detach();
    }
    // Only forgotten here: the window owns its widgets and deletes them with itself.
    control.widget = nullptr;
  }
  // Leaves no pointer to an unloaded window in the shared state. The count goes down once for each
  // constructor call, as the early return lets no second Unload reach it.
  if (state_->active == this) state_->active = nullptr;
  --state_->live_windows;
  window->hide();
  // Inside a handler FLTK may still be working in this window or one of its widgets further up the
  // stack, so the deletion waits for the event loop. Otherwise it can happen at once.
  if (state_->depth > 0) {
    Fl::delete_widget(window);
  } else {
    delete window;
  }
}

std::string FltkWindow::Caption() {
  return window_ != nullptr ? FromUtf8(window_->label()) : std::string();
}

void FltkWindow::SetCaption(const std::string& caption) {
  if (window_ != nullptr) window_->copy_label(ToUtf8(caption).c_str());
}

// Gives the outer rectangle in twips, frame and title bar included. A window that is not shown has
// no decoration to measure and reports its client area; an unloaded one gives a default rectangle.
TwipsRect FltkWindow::Geometry() {
  if (window_ == nullptr) return {};
  int left = window_->x();
  int top = window_->y();
  int width = window_->w();
  int height = window_->h();
  if (window_->shown()) {
    // FLTK knows the decorated size only; the frame is taken to be as wide
    // at the bottom as at the sides, with the title bar on top.
    int side = (window_->decorated_w() - width) / 2;
    // A client area of 400 by 300 decorated to 408 by 330 gives a side of 4 and a title of 26.
    int title = window_->decorated_h() - height - side;
    left = window_->x_root() - side;
    top = window_->y_root() - title;
    width = window_->decorated_w();
    height = window_->decorated_h();
  }
  return {left * kTwipsPerPixel, top * kTwipsPerPixel, width * kTwipsPerPixel,
          height * kTwipsPerPixel};
}

// The reverse of Geometry: the arguments name the outer corner, while FLTK places the client area.
// With a side of 4, an outer left of 100 pixels puts the client area at 104.
void FltkWindow::SetPosition(int32_t left, int32_t top) {
  if (window_ == nullptr) return;
  int side = 0;
  int title = 0;
  if (window_->shown()) {
    side = (window_->decorated_w() - window_->w()) / 2;
    title = window_->decorated_h() - window_->h() - side;
  }
  window_->position(Pixels(left) + side, Pixels(top) + title);
}

std::string FltkWindow::Text(const std::string& name, int16_t index) {
  Control* control = Find(name, index);
  if (control == nullptr) return "";
  switch (control->layout.kind) {
    case ControlKind::kTextBox: {
      std::string text =
          FromUtf8(static_cast<Fl_Input_*>(control->widget)->value());
      return control->layout.multi_line ? ReplaceAll(text, "\n", "\r\n") : text;
    }
    case ControlKind::kListBox: {
      auto* list = static_cast<Fl_Hold_Browser*>(control->widget);
      // FLTK numbers lines from 1 and gives 0 for no selection, which reads as empty text.
      return list->value() > 0
                 ? FromUtf8(ListBox::Shown(list->text(list->value())))
                 : "";
    }
    case ControlKind::kHScrollBar:
      return "";
    default:
      // The label is returned as it was set, with its '&' still in it.
      return FromUtf8(control->widget->label());
  }
}

void FltkWindow::SetText(const std::string& name, const std::string& text,
                         int16_t index) {
  Control* control = Find(name, index);
  if (control == nullptr) return;
  switch (control->layout.kind) {
    case ControlKind::kTextBox: {
      std::string shown =
          control->layout.multi_line ? ReplaceAll(text, "\r\n", "\n") : text;
      static_cast<Fl_Input_*>(control->widget)->value(ToUtf8(shown).c_str());
      break;
    }
    case ControlKind::kListBox:
    case ControlKind::kHScrollBar:
      break;
    default:
      SetLabel(*control, text);
      break;
  }
}

bool FltkWindow::Enabled(const std::string& name, int16_t index) {
  Control* control = Find(name, index);
  // The control's own state: one that is enabled inside a disabled frame still answers true.
  return control != nullptr && control->widget->active();
}

void FltkWindow::SetEnabled(const std::string& name, bool enabled,
                            int16_t index) {
  Control* control = Find(name, index);
  if (control == nullptr) return;
  if (enabled) {
    control->widget->activate();
  } else {
    control->widget->deactivate();
  }
}

bool FltkWindow::Value(const std::string& name, int16_t index) {
  Control* control = Find(name, index);
  if (control == nullptr ||
      (control->layout.kind != ControlKind::kOptionButton &&
       control->layout.kind != ControlKind::kCheckBox)) {
    return false;
  }
  return static_cast<Fl_Button*>(control->widget)->value() != 0;
}

void FltkWindow::SetValue(const std::string& name, bool value, int16_t index) {
  Control* control = Find(name, index);
  if (control == nullptr ||
      (control->layout.kind != ControlKind::kOptionButton &&
       control->layout.kind != ControlKind::kCheckBox)) {
    return;
  }
  auto* button = static_cast<Fl_Button*>(control->widget);
  if (control->layout.kind == ControlKind::kOptionButton && value) {
    button->setonly();  // clears the others of its group
  } else {
    // Clearing an option button selects no other, so its group may be left with none. Neither
    // branch runs a callback, so the form gets no Click for its own change.
    button->value(value ? 1 : 0);
  }
}

void FltkWindow::SetFocus(const std::string& name, int16_t index) {
  Control* control = Find(name, index);
  if (control == nullptr || !TakesFocus(control->layout.kind) ||
      !control->widget->active_r() || !control->widget->visible()) {
    return;
  }
  Fl::focus(control->widget);
}

void FltkWindow::SetSelection(const std::string& name, int32_t start,
                              int32_t length) {
  Control* control = Find(name, -1);
  if (control == nullptr || control->layout.kind != ControlKind::kTextBox) {
    return;
  }
  // The offsets count the core's characters; the widget counts UTF-8
  // bytes, with one "\n" for each "\r\n".
  std::string text = Text(name, -1);
  bool multi_line = control->layout.multi_line;
  // Converts the text before the offset and counts its bytes. In an accented e, "\r\n" and "ab",
  // offset 3 becomes 3, as the letter takes two bytes and the line break one; offset 4 becomes 4.
  auto offset = [&text, multi_line](int64_t chars) {
    // Offsets outside the text move to its start or end, which also keeps substr in range.
    chars = std::clamp<int64_t>(chars, 0, static_cast<int64_t>(text.size()));
    std::string prefix = text.substr(0, static_cast<size_t>(chars));
    if (multi_line) prefix = ReplaceAll(prefix, "\r\n", "\n");
    return static_cast<int>(ToUtf8(prefix).size());
  };
  int begin = offset(start);
  // Added in 64 bits, so a very large length that means "to the end" cannot overflow. A negative
  // length selects nothing.
  int end = offset(static_cast<int64_t>(start) + std::max(length, 0));
  // The caret goes to the end of the selection, as in Windows.
  static_cast<Fl_Input_*>(control->widget)->position(end, begin);
}

int32_t FltkWindow::ScrollValue(const std::string& name) {
  ScrollBar* bar = FindScrollBar(name);
  return bar != nullptr ? static_cast<int32_t>(bar->round(bar->value())) : 0;
}

void FltkWindow::SetScrollValue(const std::string& name, int32_t value) {
  ScrollBar* bar = FindScrollBar(name);
  if (bar == nullptr) return;
  // Fl_Valuator::value() calls nobody back: the form's own change is not
  // reported to it.
  bar->value(bar->clamp(value));
  // Read back from the bar, as clamping may have altered the value. Without this, a later callback
  // at the same value would pass for a change by the user.
  bar->set_reported(static_cast<int32_t>(bar->round(bar->value())));
}

void FltkWindow::AddItem(const std::string& name, const std::string& item) {
  Control* control = FindKind(name, ControlKind::kListBox);
  if (control == nullptr) return;
  auto* list = static_cast<Fl_Hold_Browser*>(control->widget);
  std::string utf8 = ListBox::Stored(ToUtf8(item));
  if (!control->layout.sorted) {
    list->add(utf8.c_str());
    return;
  }
  // The comparison needs the core's text, so the stored lines lose their "@." and go back to
  // Windows-1252 first.
  const int32_t at = SortedInsertIndex(item, list->size(), [list](int32_t i) {
    return FromUtf8(ListBox::Shown(list->text(i + 1)));
  });
  // The position counts from 0 and FLTK's lines from 1; the new line goes in front of the one now
  // there.
  list->insert(at + 1, utf8.c_str());
}

void FltkWindow::RemoveItem(const std::string& name, int32_t index) {
  Fl_Hold_Browser* list = FindList(name);
  if (list != nullptr && index >= 0 && index < list->size()) {
    list->remove(index + 1);
  }
}

void FltkWindow::ClearItems(const std::string& name) {
  Fl_Hold_Browser* list = FindList(name);
  if (list != nullptr) list->clear();
}

int32_t FltkWindow::ItemCount(const std::string& name) {
  Fl_Hold_Browser* list = FindList(name);
  return list != nullptr ? list->size() : 0;
}

std::string FltkWindow::Item(const std::string& name, int32_t index) {
  Fl_Hold_Browser* list = FindList(name);
  if (list == nullptr || index < 0 || index >= list->size()) return "";
  return FromUtf8(ListBox::Shown(list->text(index + 1)));
}

int32_t FltkWindow::SelectedIndex(const std::string& name) {
  Fl_Hold_Browser* list = FindList(name);
  // FLTK's 0 for no selection becomes -1.
  return list != nullptr ? list->value() - 1 : -1;
}

void FltkWindow::SetSelectedIndex(const std::string& name, int32_t index) {
  Fl_Hold_Browser* list = FindList(name);
  if (list == nullptr) return;
  // Any index outside the list, such as -1, clears the selection.
  if (index < 0 || index >= list->size()) {
    list->deselect();
    return;
  }
  list->select(index + 1);
  // As little scrolling as shows the item, as in Windows. A full redraw:
  // the browser's scrolled partial redraw left stale rows on screen.
  list->make_visible(index + 1);
  list->redraw();
}

void FltkWindow::OnControl(Fl_Widget* widget) {
  Control* control = Find(widget);
  if (control == nullptr) return;
  // Copied, not referenced: the handler may destroy this object and the control list with it while
  // the name is still in use.
  std::string name = control->layout.name;
  int16_t index = control->layout.index;
  switch (control->layout.kind) {
    case ControlKind::kOptionButton:
      // Only the button that became selected reports.
      if (static_cast<Fl_Button*>(widget)->value() == 0) return;
      [[fallthrough]];
    case ControlKind::kCommandButton:
    case ControlKind::kCheckBox:
      Deliver(
          [&name, index](FormEvents& events) { events.Click(name, index); });
      return;
    case ControlKind::kHScrollBar: {
      // A dragged thumb reports once, when it is released.
      if (Fl::event() == FL_DRAG) return;
      auto* bar = static_cast<ScrollBar*>(widget);
      auto value = static_cast<int32_t>(bar->round(bar->value()));
      // FLTK calls back again on release after steps that were already reported, and this drops
      // the repeat.
      if (value == bar->reported()) return;
      // Recorded before the handler runs. A handler that calls SetScrollValue stores its own
      // value, which would be overwritten if this came later.
      bar->set_reported(value);
      Deliver([&name](FormEvents& events) { events.Change(name); });
      return;
    }
    default:
      return;
  }
}

void FltkWindow::OnCloseRequest() {
  // FLTK also asks to close the window on an Escape that nothing took,
  // such as one typed while no control has the focus. Escape closes no
  // window here: it is a key press like any other.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
    Deliver([](FormEvents& events) { events.KeyPress(27); });
    return;
  }
  // Without a control box the form is not even asked.
  if (!control_box_) return;
  // Both are held locally because QueryClose may destroy this object, and the depth still has to
  // be lowered afterwards.
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ToolkitState> state = state_;
  // FLTK is inside the window's callback until this returns, so the
  // unloading counts as inside a handler too.
  ++state->depth;
  // A refusal leaves the window open. The flag is tested after the question, before any member is
  // used again.
  if (events_.QueryClose() && *alive) Unload();
  --state->depth;
}

void FltkWindow::OnWindowFocus() {
  // FLTK sends the window FL_FOCUS whenever the focus moves inside it too;
  // MarkActive reports only a change of window.
  if (!showing_ && window_ != nullptr && window_->shown()) MarkActive();
}

bool FltkWindow::OnWindowKey() {
  if (window_ == nullptr) return false;
  int key = KeyCode();
  // Left to FLTK, so that Alt with a letter can still reach the access keys.
  if (key == 0) return false;
  // Enter presses the focused button, as in a Windows dialog; FLTK's
  // buttons take only the space bar.
  if (key == 13) {
    // Only command buttons take Enter as a press. With any other control focused, or none, it is
    // reported as KeyPress 13.
    Control* focused = Find(Fl::focus());
    if (focused != nullptr &&
        focused->layout.kind == ControlKind::kCommandButton) {
      // A disabled button is not pressed, yet the key counts as used and the form does not see it.
      if (focused->widget->active_r()) OnControl(focused->widget);
      return true;
    }
  }
  Deliver([key](FormEvents& events) { events.KeyPress(key); });
  return true;
}

// Called by ListBox::ReportKey with a code other than 0, 13 and 27. The name is copied for the
// same reason as in OnControl.
void FltkWindow::OnListKey(Fl_Widget* list, int key) {
  Control* control = Find(list);
  if (control == nullptr) return;
  std::string name = control->layout.name;
  Deliver(
      [&name, key](FormEvents& events) { events.ControlKeyPress(name, key); });
}

// An empty name gives the window itself. The result is null for an unknown control or after
// unloading.
Fl_Widget* FltkWindow::WidgetForTesting(const std::string& name,
                                        int16_t index) {
  if (name.empty()) return window_;
  Control* control = Find(name, index);
  return control != nullptr ? control->widget : nullptr;
}
}  // namespace quil::ui::fltk
