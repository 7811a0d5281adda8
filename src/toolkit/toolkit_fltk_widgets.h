// The FLTK widgets of the toolkit's windows, and what they share: the font,
// the plain label type, the keyboard codes and the text conversion. Only
// the FLTK toolkit's own files include this.

#ifndef QUIL_TOOLKIT_TOOLKIT_FLTK_WIDGETS_H_
#define QUIL_TOOLKIT_TOOLKIT_FLTK_WIDGETS_H_

#include <FL/Enumerations.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Widget.H>

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/toolkit.h"

namespace quil::ui::fltk {

// 10 pixels is FLTK's nearest to "MS Sans Serif" 8.25 point at 96 dpi.
inline constexpr Fl_Fontsize kFontSize = 10;

// Our own label type: FLTK's normal one turns "@..." into symbols, which
// would swallow e-mail addresses in captions. It keeps the '&' underline.
inline constexpr Fl_Labeltype kPlainLabel = FL_FREE_LABELTYPE;

// The core's text is single-byte Windows-1252 while FLTK draws UTF-8, so
// every text crosses to FLTK through these.
std::string ToUtf8(std::string_view cp1252);
// Characters that Windows-1252 lacks become '?'; null is the empty text.
std::string FromUtf8(const char* utf8);

// Multi-line text boxes hold "\n" where the core writes "\r\n".
std::string ReplaceAll(std::string text, std::string_view from,
                       std::string_view to);

inline int Pixels(int32_t twips) {
  return static_cast<int>(twips / kTwipsPerPixel);
}

void RegisterPlainLabel();
void ApplyFont(Fl_Widget* widget, bool bold);

// The program's icon, drawn in code so that nothing is loaded at run time.
const Fl_RGB_Image* ProgramIcon();

// The character code of the key being pressed, as a Windows program would
// see it; 0 for keys that type nothing (arrows, Tab, Alt+letter).
int KeyCode();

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
  void draw() override;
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
  void draw() override;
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
    return stored != nullptr && stored[0] == '@' && stored[1] == '.'
               ? stored + 2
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
  ~ScrollBar() override;
  int handle(int event) override;

  // The value last reported as a change, so that each change is reported
  // once whichever way it came.
  int32_t reported() const { return reported_; }
  void set_reported(int32_t value) { reported_ = value; }

 protected:
  void draw() override;

 private:
  // -1 or 1 when the mouse is in the trough left or right of the thumb.
  int TroughSide();
  void Step(int32_t delta);
  static void OnRepeat(void* data);

  int32_t large_change_;
  int32_t reported_ = 0;
  int paging_ = 0;
};

}  // namespace quil::ui::fltk

#endif  // QUIL_TOOLKIT_TOOLKIT_FLTK_WIDGETS_H_
