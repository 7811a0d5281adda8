// How a form's controls are made: the style each layout asks for, their
// places, and what each kind is told once it exists.

#include <algorithm>
#include <cstdlib>

#include "toolkit/toolkit_rules.h"
#include "toolkit/toolkit_win32_window.h"

namespace quil::ui::win32 {

ControlStyle StyleFor(const ControlLayout& c, bool continues_options) {
  ControlStyle out = {"BUTTON", WS_CHILD};
  DWORD& style = out.style;
  switch (c.kind) {
    case ControlKind::kFrame:
      style |= BS_GROUPBOX;
      break;
    case ControlKind::kCommandButton:
      style |= BS_PUSHBUTTON;
      break;
    case ControlKind::kOptionButton:
      // Not BS_AUTORADIOBUTTON: that one clears its neighbours in z-order,
      // not the option buttons of its frame.
      style |= BS_RADIOBUTTON;
      break;
    case ControlKind::kCheckBox:
      style |= BS_AUTOCHECKBOX;
      break;
    case ControlKind::kTextBox:
      out.window_class = "EDIT";
      style |= WS_BORDER;
      if (c.multi_line) {
        style |= ES_MULTILINE | ES_AUTOVSCROLL;
        if (!c.read_only) style |= ES_WANTRETURN;
        if (c.horizontal_scroll) style |= WS_HSCROLL | ES_AUTOHSCROLL;
      } else {
        style |= ES_AUTOHSCROLL;
      }
      if (c.read_only) style |= ES_READONLY;
      break;
    case ControlKind::kLabel:
      out.window_class = "STATIC";
      style |= SS_LEFT;
      break;
    case ControlKind::kListBox:
      out.window_class = "LISTBOX";
      // Log lines put a TAB between a path and what was found; without tab
      // stops the list draws it as a box. Sorted lists are kept in order
      // here, not by LBS_SORT, whose order is the system's locale's.
      style |= LBS_NOTIFY | WS_VSCROLL | WS_BORDER | LBS_NOINTEGRALHEIGHT |
               LBS_USETABSTOPS;
      break;
    case ControlKind::kHScrollBar:
      out.window_class = "SCROLLBAR";
      style |= SBS_HORZ;
      break;
  }
  if (c.visible) style |= WS_VISIBLE;
  if (!c.enabled) style |= WS_DISABLED;
  // Each control is a group of its own, except that option buttons of one
  // frame next to each other in tab order form one for the arrows.
  if (!continues_options) style |= WS_GROUP;
  if (TakesFocus(c.kind) && c.kind != ControlKind::kOptionButton) {
    style |= WS_TABSTOP;
  }
  return out;
}

TwipsRect Win32Window::PlaceInWindow(const ControlLayout& layout) const {
  TwipsRect rect = layout.rect;
  std::string frame = layout.frame;
  // Frames may sit in frames; the depth bound guards against a cycle.
  for (int depth = 0; !frame.empty() && depth < 16; ++depth) {
    const auto holder = std::find_if(
        controls_.begin(), controls_.end(), [&frame](const Control& c) {
          return c.layout.kind == ControlKind::kFrame && c.layout.name == frame;
        });
    if (holder == controls_.end()) break;
    rect.left += holder->layout.rect.left;
    rect.top += holder->layout.rect.top;
    frame = holder->layout.frame;
  }
  return rect;
}

void Win32Window::CreateControls(const FormLayout& layout) {
  // Tab order is the z-order of the children, which the dialog manager
  // walks for Tab, arrows and access keys. Labels and frames are in it too,
  // so that their access keys move to the control after them.
  for (const ControlLayout& c : layout.controls) controls_.push_back({c});
  std::stable_sort(controls_.begin(), controls_.end(),
                   [](const Control& a, const Control& b) {
                     return a.layout.tab_index < b.layout.tab_index;
                   });

  const HFONT gui_font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  if (std::any_of(layout.controls.begin(), layout.controls.end(),
                  [](const ControlLayout& c) { return c.bold; })) {
    LOGFONTA bold = {};
    ::GetObjectA(gui_font, sizeof(bold), &bold);
    bold.lfWeight = FW_BOLD;
    bold_font_.Reset(::CreateFontIndirectA(&bold));
  }

  for (size_t i = 0; i < controls_.size(); ++i) {
    Control& control = controls_[i];
    const ControlLayout& c = control.layout;
    const bool continues_options =
        c.kind == ControlKind::kOptionButton && i > 0 &&
        controls_[i - 1].layout.kind == ControlKind::kOptionButton &&
        controls_[i - 1].layout.frame == c.frame;
    const ControlStyle style = StyleFor(c, continues_options);
    // Inside a frame but a child of the window: a group box does not pass
    // its children's notifications on.
    const TwipsRect rect = PlaceInWindow(c);
    control.hwnd = ::CreateWindowExA(
        0, style.window_class, c.caption.c_str(), style.style,
        Pixels(rect.left), Pixels(rect.top), Pixels(rect.width),
        Pixels(rect.height), hwnd(),
        reinterpret_cast<HMENU>(
            static_cast<INT_PTR>(kFirstControlId + static_cast<int>(i))),
        ::GetModuleHandleA(nullptr), nullptr);
    if (control.hwnd == nullptr) continue;
    by_name_[{c.name, c.index}] = i;
    ::SetWindowPos(control.hwnd, HWND_BOTTOM, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetUpControl(control, c.bold && bold_font_.get() != nullptr
                              ? bold_font_.get()
                              : gui_font);
  }

  for (Control& control : controls_) {
    if (control.layout.kind != ControlKind::kOptionButton ||
        control.hwnd == nullptr) {
      continue;
    }
    if (control.layout.value) {
      SelectOption(control);
    } else {
      UpdateOptionTabStops(control.layout.frame);
    }
  }
}

void Win32Window::SetUpControl(Control& control, HFONT font) {
  const ControlLayout& c = control.layout;
  ::SendMessageA(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font),
                 /*redraw=*/FALSE);
  switch (c.kind) {
    case ControlKind::kTextBox:
      if (c.max_length > 0) {
        ::SendMessageA(control.hwnd, EM_LIMITTEXT,
                       static_cast<WPARAM>(c.max_length), 0);
      }
      break;
    case ControlKind::kListBox: {
      // A stop every eight average characters, where FLTK's lists stop.
      INT tab_stop = kListTabStop;
      ::SendMessageA(control.hwnd, LB_SETTABSTOPS, 1,
                     reinterpret_cast<LPARAM>(&tab_stop));
      // Subclassed for the keys typed on it.
      ::SetWindowLongPtrA(control.hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(this));
      control.list_box_proc = reinterpret_cast<WNDPROC>(
          ::SetWindowLongPtrA(control.hwnd, GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(&ListBoxProc)));
      break;
    }
    case ControlKind::kHScrollBar:
      ::SetScrollRange(control.hwnd, SB_CTL, 0, std::abs(c.max - c.min),
                       /*redraw=*/FALSE);
      ::SetScrollPos(control.hwnd, SB_CTL, 0, /*redraw=*/TRUE);
      break;
    case ControlKind::kCheckBox:
      ::SendMessageA(control.hwnd, BM_SETCHECK,
                     c.value ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    default:
      break;
  }
}

}  // namespace quil::ui::win32
