/*
 * Builds a top-level Win32 window from a form layout and carries out operations on it and on its
 * child controls by sending window messages. Callers name a control, Find turns the name into an
 * entry of controls_, and the state is then read from or written to the control itself instead of
 * a copy kept here. Once hwnd() is null, lookups find nothing, so calls do nothing or return an
 * empty, zero, false or -1 result. Showing the window leads through activation to a focus choice
 * and, for a form, to the Activate event. That path shares activated_, last_focus_ and the
 * toolkit's active form, and handlers run along it may hide or unload the window, so hwnd() is
 * tested again afterwards.
 */
#include "toolkit/toolkit_win32_window.h"

#include <algorithm>

#include "base/text.h"
#include "toolkit/toolkit_rules.h"

namespace quil::ui::win32 {

namespace {

// A scroll bar's value lives in the control as a position from 0 to
// |max - min|, so that a range with min above max (the right end smaller)
// works the same way.
int32_t ScrollDirection(const ControlLayout& bar) {
  // With min 10 and max 0 the direction is -1: position 3 reads as 10 - 3 = 7, and storing 7 gives
  // (7 - 10) * -1 = 3 again.
  return bar.max < bar.min ? -1 : 1;
}

}  // namespace

// The reported length leaves out the terminator, so the buffer gets one byte more. It is then cut
// to the count really copied, since the reported length may be larger than the text.
std::string WindowText(HWND hwnd) {
  const int length = ::GetWindowTextLengthA(hwnd);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int n = ::GetWindowTextA(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return text;
}

const char* FormClass() {
  // A local static is initialized once, so the class is registered on the first call and later
  // calls only return the name.
  static const ATOM atom = [] {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Win32Window::WindowProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    // Win32 takes a system colour as a class brush when 1 is added to its index, which keeps
    // colour 0 distinct from a null brush.
    wc.hbrBackground =
        reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kFormClass;
    return ::RegisterClassExA(&wc);
  }();
  static_cast<void>(atom);
  return kFormClass;
}

Win32Window::Win32Window(Win32Toolkit& toolkit, const FormLayout& layout,
                         FormEvents& events, bool is_form)
    : toolkit_(toolkit), events_(events), is_form_(is_form) {
  // There is no sizing border, so the user can't drag the form to another size, and no WS_VISIBLE,
  // so it stays hidden until Show.
  DWORD style = WS_OVERLAPPED | WS_CAPTION;
  // The minimize and maximize boxes need WS_SYSMENU to appear, so without a control box the two
  // button settings have no effect.
  if (layout.control_box) {
    style |= WS_SYSMENU;
    if (layout.min_button) style |= WS_MINIMIZEBOX;
    if (layout.max_button) style |= WS_MAXIMIZEBOX;
  }
  const DWORD ex_style = layout.dialog_frame ? WS_EX_DLGMODALFRAME : 0;
  // The layout gives the client area, but CreateWindowExA wants the outer size. The adjusted
  // rectangle can start below zero, so the size is taken as a difference: -3 to 103 is 106 wide.
  RECT frame = {0, 0, Pixels(layout.client_width),
                Pixels(layout.client_height)};
  ::AdjustWindowRectEx(&frame, style, /*bMenu=*/FALSE, ex_style);
  // An owned window gets no taskbar button; a tool window would, but with
  // its small caption it would no longer look like the form.
  const HWND owner = layout.show_in_taskbar ? nullptr : toolkit_.HiddenOwner();
  const HWND hwnd = ::CreateWindowExA(
      ex_style, FormClass(), layout.caption.c_str(), style, CW_USEDEFAULT,
      CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, owner,
      /*hMenu=*/nullptr, ::GetModuleHandleA(nullptr), this);
  // After a failed creation the object remains with a null hwnd() and is not added to the toolkit.
  if (hwnd == nullptr) return;
  window_.Reset(hwnd);
  toolkit_.Add(this);

  if (layout.has_icon) {
    // Shared icons belong to the system; nothing to free.
    const HINSTANCE module = ::GetModuleHandleA(nullptr);
    HICON big = ::LoadIconA(module, kIconName);
    HICON small = static_cast<HICON>(::LoadImageA(
        module, kIconName, IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
        ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    // Programs without the resource (the tests) show the stock icon.
    if (big == nullptr) big = ::LoadIconA(nullptr, IDI_APPLICATION);
    if (small == nullptr) small = big;
    ::SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    ::SendMessageA(hwnd, WM_SETICON, ICON_SMALL,
                   reinterpret_cast<LPARAM>(small));
  }
  CreateControls(layout);
}

// The key is the name together with the index, and by_name_ maps it to a position in controls_.
// The result points into controls_, so it is borrowed and must not be freed.
Win32Window::Control* Win32Window::Find(const std::string& name,
                                        int16_t index) {
  if (hwnd() == nullptr) return nullptr;
  const auto it = by_name_.find({name, index});
  return it == by_name_.end() ? nullptr : &controls_[it->second];
}

// Looks only under index -1. A control of another kind counts as missing, which keeps list box,
// text box or scroll bar messages from reaching a control that would take them differently.
Win32Window::Control* Win32Window::Find(const std::string& name,
                                        ControlKind kind) {
  Control* control = Find(name, -1);
  return control != nullptr && control->layout.kind == kind ? control : nullptr;
}

Win32Window::Control* Win32Window::FindByHwnd(HWND hwnd) {
  // Entries may have no window yet; a null argument would match the first of those.
  if (hwnd == nullptr) return nullptr;
  for (Control& control : controls_) {
    if (control.hwnd == hwnd) return &control;
  }
  return nullptr;
}

// Option buttons with the same frame name form one group. The whole group is written, so exactly
// the chosen button ends up checked whatever was checked before.
void Win32Window::SelectOption(Control& chosen) {
  for (Control& control : controls_) {
    if (control.layout.kind == ControlKind::kOptionButton &&
        control.layout.frame == chosen.layout.frame &&
        control.hwnd != nullptr) {
      ::SendMessageA(control.hwnd, BM_SETCHECK,
                     &control == &chosen ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
  UpdateOptionTabStops(chosen.layout.frame);
}

// Leaves one tab stop in each group, so that Tab enters at the checked button. With A, B and C
// where C is checked, only C keeps WS_TABSTOP; with none checked, A has it.
void Win32Window::UpdateOptionTabStops(const std::string& frame) {
  std::vector<Control*> group;
  for (Control& control : controls_) {
    if (control.layout.kind == ControlKind::kOptionButton &&
        control.layout.frame == frame && control.hwnd != nullptr) {
      group.push_back(&control);
    }
  }
  if (group.empty()) return;
  // The checked one, or the first in tab order when none is.
  Control* stop = group.front();
  for (Control* control : group) {
    if (::SendMessageA(control->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED) {
      stop = control;
    }
  }
  for (Control* control : group) {
    const LONG_PTR style = ::GetWindowLongPtrA(control->hwnd, GWL_STYLE);
    const LONG_PTR wanted =
        control == stop ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
    if (wanted != style) {
      ::SetWindowLongPtrA(control->hwnd, GWL_STYLE, wanted);
    }
  }
}

// The order of controls_ decides which one comes first. Null means no control can take the focus
// now, and RestoreFocus then gives it to the form.
HWND Win32Window::FirstTabStop() const {
  for (const Control& control : controls_) {
    const HWND h = control.hwnd;
    if (h != nullptr && TakesFocus(control.layout.kind) &&
        (::GetWindowLongPtrA(h, GWL_STYLE) & WS_TABSTOP) != 0 &&
        ::IsWindowVisible(h) && ::IsWindowEnabled(h)) {
      return h;
    }
  }
  return nullptr;
}

HWND Win32Window::FocusTarget() const {
  // The remembered handle may be out of date: the control can have been destroyed, hidden or
  // disabled since, so it is tested before use.
  const HWND last = last_focus_;
  if (last != nullptr && ::IsChild(hwnd(), last) && ::IsWindowVisible(last) &&
      ::IsWindowEnabled(last)) {
    return last;
  }
  return FirstTabStop();
}

void Win32Window::RestoreFocus() {
  const HWND target = FocusTarget();
  ::SetFocus(target != nullptr ? target : hwnd());
}

void Win32Window::OnActivated() {
  // A click sent to a control of a hidden window activates it too; the
  // form is not shown, so that is no Activate.
  if (!::IsWindowVisible(hwnd())) return;
  // Tells Show that activation came through here, so that it doesn't raise Activate a second time.
  activated_ = true;
  RestoreFocus();
  // A window that isn't a form gets its focus back but raises no event. Neither does a form that
  // is still the active one, as when the user returns to it from another program.
  if (!is_form_ || toolkit_.active_form() == this) return;
  // Set before the event, so that an activation caused by the handler finds this form already
  // active and doesn't raise Activate again.
  toolkit_.set_active_form(this);
  events_.Activate();
}

void Win32Window::Show() {
  if (hwnd() == nullptr) return;
  const bool was_visible = ::IsWindowVisible(hwnd());
  // Must be cleared before ShowWindow, because activation is handled inside that call and sets the
  // flag.
  activated_ = false;
  ::ShowWindow(hwnd(), SW_SHOW);
  // An Activate handler may have hidden or unloaded it already.
  if (hwnd() != nullptr && ::IsWindowVisible(hwnd())) {
    ::SetForegroundWindow(hwnd());
  }
  // Nothing is left to do if the form was unloaded, was visible before this call, or has already
  // gone through OnActivated.
  if (hwnd() == nullptr || was_visible || activated_) return;
  // The system kept another program in front, so no WM_ACTIVATE came; the
  // form still learns that it is shown.
  RestoreFocus();
  if (is_form_) {
    toolkit_.set_active_form(this);
    events_.Activate();
  }
}

// Returns when the window is hidden or destroyed, running a message loop of its own meanwhile. A
// second call from inside that loop returns at once.
void Win32Window::ShowModal() {
  if (hwnd() == nullptr || in_modal_loop_) return;
  in_modal_loop_ = true;
  // Read before Show moves the activation to this window.
  const HWND previous = ::GetActiveWindow();
  {
    // Lives to the end of this block, so the other windows are disabled before this one appears
    // and are released before the activation is handed back below.
    const DisabledWindows others(toolkit_.OtherWindows(hwnd()));
    Show();
    // Tested again after each message, since any handler may hide or unload the form. If the
    // Activate handler has already hidden it, the loop never starts.
    while (hwnd() != nullptr && ::IsWindowVisible(hwnd())) {
      MSG msg;
      const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
      // GetMessageA returns 0 for WM_QUIT and -1 for an error; both end the loop, but only a quit
      // is posted again.
      if (got == 0) {
        // Leave the quit for the outermost loop.
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (got < 0) break;
      toolkit_.Dispatch(msg);
    }
  }
  in_modal_loop_ = false;
  // The system activated some other window when this one went, while the
  // others were still disabled; give the activation back.
  if (previous != nullptr && previous != hwnd() && ::IsWindow(previous) &&
      ::IsWindowVisible(previous) && ::IsWindowEnabled(previous)) {
    ::SetForegroundWindow(previous);
  }
}

void Win32Window::Hide() {
  if (hwnd() == nullptr) return;
  ::ShowWindow(hwnd(), SW_HIDE);
  // With the active form cleared, showing this form again counts as a new activation and raises
  // Activate.
  if (toolkit_.active_form() == this) toolkit_.set_active_form(nullptr);
}

// Measures the outer window, frame included, in screen coordinates converted to twips. A window
// that is gone gives a default rectangle.
TwipsRect Win32Window::Geometry() {
  RECT r = {};
  if (hwnd() == nullptr || !::GetWindowRect(hwnd(), &r)) return TwipsRect();
  return {r.left * kTwipsPerPixel, r.top * kTwipsPerPixel,
          (r.right - r.left) * kTwipsPerPixel,
          (r.bottom - r.top) * kTwipsPerPixel};
}

void Win32Window::SetPosition(int32_t left, int32_t top) {
  if (hwnd() == nullptr) return;
  ::SetWindowPos(hwnd(), nullptr, Pixels(left), Pixels(top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string Win32Window::Text(const std::string& control, int16_t index) {
  const Control* c = Find(control, index);
  if (c == nullptr) return std::string();
  // A list box has no window text of its own; its text is its selection.
  if (c->layout.kind == ControlKind::kListBox) {
    return ItemOf(c->hwnd, SelectedIndex(control));
  }
  return WindowText(c->hwnd);
}

void Win32Window::SetText(const std::string& control, const std::string& text,
                          int16_t index) {
  if (const Control* c = Find(control, index)) {
    ::SetWindowTextA(c->hwnd, text.c_str());
  }
}

bool Win32Window::Enabled(const std::string& control, int16_t index) {
  const Control* c = Find(control, index);
  return c != nullptr && ::IsWindowEnabled(c->hwnd);
}

void Win32Window::SetEnabled(const std::string& control, bool enabled,
                             int16_t index) {
  const Control* c = Find(control, index);
  if (c == nullptr) return;
  // Has to be read before EnableWindow, as disabling the control can take the focus away.
  const bool had_focus = ::GetFocus() == c->hwnd;
  ::EnableWindow(c->hwnd, enabled ? TRUE : FALSE);
  // A disabled control loses the focus to nobody, which would leave the
  // keyboard dead; pass it on as Tab would.
  if (had_focus && !enabled) {
    // The search skips disabled controls and wraps around. If it finds no other control, the form
    // itself takes the focus and still receives keys.
    const HWND next = ::GetNextDlgTabItem(hwnd(), c->hwnd, /*bPrevious=*/FALSE);
    ::SetFocus(next != nullptr && next != c->hwnd ? next : hwnd());
  }
}

bool Win32Window::Value(const std::string& control, int16_t index) {
  const Control* c = Find(control, index);
  return c != nullptr &&
         ::SendMessageA(c->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Window::SetValue(const std::string& control, bool value,
                           int16_t index) {
  Control* c = Find(control, index);
  if (c == nullptr) return;
  // Checking an option button must clear the rest of its group, so this case goes through
  // SelectOption.
  if (c->layout.kind == ControlKind::kOptionButton && value) {
    SelectOption(*c);
    return;
  }
  ::SendMessageA(c->hwnd, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
  // Clearing an option button can leave its group with none checked; the tab stop then moves to
  // the first button.
  if (c->layout.kind == ControlKind::kOptionButton) {
    UpdateOptionTabStops(c->layout.frame);
  }
}

void Win32Window::SetFocus(const std::string& control, int16_t index) {
  const Control* c = Find(control, index);
  if (c == nullptr) return;
  if (::IsWindowVisible(hwnd())) {
    ::SetFocus(c->hwnd);
  } else {
    // Focusing a child of a hidden window would show nothing; it takes the
    // focus when the window is next activated.
    last_focus_ = c->hwnd;
  }
}

void Win32Window::SetSelection(const std::string& control, int32_t start,
                               int32_t length) {
  const Control* c = Find(control, ControlKind::kTextBox);
  if (c == nullptr) return;
  // EM_SETSEL gives -1 a meaning of its own: as the start it removes the selection, as the end it
  // selects to the end of the text. Clamping avoids both, so start -2 with length 5 selects
  // characters 0 to 5.
  start = std::max(start, 0);
  length = std::max(length, 0);
  ::SendMessageA(c->hwnd, EM_SETSEL, static_cast<WPARAM>(start),
                 static_cast<LPARAM>(start + length));
  ::SendMessageA(c->hwnd, EM_SCROLLCARET, 0, 0);
}

int32_t Win32Window::ScrollValueOf(const Control& bar) {
  return bar.layout.min +
         ScrollDirection(bar.layout) * ::GetScrollPos(bar.hwnd, SB_CTL);
}

// The value is clamped while still in the layout's own range and only then turned into a position,
// the reverse of ScrollValueOf.
void Win32Window::SetScrollValueOf(const Control& bar, int32_t value) {
  const int32_t clamped = ClampScroll(bar.layout, value);
  ::SetScrollPos(bar.hwnd, SB_CTL,
                 (clamped - bar.layout.min) * ScrollDirection(bar.layout),
                 /*redraw=*/TRUE);
}

int32_t Win32Window::ScrollValue(const std::string& control) {
  const Control* c = Find(control, ControlKind::kHScrollBar);
  return c == nullptr ? 0 : ScrollValueOf(*c);
}

void Win32Window::SetScrollValue(const std::string& control, int32_t value) {
  if (const Control* c = Find(control, ControlKind::kHScrollBar)) {
    SetScrollValueOf(*c, value);
  }
}

void Win32Window::AddItem(const std::string& control, const std::string& item) {
  const Control* c = Find(control, ControlKind::kListBox);
  if (c == nullptr) return;
  const LRESULT count = ::SendMessageA(c->hwnd, LB_GETCOUNT, 0, 0);
  int32_t at = count == LB_ERR ? 0 : static_cast<int32_t>(count);
  // LB_INSERTSTRING puts the item exactly where it is told and never sorts, so the place is worked
  // out here by comparing with the items already present. An unsorted list of 3 items gets the new
  // one at index 3, the end.
  if (c->layout.sorted) {
    at = SortedInsertIndex(item, at,
                           [c](int32_t i) { return ItemOf(c->hwnd, i); });
  }
  ::SendMessageA(c->hwnd, LB_INSERTSTRING, static_cast<WPARAM>(at),
                 reinterpret_cast<LPARAM>(item.c_str()));
}

void Win32Window::RemoveItem(const std::string& control, int32_t index) {
  if (const Control* c = Find(control, ControlKind::kListBox)) {
    // A negative index would turn into a huge WPARAM. One past the end is refused by the list box,
    // which stays as it was.
    if (index >= 0) {
      ::SendMessageA(c->hwnd, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    }
  }
}

void Win32Window::ClearItems(const std::string& control) {
  if (const Control* c = Find(control, ControlKind::kListBox)) {
    ::SendMessageA(c->hwnd, LB_RESETCONTENT, 0, 0);
  }
}

int32_t Win32Window::ItemCount(const std::string& control) {
  const Control* c = Find(control, ControlKind::kListBox);
  if (c == nullptr) return 0;
  const LRESULT n = ::SendMessageA(c->hwnd, LB_GETCOUNT, 0, 0);
  return n == LB_ERR ? 0 : static_cast<int32_t>(n);
}

// LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, hence the extra byte, which the
// final resize drops. An index outside the list gives an empty string, so Text can pass on a
// selection of -1 unchecked.
std::string Win32Window::ItemOf(HWND list, int32_t index) {
  if (index < 0) return std::string();
  const WPARAM at = static_cast<WPARAM>(index);
  const LRESULT length = ::SendMessageA(list, LB_GETTEXTLEN, at, 0);
  if (length == LB_ERR) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const LRESULT n = ::SendMessageA(list, LB_GETTEXT, at,
                                   reinterpret_cast<LPARAM>(text.data()));
  text.resize(n == LB_ERR ? 0 : static_cast<size_t>(n));
  return text;
}

std::string Win32Window::Item(const std::string& control, int32_t index) {
  const Control* c = Find(control, ControlKind::kListBox);
  return c == nullptr ? std::string() : ItemOf(c->hwnd, index);
}

int32_t Win32Window::SelectedIndex(const std::string& control) {
  const Control* c = Find(control, ControlKind::kListBox);
  if (c == nullptr) return -1;
  const LRESULT selected = ::SendMessageA(c->hwnd, LB_GETCURSEL, 0, 0);
  return selected == LB_ERR ? -1 : static_cast<int32_t>(selected);
}

void Win32Window::SetSelectedIndex(const std::string& control, int32_t index) {
  if (const Control* c = Find(control, ControlKind::kListBox)) {
    // -1 clears the selection; LB_SETCURSEL scrolls the item into view.
    const bool in_range = index >= 0 && index < ItemCount(control);
    ::SendMessageA(c->hwnd, LB_SETCURSEL,
                   static_cast<WPARAM>(in_range ? index : -1), 0);
  }
}

HWND Win32Window::HandleForTesting(const std::string& control, int16_t index) {
  if (control.empty()) return hwnd();
  const Control* c = Find(control, index);
  return c == nullptr ? nullptr : c->hwnd;
}

}  // namespace quil::ui::win32
