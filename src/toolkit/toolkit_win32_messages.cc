// What the Win32 toolkit's windows do with their messages: the keyboard
// ahead of the dialog manager, commands and scrolling from the controls,
// activation and focus, and the keys typed on list boxes.

#include "toolkit/toolkit_rules.h"
#include "toolkit/toolkit_win32_window.h"

namespace quil::ui::win32 {

namespace {

// The value a scroll bar moves to on a WM_HSCROLL `code`; `current` when
// the code moves nothing (thumb dragging, end of scroll).
int32_t ScrolledValue(const ControlLayout& bar, int32_t current, int code,
                      int32_t thumb_position) {
  switch (code) {
    case SB_LINELEFT:
      return ScrollAfterStep(bar, current, ScrollStep::kLineLeft);
    case SB_LINERIGHT:
      return ScrollAfterStep(bar, current, ScrollStep::kLineRight);
    case SB_PAGELEFT:
      return ScrollAfterStep(bar, current, ScrollStep::kPageLeft);
    case SB_PAGERIGHT:
      return ScrollAfterStep(bar, current, ScrollStep::kPageRight);
    case SB_LEFT:
      return ScrollAfterStep(bar, current, ScrollStep::kLeftEnd);
    case SB_RIGHT:
      return ScrollAfterStep(bar, current, ScrollStep::kRightEnd);
    case SB_THUMBPOSITION:
      // The position counts from the left end, whichever way the range
      // runs.
      return ClampScroll(bar, bar.max < bar.min ? bar.min - thumb_position
                                                : bar.min + thumb_position);
    default:
      return current;
  }
}

}  // namespace

bool Win32Window::PreTranslate(MSG& msg) {
  if (hwnd() == nullptr) return false;
  if (msg.message == WM_KEYDOWN) {
    const int key = static_cast<int>(msg.wParam);
    if ((key == VK_RETURN || key == VK_ESCAPE) && HandleEnterOrEscape(key)) {
      return true;
    }
    if (HandleNavigationKey(key)) return true;
  }
  return ::IsDialogMessageA(hwnd(), &msg) != FALSE;
}

bool Win32Window::HandleNavigationKey(int virtual_key) {
  const Control* focused = FindByHwnd(::GetFocus());
  if (focused == nullptr) return false;
  const ControlLayout& c = focused->layout;
  // A multi-line box asks for every key, Tab included, and would hold on
  // to the focus for good.
  if (virtual_key == VK_TAB && c.kind == ControlKind::kTextBox &&
      c.multi_line && (::GetKeyState(VK_CONTROL) & 0x8000) == 0) {
    ::SendMessageA(hwnd(), WM_NEXTDLGCTL,
                   (::GetKeyState(VK_SHIFT) & 0x8000) != 0 ? 1 : 0, 0);
    return true;
  }
  // The arrows select the next option button of the group. Our buttons
  // are not BS_AUTORADIOBUTTON, and not every system reports a click when
  // one of them gets the focus.
  const bool back = virtual_key == VK_UP || virtual_key == VK_LEFT;
  const bool forward = virtual_key == VK_DOWN || virtual_key == VK_RIGHT;
  if (c.kind != ControlKind::kOptionButton || (!back && !forward)) {
    return false;
  }
  const HWND next = ::GetNextDlgGroupItem(hwnd(), focused->hwnd, back);
  Control* target = FindByHwnd(next);
  if (target == nullptr || target == focused ||
      target->layout.kind != ControlKind::kOptionButton) {
    return true;
  }
  // Checked before it takes the focus, so that the button itself sees
  // nothing to report.
  SelectOption(*target);
  ::SetFocus(target->hwnd);
  events_.Click(target->layout.name, target->layout.index);
  return true;
}

// The dialog manager turns Enter and Esc into IDOK and IDCANCEL commands,
// which a form cannot tell from anything; these windows have no default
// button, so the keys go to the form as the characters they are.
bool Win32Window::HandleEnterOrEscape(int virtual_key) {
  const Control* focused = FindByHwnd(::GetFocus());
  if (virtual_key == VK_RETURN && focused != nullptr) {
    const ControlLayout& c = focused->layout;
    if (c.kind == ControlKind::kTextBox && c.multi_line && !c.read_only) {
      return false;  // a new line
    }
    if (c.kind == ControlKind::kCommandButton) {
      if (::IsWindowEnabled(focused->hwnd)) events_.Click(c.name, c.index);
      return true;
    }
  }
  events_.KeyPress(virtual_key == VK_RETURN ? kEnterKey : kEscapeKey);
  return true;
}

void Win32Window::OnCommand(HWND control, int code) {
  Control* c = FindByHwnd(control);
  if (c == nullptr || code != BN_CLICKED) return;
  // BM_CLICK makes even a disabled button report a click.
  if (!::IsWindowEnabled(control)) return;
  switch (c->layout.kind) {
    case ControlKind::kOptionButton:
      SelectOption(*c);
      [[fallthrough]];
    case ControlKind::kCommandButton:
    case ControlKind::kCheckBox:
      events_.Click(c->layout.name, c->layout.index);
      break;
    default:
      break;
  }
}

void Win32Window::OnScroll(HWND bar, int code, int32_t thumb_position) {
  const Control* c = FindByHwnd(bar);
  if (c == nullptr || c->layout.kind != ControlKind::kHScrollBar) return;
  const int32_t current = ScrollValueOf(*c);
  const int32_t next = ScrolledValue(c->layout, current, code, thumb_position);
  if (next == current) return;
  SetScrollValueOf(*c, next);
  events_.Change(c->layout.name);
}

LRESULT CALLBACK Win32Window::WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                         LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window =
      reinterpret_cast<Win32Window*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  // The hidden owner window has none.
  if (window == nullptr) return ::DefWindowProcA(hwnd, message, wparam, lparam);
  return window->HandleMessage(hwnd, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND hwnd, UINT message, WPARAM wparam,
                                   LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (lparam != 0) {
        OnCommand(reinterpret_cast<HWND>(lparam), HIWORD(wparam));
      }
      return 0;
    case WM_HSCROLL:
      // The thumb position comes in 16 bits; the ranges of the forms are
      // small.
      if (lparam != 0) {
        OnScroll(reinterpret_cast<HWND>(lparam), LOWORD(wparam),
                 HIWORD(wparam));
      }
      return 0;
    case WM_CLOSE:
      if (events_.QueryClose()) Unload();
      return 0;
    case WM_ACTIVATE:
      // Not DefWindowProc's: it would give the focus to the window itself
      // rather than back to its control.
      if (LOWORD(wparam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(hwnd, focus)) last_focus_ = focus;
      } else if (HIWORD(wparam) == 0) {  // not minimised
        OnActivated();
      }
      return 0;
    case WM_SETFOCUS:
      // The system gives the window itself the focus back, after a message
      // box or when it is restored; its control should have it.
      if (const HWND target = FocusTarget()) ::SetFocus(target);
      return 0;
    case WM_NEXTDLGCTL: {
      // What the dialog manager asks of a dialog box on Tab, arrows and
      // access keys; DefWindowProc ignores it.
      HWND target = reinterpret_cast<HWND>(wparam);
      if (LOWORD(lparam) == 0) {
        const HWND focus = ::GetFocus();
        target = ::GetNextDlgTabItem(
            hwnd, ::IsChild(hwnd, focus) ? focus : nullptr, wparam != 0);
      }
      if (target != nullptr && ::IsChild(hwnd, target)) ::SetFocus(target);
      return 0;
    }
    case WM_CHAR:
      events_.KeyPress(static_cast<unsigned char>(wparam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      // A read-only text box stays white like the others, as the form
      // designer drew it; only a disabled one turns grey.
      const Control* c = FindByHwnd(reinterpret_cast<HWND>(lparam));
      if (c != nullptr && c->layout.kind == ControlKind::kTextBox &&
          ::IsWindowEnabled(c->hwnd)) {
        const HDC dc = reinterpret_cast<HDC>(wparam);
        ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    }
    case WM_NCDESTROY:
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      window_.Forget();
      toolkit_.Remove(this);
      break;
    default:
      break;
  }
  return ::DefWindowProcA(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK Win32Window::ListBoxProc(HWND hwnd, UINT message,
                                          WPARAM wparam, LPARAM lparam) {
  auto* window =
      reinterpret_cast<Win32Window*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  Control* list = window != nullptr ? window->FindByHwnd(hwnd) : nullptr;
  if (list == nullptr) return ::DefWindowProcA(hwnd, message, wparam, lparam);
  return window->HandleListBoxMessage(*list, message, wparam, lparam);
}

LRESULT Win32Window::HandleListBoxMessage(Control& list, UINT message,
                                          WPARAM wparam, LPARAM lparam) {
  const HWND hwnd = list.hwnd;
  const WNDPROC original = list.list_box_proc;
  if (message == WM_CHAR) {
    events_.ControlKeyPress(list.layout.name,
                            static_cast<unsigned char>(wparam));
    // The handler may have unloaded the window.
    if (!::IsWindow(hwnd)) return 0;
  }
  return ::CallWindowProcA(original, hwnd, message, wparam, lparam);
}

}  // namespace quil::ui::win32
