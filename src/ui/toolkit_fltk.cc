// The window toolkit on FLTK 1.3: each form becomes an Fl_Double_Window
// with classic FLTK widgets at the places the form gives, in pixels.
//
// The core's text is single-byte Windows-1252 while FLTK draws UTF-8, so
// every text crosses this file through ToUtf8/FromUtf8. Multi-line text
// boxes hold "\n" where the core writes "\r\n".

#include "ui/toolkit.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
// fl_draw.H brings in Xlib, whose KeyPress macro hides FormEvents::KeyPress.
#undef KeyPress

namespace quil::ui {
namespace {

// 11 pixels is FLTK's nearest to "MS Sans Serif" 8.25 point at 96 dpi.
constexpr Fl_Fontsize kFontSize = 10;

// Our own label type: FLTK's normal one turns "@..." into symbols, which
// would swallow e-mail addresses in captions. It keeps the '&' underline.
constexpr Fl_Labeltype kPlainLabel = FL_FREE_LABELTYPE;

// Windows-1252 0x80..0x9F; its five holes map to the C1 code points of the
// same value, as Windows converts them.
constexpr std::array<uint16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string ToUtf8(std::string_view ansi) {
  // Most texts are plain ASCII, which is UTF-8 already; the status line
  // changes with every file a scan examines.
  if (std::all_of(ansi.begin(), ansi.end(), [](char ch) {
        return static_cast<unsigned char>(ch) < 0x80;
      })) {
    return std::string(ansi);
  }
  std::string out;
  out.reserve(ansi.size());
  for (char ch : ansi) {
    unsigned byte = static_cast<unsigned char>(ch);
    unsigned ucs =
        (byte >= 0x80 && byte < 0xA0) ? kCp1252High[byte - 0x80] : byte;
    char buffer[8];
    out.append(buffer, fl_utf8encode(ucs, buffer));
  }
  return out;
}

// Characters that Windows-1252 lacks become '?', as WideCharToMultiByte
// does.
std::string FromUtf8(const char* utf8) {
  std::string out;
  if (utf8 == nullptr) return out;
  const char* end = utf8 + std::char_traits<char>::length(utf8);
  for (const char* p = utf8; p < end;) {
    int length = 1;
    unsigned ucs = fl_utf8decode(p, end, &length);
    p += std::max(length, 1);
    if (ucs < 0x80 || (ucs >= 0xA0 && ucs <= 0xFF)) {
      out += static_cast<char>(ucs);
      continue;
    }
    auto it = std::find(kCp1252High.begin(), kCp1252High.end(), ucs);
    out += it == kCp1252High.end()
               ? '?'
               : static_cast<char>(0x80 + (it - kCp1252High.begin()));
  }
  return out;
}

std::string ReplaceAll(std::string text, std::string_view from,
                       std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The letter after a single '&', lower case; 0 for none ("&&" is a literal
// ampersand).
unsigned AccessKey(const std::string& utf8) {
  for (size_t i = 0; i + 1 < utf8.size(); ++i) {
    if (utf8[i] != '&') continue;
    if (utf8[i + 1] == '&') {
      ++i;
      continue;
    }
    int length = 1;
    unsigned ucs =
        fl_utf8decode(utf8.data() + i + 1, utf8.data() + utf8.size(), &length);
    return static_cast<unsigned>(fl_tolower(ucs));
  }
  return 0;
}

int Pixels(int32_t twips) { return static_cast<int>(twips / kTwipsPerPixel); }

void DrawPlainLabel(const Fl_Label* label, int x, int y, int w, int h,
                    Fl_Align align) {
  fl_font(label->font, label->size);
  fl_color(label->color);
  fl_draw(label->value, x, y, w, h, align, label->image,
          /*draw_symbols=*/0);
}

void MeasurePlainLabel(const Fl_Label* label, int& w, int& h) {
  fl_font(label->font, label->size);
  fl_measure(label->value, w, h, /*draw_symbols=*/0);
}

void RegisterPlainLabel() {
  static const bool registered = [] {
    Fl::set_labeltype(kPlainLabel, DrawPlainLabel, MeasurePlainLabel);
    return true;
  }();
  (void)registered;
}

void ApplyFont(Fl_Widget* widget, bool bold) {
  widget->labeltype(kPlainLabel);
  widget->labelfont(bold ? FL_HELVETICA_BOLD : FL_HELVETICA);
  widget->labelsize(kFontSize);
}

// The program's icon: a blue shield with a white magnifier, drawn here so
// that nothing is loaded at run time.
const Fl_RGB_Image* ProgramIcon() {
  constexpr int kSize = 32;
  static std::array<uchar, kSize* kSize* 4> pixels = [] {
    std::array<uchar, kSize * kSize * 4> rgba{};
    auto put = [&rgba](int x, int y, uchar r, uchar g, uchar b) {
      uchar* p = &rgba[(y * kSize + x) * 4];
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    };
    for (int y = 1; y < kSize - 1; ++y) {
      // Straight sides down to two thirds, then a point at the bottom.
      double half = y < 20 ? 13.0 : 13.0 * (kSize - 2 - y) / (kSize - 22.0);
      for (int x = 0; x < kSize; ++x) {
        double dx = x + 0.5 - kSize / 2.0;
        if (dx < -half || dx > half) continue;
        bool edge = y == 1 || dx < -half + 1.5 || dx > half - 1.5;
        if (edge) {
          put(x, y, 0x00, 0x20, 0x60);
          continue;
        }
        double cx = x + 0.5 - 14.0;
        double cy = y + 0.5 - 13.0;
        double ring = cx * cx + cy * cy;
        bool lens = ring >= 20.0 && ring <= 42.0;
        bool handle = x >= 18 && x <= 24 && y >= 17 && y <= 23 &&
                      (x - y >= -1 && x - y <= 1);
        if (lens || handle) {
          put(x, y, 0xFF, 0xFF, 0xFF);
        } else {
          put(x, y, 0x10, 0x50, 0xC0);
        }
      }
    }
    return rgba;
  }();
  static Fl_RGB_Image image(pixels.data(), kSize, kSize, 4);
  return &image;
}

// The character code of the key being pressed, as a Windows program would
// see it; 0 for keys that type nothing (arrows, Tab, Alt+letter).
int KeyCode() {
  int key = Fl::event_key();
  if (key == FL_Enter || key == FL_KP_Enter) return 13;
  if (key == FL_Escape) return 27;
  if (key == FL_BackSpace) return 8;
  if (Fl::event_state(FL_ALT | FL_META)) return 0;
  if (Fl::event_state(FL_CTRL)) {
    return (key >= 'a' && key <= 'z') ? key - 'a' + 1 : 0;
  }
  if (Fl::event_length() == 0) return 0;
  std::string typed = FromUtf8(Fl::event_text());
  unsigned char code = typed.empty() ? 0 : static_cast<unsigned char>(typed[0]);
  return code >= 32 ? code : 0;
}

// What every toolkit window shares; the windows may outlive the toolkit.
struct ToolkitState {
  int live_windows = 0;
  // Calls into the forms now running; a window unloaded inside one is
  // deleted later, because FLTK still uses it when the handler returns.
  int depth = 0;
  // The window that last became active, to report Activate once.
  const void* active = nullptr;
};

class FltkWindow;

class FormWindow final : public Fl_Double_Window {
 public:
  FormWindow(int w, int h, FltkWindow* owner)
      : Fl_Double_Window(w, h), owner_(owner) {}
  int handle(int event) override;
  void Detach() { owner_ = nullptr; }

 private:
  FltkWindow* owner_;
};

// A group box: an engraved frame whose title interrupts its top line.
class FrameGroup final : public Fl_Group {
 public:
  // It keeps visible_focus(): without it Tab would not enter the frame.
  // The frame passes the focus on to its first control.
  FrameGroup(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
    // An inside label, or the window would draw it again above the frame.
    align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    set_flag(SHORTCUT_LABEL);
  }

 protected:
  void draw() override {
    if (damage() & ~FL_DAMAGE_CHILD) {
      fl_rectf(x(), y(), w(), h(), color());
      int top = y() + labelsize() / 2;
      fl_draw_box(FL_ENGRAVED_FRAME, x(), top, w(), h() - (top - y()), color());
      int label_w = 0;
      int label_h = 0;
      measure_label(label_w, label_h);
      if (label_w > 0) {
        int label_x = x() + 6;
        fl_rectf(label_x, y(), label_w + 4, label_h, color());
        draw_label(label_x + 2, y(), label_w, label_h,
                   FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
      }
    }
    draw_children();
  }
};

// A label. The flat box repaints the background when its text changes.
class LabelBox final : public Fl_Box {
 public:
  LabelBox(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {
    box(FL_FLAT_BOX);
    // Windows labels start at the top and clip what does not fit.
    align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
    set_flag(SHORTCUT_LABEL);
    clear_visible_focus();
  }

 protected:
  // Without FLTK's 3-pixel inset, so that text fits where Windows fits it.
  void draw() override {
    draw_box();
    draw_label(x(), y(), w(), h());
  }
};

class ListBox final : public Fl_Hold_Browser {
 public:
  ListBox(int x, int y, int w, int h, FltkWindow* owner)
      : Fl_Hold_Browser(x, y, w, h), owner_(owner) {}

  // Items are plain text: one that starts with FLTK's format character
  // '@' is stored behind "@." (the rest of the line as it is). A format
  // character of 0 instead makes the browser read past the end of an empty
  // item, and "@." before every item makes empty lines 2 pixels high.
  static std::string Stored(const std::string& utf8) {
    return !utf8.empty() && utf8[0] == '@' ? "@." + utf8 : utf8;
  }
  static const char* Shown(const char* stored) {
    return stored != nullptr && stored[0] == '@' && stored[1] == '.' ? stored + 2
                                                                    : stored;
  }
  int handle(int event) override;
  void Detach() { owner_ = nullptr; }
  // Reports a key typed on the list; returns whether it was reported.
  bool ReportKey(int key);

 private:
  FltkWindow* owner_;
};

// A horizontal scroll bar with the large step of the form: FLTK's own page
// step follows the thumb size, so clicks beside the thumb are done here.
// It also takes the focus, as a Windows scroll bar does.
class ScrollBar final : public Fl_Scrollbar {
 public:
  ScrollBar(int x, int y, int w, int h, int32_t large_change)
      : Fl_Scrollbar(x, y, w, h), large_change_(large_change) {}
  ~ScrollBar() override { Fl::remove_timeout(OnRepeat, this); }
  int handle(int event) override;

  // The value last reported as a change, so that each change is reported
  // once whichever way it came.
  int32_t reported() const { return reported_; }
  void set_reported(int32_t value) { reported_ = value; }

 protected:
  void draw() override {
    Fl_Scrollbar::draw();
    if (Fl::focus() == this) draw_focus();
  }

 private:
  // -1 or 1 when the mouse is in the trough left or right of the thumb.
  int TroughSide();
  void Step(int32_t delta);
  static void OnRepeat(void* data);

  int32_t large_change_;
  int32_t reported_ = 0;
  int paging_ = 0;
};

class FltkWindow final : public Window {
 public:
  FltkWindow(const FormLayout& layout, FormEvents& events,
             std::shared_ptr<ToolkitState> state);
  ~FltkWindow() override;

  void Show() override;
  void ShowModal() override;
  void Hide() override;
  bool Visible() override;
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

  // From the FLTK widgets.
  void OnControl(Fl_Widget* widget);
  void OnCloseRequest();
  void OnWindowFocus();
  bool OnWindowKey();
  void OnListKey(Fl_Widget* list, int key);

  Fl_Widget* WidgetForTesting(const std::string& name, int16_t index);

 private:
  struct Control {
    ControlLayout layout;
    Fl_Widget* widget = nullptr;  // owned by window_
  };

  static void OnCallback(Fl_Widget* widget, void* data) {
    if (data != nullptr) static_cast<FltkWindow*>(data)->OnControl(widget);
  }
  static void OnClose(Fl_Widget* /*window*/, void* data) {
    if (data != nullptr) static_cast<FltkWindow*>(data)->OnCloseRequest();
  }

  void AddChildren(const std::string& frame, int origin_x, int origin_y);
  int OrderKey(const ControlLayout& control) const;
  std::string ParentFrame(const ControlLayout& control) const;
  void CreateControl(Control& control, int origin_x, int origin_y);
  Control* Find(const std::string& name, int16_t index);
  Control* Find(const Fl_Widget* widget);
  Control* FindKind(const std::string& name, ControlKind kind);
  Fl_Hold_Browser* FindList(const std::string& name);
  ScrollBar* FindScrollBar(const std::string& name);
  void SetLabel(Control& control, const std::string& text);
  void PrepareShow();
  void FinishShow();
  void MarkActive();
  void RestoreModality();

  // Runs a handler of the form. The form may destroy this window inside
  // it, so nothing of `this` is used afterwards.
  template <typename Handler>
  void Deliver(Handler&& handler) {
    std::shared_ptr<ToolkitState> state = state_;
    ++state->depth;
    handler(events_);
    --state->depth;
  }

  FormEvents& events_;
  std::shared_ptr<ToolkitState> state_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<Control> controls_;
  FormWindow* window_ = nullptr;  // null once unloaded
  bool control_box_;
  bool dialog_;
  bool shown_before_ = false;
  // Show() reports Activate when it is done, not from inside FLTK's show().
  bool showing_ = false;
};

int FormWindow::handle(int event) {
  int used = Fl_Double_Window::handle(event);
  // The owner is looked up again after each call: a handler may unload.
  if (event == FL_FOCUS && owner_ != nullptr) owner_->OnWindowFocus();
  // A key comes here when the focused control and the keyboard navigation
  // declined it. It is reported before FLTK offers it around as a
  // shortcut, where Enter would move the focus and Escape would ask to
  // close the window; Alt+letter goes on to the access keys.
  if (event == FL_KEYBOARD && !used && owner_ != nullptr) {
    used = owner_->OnWindowKey() ? 1 : 0;
  }
  return used;
}

int ListBox::handle(int event) {
  if (event == FL_KEYBOARD && ReportKey(KeyCode())) return 1;
  return Fl_Hold_Browser::handle(event);
}

bool ListBox::ReportKey(int key) {
  // Enter and Escape belong to the window, as in a Windows dialog.
  if (owner_ == nullptr || key == 0 || key == 13 || key == 27) return false;
  owner_->OnListKey(this, key);
  return true;
}

int ScrollBar::TroughSide() {
  // The same geometry as Fl_Scrollbar::handle uses to find the thumb.
  int left = x();
  int width = w();
  if (width < 3 * h()) return 0;
  left += h();
  width -= 2 * h();
  int at = Fl::event_x() - left;
  if (at < 0 || at >= width) return 0;
  int thumb = static_cast<int>(slider_size() * width + .5);
  thumb = std::max(thumb, h() / 2 + 1);
  double range = maximum() - minimum();
  double where = range != 0 ? (value() - minimum()) / range : 0.5;
  int thumb_left = where >= 1.0 ? width - thumb
                   : where <= 0.0
                       ? 0
                       : static_cast<int>(where * (width - thumb) + .5);
  if (at < thumb_left) return -1;
  if (at >= thumb_left + thumb) return 1;
  return 0;
}

void ScrollBar::Step(int32_t delta) {
  if (maximum() < minimum()) delta = -delta;
  handle_drag(clamp(value() + delta));
}

void ScrollBar::OnRepeat(void* data) {
  auto* bar = static_cast<ScrollBar*>(data);
  // Windows stops paging once the thumb has reached the mouse.
  if (bar->paging_ != 0 && bar->TroughSide() == bar->paging_) {
    bar->Step(bar->paging_ * bar->large_change_);
  }
  Fl::repeat_timeout(0.05, OnRepeat, data);
}

int ScrollBar::handle(int event) {
  switch (event) {
    case FL_FOCUS:
    case FL_UNFOCUS:
      if (!Fl::visible_focus() || !visible_focus()) return 0;
      redraw();
      return 1;
    case FL_PUSH: {
      if (Fl::visible_focus() && visible_focus() && handle(FL_FOCUS)) {
        Fl::focus(this);
      }
      int side = Fl::event_button() == FL_LEFT_MOUSE ? TroughSide() : 0;
      if (side == 0) break;
      paging_ = side;
      handle_push();
      Fl::add_timeout(0.5, OnRepeat, this);
      Step(paging_ * large_change_);
      return 1;
    }
    case FL_DRAG:
      if (paging_ != 0) return 1;
      break;
    case FL_RELEASE:
      if (paging_ == 0) break;
      Fl::remove_timeout(OnRepeat, this);
      paging_ = 0;
      handle_release();
      return 1;
    case FL_KEYBOARD:
      switch (Fl::event_key()) {
        case FL_Left:
          Step(-static_cast<int32_t>(linesize()));
          return 1;
        case FL_Right:
          Step(static_cast<int32_t>(linesize()));
          return 1;
        case FL_Page_Up:
          Step(-large_change_);
          return 1;
        case FL_Page_Down:
          Step(large_change_);
          return 1;
        case FL_Home:
          handle_drag(minimum());
          return 1;
        case FL_End:
          handle_drag(maximum());
          return 1;
        default:
          return 0;
      }
    default:
      break;
  }
  return Fl_Scrollbar::handle(event);
}

bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::kFrame && kind != ControlKind::kLabel;
}

FltkWindow::FltkWindow(const FormLayout& layout, FormEvents& events,
                       std::shared_ptr<ToolkitState> state)
    : events_(events),
      state_(std::move(state)),
      control_box_(layout.control_box),
      dialog_(layout.dialog_frame || !layout.show_in_taskbar) {
  RegisterPlainLabel();
  ++state_->live_windows;
  controls_.reserve(layout.controls.size());
  for (const ControlLayout& control : layout.controls) {
    controls_.push_back(Control{control, nullptr});
  }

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
  AddChildren("", 0, 0);
  window_->end();

  for (Control& control : controls_) {
    if (control.layout.kind == ControlKind::kOptionButton && control.layout.value &&
        control.widget != nullptr) {
      static_cast<Fl_Button*>(control.widget)->setonly();
    }
  }
}

FltkWindow::~FltkWindow() {
  *alive_ = false;
  Unload();
}

std::string FltkWindow::ParentFrame(const ControlLayout& control) const {
  if (control.frame.empty() || control.frame == control.name) return "";
  for (const Control& other : controls_) {
    if (other.layout.kind == ControlKind::kFrame &&
        other.layout.name == control.frame) {
      return control.frame;
    }
  }
  return "";  // an unknown frame: the control sits on the window
}

int FltkWindow::OrderKey(const ControlLayout& control) const {
  if (control.kind != ControlKind::kFrame) return control.tab_index;
  // A frame goes where its first control goes.
  int key = INT_MAX;
  for (const Control& child : controls_) {
    if (&child.layout != &control && ParentFrame(child.layout) == control.name) {
      key = std::min(key, OrderKey(child.layout));
    }
  }
  return key == INT_MAX ? control.tab_index : key;
}

void FltkWindow::AddChildren(const std::string& frame, int origin_x,
                             int origin_y) {
  std::vector<Control*> children;
  for (Control& control : controls_) {
    if (control.widget == nullptr && ParentFrame(control.layout) == frame) {
      children.push_back(&control);
    }
  }
  std::stable_sort(children.begin(), children.end(),
                   [this](const Control* a, const Control* b) {
                     return OrderKey(a->layout) < OrderKey(b->layout);
                   });
  for (Control* child : children) {
    if (child->widget != nullptr) continue;  // made by a nested frame
    CreateControl(*child, origin_x, origin_y);
    if (child->layout.kind == ControlKind::kFrame) {
      auto* group = static_cast<Fl_Group*>(child->widget);
      group->begin();
      AddChildren(child->layout.name, group->x(), group->y());
      group->end();
    }
  }
}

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
      auto* bar = new ScrollBar(x, y, w, h, std::max(layout.large_change, 1));
      bar->type(FL_HORIZONTAL);
      bar->bounds(layout.min, layout.max);
      bar->linesize(std::max(layout.small_change, 1));
      double range = std::abs(static_cast<double>(layout.max) - layout.min);
      double page = std::max(layout.large_change, 1);
      bar->slider_size(range > 0 ? page / (range + page) : 1.0);
      bar->value(layout.min);
      bar->set_reported(layout.min);
      // Steps report at once; a dragged thumb reports when released.
      bar->when(FL_WHEN_CHANGED | FL_WHEN_RELEASE);
      widget = bar;
      break;
    }
  }
  control.widget = widget;
  ApplyFont(widget, layout.bold);
  widget->callback(OnCallback, this);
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
    unsigned key = AccessKey(utf8);
    static_cast<Fl_Button*>(control.widget)->shortcut(key ? FL_ALT | key : 0);
  }
  control.widget->redraw();
}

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
  showing_ = true;
  // A window that is shown again becomes active again.
  if (!window_->shown() && state_->active == this) state_->active = nullptr;
}

void FltkWindow::FinishShow() {
  if (!shown_before_) {
    shown_before_ = true;
    const Control* first = nullptr;
    for (const Control& control : controls_) {
      Fl_Widget* widget = control.widget;
      if (widget == nullptr || !TakesFocus(control.layout.kind) ||
          !widget->active_r() || !widget->visible_r()) {
        continue;
      }
      if (first == nullptr || control.layout.tab_index < first->layout.tab_index) {
        first = &control;
      }
    }
    if (first != nullptr) Fl::focus(first->widget);
  }
  showing_ = false;
  MarkActive();
}

void FltkWindow::MarkActive() {
  if (state_->active == this) return;
  state_->active = this;
  Deliver([](FormEvents& events) { events.Activate(); });
}

void FltkWindow::Show() {
  if (window_ == nullptr) return;
  PrepareShow();
  window_->show();
  FinishShow();
}

void FltkWindow::ShowModal() {
  if (window_ == nullptr) return;
  // FLTK changes the modality of hidden windows only.
  if (window_->shown()) window_->hide();
  window_->clear_modal_states();
  window_->set_modal();
  PrepareShow();
  window_->show();
  std::shared_ptr<bool> alive = alive_;
  FinishShow();
  while (*alive && window_ != nullptr && window_->shown()) Fl::wait();
  if (*alive) RestoreModality();
}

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
    control.widget = nullptr;
  }
  if (state_->active == this) state_->active = nullptr;
  --state_->live_windows;
  window->hide();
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
    int title = window_->decorated_h() - height - side;
    left = window_->x_root() - side;
    top = window_->y_root() - title;
    width = window_->decorated_w();
    height = window_->decorated_h();
  }
  return {left * kTwipsPerPixel, top * kTwipsPerPixel, width * kTwipsPerPixel,
          height * kTwipsPerPixel};
}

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
      return list->value() > 0 ? FromUtf8(ListBox::Shown(list->text(list->value())))
                               : "";
    }
    case ControlKind::kHScrollBar:
      return "";
    default:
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
  if (control == nullptr || (control->layout.kind != ControlKind::kOptionButton &&
                             control->layout.kind != ControlKind::kCheckBox)) {
    return false;
  }
  return static_cast<Fl_Button*>(control->widget)->value() != 0;
}

void FltkWindow::SetValue(const std::string& name, bool value, int16_t index) {
  Control* control = Find(name, index);
  if (control == nullptr || (control->layout.kind != ControlKind::kOptionButton &&
                             control->layout.kind != ControlKind::kCheckBox)) {
    return;
  }
  auto* button = static_cast<Fl_Button*>(control->widget);
  if (control->layout.kind == ControlKind::kOptionButton && value) {
    button->setonly();  // clears the others of its group
  } else {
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
  auto offset = [&text, multi_line](int64_t chars) {
    chars = std::clamp<int64_t>(chars, 0, static_cast<int64_t>(text.size()));
    std::string prefix = text.substr(0, static_cast<size_t>(chars));
    if (multi_line) prefix = ReplaceAll(prefix, "\r\n", "\n");
    return static_cast<int>(ToUtf8(prefix).size());
  };
  int begin = offset(start);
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
  bar->set_reported(static_cast<int32_t>(bar->round(bar->value())));
}

// Ascending without regard to case, like strcasecmp in the C locale.
bool CaseBlindAfter(const std::string& a, const std::string& b) {
  auto fold = [](char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  };
  return std::lexicographical_compare(
      b.begin(), b.end(), a.begin(), a.end(),
      [&fold](char x, char y) { return fold(x) < fold(y); });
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
  // After its equals, so that items added alike keep their order.
  int line = 1;
  while (line <= list->size() &&
         !CaseBlindAfter(FromUtf8(ListBox::Shown(list->text(line))), item)) {
    ++line;
  }
  list->insert(line, utf8.c_str());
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
  return list != nullptr ? list->value() - 1 : -1;
}

void FltkWindow::SetSelectedIndex(const std::string& name, int32_t index) {
  Fl_Hold_Browser* list = FindList(name);
  if (list == nullptr) return;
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
      if (value == bar->reported()) return;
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
  if (!control_box_) return;
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ToolkitState> state = state_;
  // FLTK is inside the window's callback until this returns, so the
  // unloading counts as inside a handler too.
  ++state->depth;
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
  if (key == 0) return false;
  // Enter presses the focused button, as in a Windows dialog; FLTK's
  // buttons take only the space bar.
  if (key == 13) {
    Control* focused = Find(Fl::focus());
    if (focused != nullptr &&
        focused->layout.kind == ControlKind::kCommandButton) {
      if (focused->widget->active_r()) OnControl(focused->widget);
      return true;
    }
  }
  Deliver([key](FormEvents& events) { events.KeyPress(key); });
  return true;
}

void FltkWindow::OnListKey(Fl_Widget* list, int key) {
  Control* control = Find(list);
  if (control == nullptr) return;
  std::string name = control->layout.name;
  Deliver(
      [&name, key](FormEvents& events) { events.ControlKeyPress(name, key); });
}

Fl_Widget* FltkWindow::WidgetForTesting(const std::string& name,
                                        int16_t index) {
  if (name.empty()) return window_;
  Control* control = Find(name, index);
  return control != nullptr ? control->widget : nullptr;
}

// A message box in the manner of Windows: an icon, the text and a row of
// buttons, sized to the text.
class MessageDialog final : public Fl_Double_Window {
 public:
  MessageDialog(const std::string& text, MessageButtons buttons,
                MessageIcon icon, const std::string& title);
  MessageResult Run();
  int handle(int event) override;

 private:
  static void OnButton(Fl_Widget* button, void* data) {
    static_cast<MessageDialog*>(data)->Choose(button);
  }
  static void OnClose(Fl_Widget* /*window*/, void* data) {
    static_cast<MessageDialog*>(data)->Cancel();
  }
  void Choose(Fl_Widget* button);
  void Cancel();

  MessageButtons buttons_;
  Fl_Button* first_ = nullptr;
  Fl_Button* second_ = nullptr;
  MessageResult result_;
  bool done_ = false;
};

MessageDialog::MessageDialog(const std::string& text, MessageButtons buttons,
                             MessageIcon icon, const std::string& title)
    : Fl_Double_Window(100, 100),
      buttons_(buttons),
      result_(buttons == MessageButtons::kOk ? MessageResult::kOk
                                             : MessageResult::kNo) {
  constexpr int kMargin = 12;
  constexpr int kIconSize = 32;
  constexpr int kButtonWidth = 75;
  constexpr int kButtonHeight = 23;
  constexpr int kButtonGap = 6;
  constexpr int kMaxTextWidth = 420;

  RegisterPlainLabel();
  // Measuring text needs the display; asking for the screen opens it.
  int screen_w = Fl::w();
  std::string message =
      ToUtf8(ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\r", "\n"));
  fl_font(FL_HELVETICA, kFontSize);
  int text_w = 0;
  int text_h = 0;
  fl_measure(message.c_str(), text_w, text_h, /*draw_symbols=*/0);
  if (text_w > kMaxTextWidth) {
    text_w = kMaxTextWidth;
    text_h = 0;
    fl_measure(message.c_str(), text_w, text_h, /*draw_symbols=*/0);
  }
  bool has_icon = icon != MessageIcon::kNone;
  int text_x = has_icon ? kMargin + kIconSize + kMargin : kMargin;
  int count = buttons == MessageButtons::kOk ? 1 : 2;
  int row_w = count * kButtonWidth + (count - 1) * kButtonGap;
  int content_h = std::max(text_h, has_icon ? kIconSize : 0);
  int width = std::max({text_x + text_w + kMargin, row_w + 2 * kMargin, 160});
  int height = kMargin + content_h + kMargin + kButtonHeight + kMargin;
  size(width, height);
  position(Fl::x() + (screen_w - width) / 2, Fl::y() + (Fl::h() - height) / 2);
  copy_label(ToUtf8(title).c_str());
  callback(OnClose, this);

  begin();
  if (has_icon) {
    auto* badge = new Fl_Box(FL_OVAL_BOX, kMargin, kMargin, kIconSize,
                             kIconSize, nullptr);
    badge->labeltype(kPlainLabel);
    badge->labelfont(FL_HELVETICA_BOLD);
    badge->labelsize(20);
    badge->labelcolor(FL_WHITE);
    switch (icon) {
      case MessageIcon::kInformation:
        badge->label("i");
        badge->color(FL_BLUE);
        break;
      case MessageIcon::kQuestion:
        badge->label("?");
        badge->color(FL_BLUE);
        break;
      default:
        badge->label("X");
        badge->color(FL_RED);
        break;
    }
  }
  // FLTK insets a left-aligned label by 3 pixels on either side.
  auto* body = new Fl_Box(text_x - 3, kMargin + (content_h - text_h) / 2,
                          text_w + 6, text_h);
  body->copy_label(message.c_str());
  ApplyFont(body, /*bold=*/false);
  body->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);

  int button_x = (width - row_w) / 2;
  int button_y = height - kMargin - kButtonHeight;
  first_ = new Fl_Button(button_x, button_y, kButtonWidth, kButtonHeight);
  ApplyFont(first_, /*bold=*/false);
  first_->callback(OnButton, this);
  if (buttons == MessageButtons::kOk) {
    first_->label("OK");
  } else {
    first_->label("&Yes");
    first_->shortcut('y');
    second_ = new Fl_Button(button_x + kButtonWidth + kButtonGap, button_y,
                            kButtonWidth, kButtonHeight);
    ApplyFont(second_, /*bold=*/false);
    second_->label("&No");
    second_->shortcut('n');
    second_->callback(OnButton, this);
  }
  end();
  set_modal();
}

int MessageDialog::handle(int event) {
  // Enter presses the focused button, as in Windows.
  if (event == FL_KEYBOARD &&
      (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
    Fl_Widget* focus = Fl::focus();
    if (focus == first_ || (focus != nullptr && focus == second_)) {
      Choose(focus);
      return 1;
    }
  }
  return Fl_Double_Window::handle(event);
}

void MessageDialog::Choose(Fl_Widget* button) {
  if (buttons_ == MessageButtons::kOk) {
    result_ = MessageResult::kOk;
  } else {
    result_ = button == first_ ? MessageResult::kYes : MessageResult::kNo;
  }
  done_ = true;
}

void MessageDialog::Cancel() {
  // A Yes/No box has no answer for Escape or the close box.
  if (buttons_ == MessageButtons::kOk) done_ = true;
}

MessageResult MessageDialog::Run() {
  show();
  Fl::focus(first_);
  while (!done_ && shown()) Fl::wait();
  hide();
  return result_;
}

class FltkToolkit final : public Toolkit {
 public:
  ~FltkToolkit() override {
    // Windows unloaded inside handlers wait for the event loop; free them.
    if (state_->depth == 0) Fl::do_widget_deletion();
  }

  std::unique_ptr<Window> NewWindow(const FormLayout& layout,
                                    FormEvents& events) override {
    return std::make_unique<FltkWindow>(layout, events, state_);
  }

  MessageResult ShowMessage(const std::string& text, MessageButtons buttons,
                            MessageIcon icon,
                            const std::string& title) override {
    MessageDialog dialog(text, buttons, icon, title);
    return dialog.Run();
  }

  std::string InputBox(const std::string& prompt,
                       const std::string& title) override {
    fl_message_title(ToUtf8(title).c_str());
    // The prompt is an argument, not fl_input's printf format.
    const char* answer = fl_input("%s", "", ToUtf8(prompt).c_str());
    return answer != nullptr ? FromUtf8(answer) : std::string();
  }

  // A scan yields once per file, and each yield redraws the window, which
  // costs far more than a file: events are handled at most twenty times a
  // second, often enough for the status line and a prompt cancel.
  void DoEvents() override {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_events_ < kEventInterval) return;
    Fl::check();
    last_events_ = std::chrono::steady_clock::now();
  }

  void Beep() override { fl_beep(); }

  void SendCopyKeystroke() override {
    Fl_Widget* focus = Fl::focus();
    if (auto* input = dynamic_cast<Fl_Input_*>(focus)) {
      input->copy(/*clipboard=*/1);
    } else if (auto* list = dynamic_cast<ListBox*>(focus)) {
      list->ReportKey(3);
    }
    Fl::check();
  }

  int32_t ScreenWidth() override { return Fl::w() * kTwipsPerPixel; }
  int32_t ScreenHeight() override { return Fl::h() * kTwipsPerPixel; }

  void Run() override {
    while (state_->live_windows > 0) Fl::wait();
  }

 private:
  static constexpr std::chrono::milliseconds kEventInterval{50};

  std::shared_ptr<ToolkitState> state_ = std::make_shared<ToolkitState>();
  std::chrono::steady_clock::time_point last_events_{};
};

}  // namespace

// For toolkit_fltk_test.cc only: the FLTK widget of a control, or the
// window itself for an empty name; null once unloaded.
Fl_Widget* FltkWidgetForTesting(Window& window, const std::string& control,
                                int16_t index) {
  auto* fltk = dynamic_cast<FltkWindow*>(&window);
  return fltk != nullptr ? fltk->WidgetForTesting(control, index) : nullptr;
}

std::unique_ptr<Toolkit> NewNativeToolkit() {
  return std::make_unique<FltkToolkit>();
}

}  // namespace quil::ui
