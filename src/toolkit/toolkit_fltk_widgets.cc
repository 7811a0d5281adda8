/*
 * Converts text between Windows-1252 and UTF-8, draws labels and the program icon, and gives the
 * FLTK widgets the keyboard and mouse behaviour of Windows controls. FormWindow and ListBox pass
 * focus and keys to their owning window until Detach clears the pointer; after that they act as
 * plain FLTK widgets. ListBox reports a key before the browser sees it, FormWindow only after its
 * children declined it. ScrollBar pages by itself, from a press through a repeating timer to the
 * release. KeyCode reads FLTK's current event, so it is meaningful only while a keyboard event is
 * being handled.
 */
#include "toolkit/toolkit_fltk_widgets.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <array>
// fl_draw.H brings in Xlib, whose KeyPress macro hides FormEvents::KeyPress.
#undef KeyPress

#include "base/cp1252.h"
#include "toolkit/toolkit_fltk_window.h"

namespace quil::ui::fltk {

std::string ToUtf8(std::string_view cp1252) { return Cp1252ToUtf8(cp1252); }

std::string FromUtf8(const char* utf8) {
  return utf8 == nullptr ? std::string() : Utf8ToCp1252(utf8);
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again: in "a\nb" the "\n" at 1 becomes "\r\n" and the search goes on at 3. The pattern
// must not be empty, as it would match at every position.
std::string ReplaceAll(std::string text, std::string_view from,
                       std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

namespace {

void DrawPlainLabel(const Fl_Label* label, int x, int y, int w, int h,
                    Fl_Align align) {
  fl_font(label->font, label->size);
  fl_color(label->color);
  fl_draw(label->value, x, y, w, h, align, label->image,
          /*draw_symbols=*/0);
}

// Uses the same font and symbol setting as DrawPlainLabel. If they differed, the gap that
// FrameGroup::draw clears for its title would not fit the drawn text.
void MeasurePlainLabel(const Fl_Label* label, int& w, int& h) {
  fl_font(label->font, label->size);
  fl_measure(label->value, w, h, /*draw_symbols=*/0);
}

}  // namespace

void RegisterPlainLabel() {
  // The static's initialiser runs once, so every window may call this.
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

const Fl_RGB_Image* ProgramIcon() {
  constexpr int kSize = 32;
  static std::array<uchar, kSize* kSize* 4> pixels = [] {
    // Zero-filled, so pixels that put() never touches keep alpha 0 and stay transparent.
    std::array<uchar, kSize * kSize * 4> rgba{};
    auto put = [&rgba](int x, int y, uchar r, uchar g, uchar b) {
      uchar* p = &rgba[(y * kSize + x) * 4];
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    };
    // The half width is 13 down to row 20, where the slope also gives 13 * 10 / 10, so the two
    // parts meet without a step. Row 29 has 1.3 and row 30 has 0, which leaves no pixel.
    for (int y = 1; y < kSize - 1; ++y) {
      // Straight sides down to two thirds, then a point at the bottom.
      double half = y < 20 ? 13.0 : 13.0 * (kSize - 2 - y) / (kSize - 22.0);
      for (int x = 0; x < kSize; ++x) {
        // Measured from pixel centres, which keeps the shape symmetric: a half width of 13 covers
        // columns 3 to 28.
        double dx = x + 0.5 - kSize / 2.0;
        if (dx < -half || dx > half) continue;
        bool edge = y == 1 || dx < -half + 1.5 || dx > half - 1.5;
        if (edge) {
          put(x, y, 0x00, 0x20, 0x60);
          continue;
        }
        double cx = x + 0.5 - 14.0;
        double cy = y + 0.5 - 13.0;
        // Squared distance, so the limits 20 and 42 mean radii of about 4.5 and 6.5 pixels.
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
  // Fl_RGB_Image keeps a pointer to the pixels and does not copy them, so the array has to be
  // static as well.
  static Fl_RGB_Image image(pixels.data(), kSize, kSize, 4);
  return &image;
}

// The character code of the key being pressed, as a Windows program would
// see it; 0 for keys that type nothing (arrows, Tab, Alt+letter).
int KeyCode() {
  int key = Fl::event_key();
  // These keys are tested before the modifiers, so they keep their codes even with Ctrl or Alt
  // held.
  if (key == FL_Enter || key == FL_KP_Enter) return 13;
  if (key == FL_Escape) return 27;
  if (key == FL_BackSpace) return 8;
  if (Fl::event_state(FL_ALT | FL_META)) return 0;
  if (Fl::event_state(FL_CTRL)) {
    // Ctrl+A gives 1 and Ctrl+Z gives 26.
    return (key >= 'a' && key <= 'z') ? key - 'a' + 1 : 0;
  }
  if (Fl::event_length() == 0) return 0;
  std::string typed = FromUtf8(Fl::event_text());
  // Through unsigned char, or codes from 128 up would turn negative: an e with acute accent is
  // 233.
  unsigned char code = typed.empty() ? 0 : static_cast<unsigned char>(typed[0]);
  return code >= 32 ? code : 0;
}

void FrameGroup::draw() {
  // When only a child needs drawing, the frame is left alone; filling the background would wipe
  // out the undamaged children.
  if (damage() & ~FL_DAMAGE_CHILD) {
    fl_rectf(x(), y(), w(), h(), color());
    // Half the font size down, so the top line runs through the middle of the title: 5 pixels for
    // size 10.
    int top = y() + labelsize() / 2;
    fl_draw_box(FL_ENGRAVED_FRAME, x(), top, w(), h() - (top - y()), color());
    int label_w = 0;
    int label_h = 0;
    measure_label(label_w, label_h);
    if (label_w > 0) {
      int label_x = x() + 6;
      // Clears the frame line behind the title, with 2 pixels to spare on either side.
      fl_rectf(label_x, y(), label_w + 4, label_h, color());
      draw_label(label_x + 2, y(), label_w, label_h,
                 FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    }
  }
  draw_children();
}

void LabelBox::draw() {
  draw_box();
  draw_label(x(), y(), w(), h());
}

// The timer holds a bare pointer to this bar and must not outlive it, even if the bar goes while
// the mouse button is down.
ScrollBar::~ScrollBar() { Fl::remove_timeout(OnRepeat, this); }

void ScrollBar::draw() {
  Fl_Scrollbar::draw();
  if (Fl::focus() == this) draw_focus();
}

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
  // A reported key does not reach the browser. Arrows have code 0, so they still move the
  // selection.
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
  // The thumb has a minimum length, 9 pixels for a bar 16 high.
  thumb = std::max(thumb, h() / 2 + 1);
  double range = maximum() - minimum();
  // Also right for reversed bounds, where both differences are negative: 30 between 100 and 0
  // gives 0.7.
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
  // A positive step means towards the maximum, which is downwards in value when the bounds are
  // reversed.
  if (maximum() < minimum()) delta = -delta;
  handle_drag(clamp(value() + delta));
}

void ScrollBar::OnRepeat(void* data) {
  auto* bar = static_cast<ScrollBar*>(data);
  // Windows stops paging once the thumb has reached the mouse.
  if (bar->paging_ != 0 && bar->TroughSide() == bar->paging_) {
    bar->Step(bar->paging_ * bar->large_change_);
  }
  // Keeps running while the thumb is under the mouse, so paging resumes if the mouse moves further
  // on. The release or the destructor ends it.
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
      // The direction is fixed for the whole press; crossing the thumb does not reverse it.
      paging_ = side;
      // Remembers the value before the press, which handle_release compares with the final one.
      handle_push();
      // Armed before Step, whose callback can reach the form's code, so the bar is not touched
      // after that call.
      Fl::add_timeout(0.5, OnRepeat, this);
      Step(paging_ * large_change_);
      return 1;
    }
    case FL_DRAG:
      // Swallowed while paging, or Fl_Scrollbar would take the movement for a dragged thumb.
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
          // Declined, so Tab and other keys go on to navigation and the window.
          return 0;
      }
    default:
      break;
  }
  return Fl_Scrollbar::handle(event);
}
}  // namespace quil::ui::fltk
