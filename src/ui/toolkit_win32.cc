// The window toolkit on user32: each form is a top-level window of our own
// class holding real BUTTON, EDIT, STATIC, LISTBOX and SCROLLBAR controls.
// The windows are not dialog boxes, but every message loop here runs the
// dialog manager (IsDialogMessageA) over them, so Tab, arrows and access
// keys behave as in a dialog. Windows that outlive their toolkit are
// unloaded with it.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/toolkit.h"

namespace quil::ui {

namespace {

constexpr char kFormClass[] = "QuilForm";
constexpr char kIconName[] = "QUIL";
// Above IDOK and IDCANCEL, which the dialog manager sends on its own.
constexpr int kFirstControlId = 100;
constexpr int kEnterKey = 13;
constexpr int kEscapeKey = 27;
// In dialog template units, four to an average character.
constexpr int kListTabStop = 32;

int Pixels(int32_t twips) { return static_cast<int>(twips / kTwipsPerPixel); }

// Message texts mark a line break with a lone carriage return; the system's
// controls only break at CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
      out += '\n';
    }
  }
  return out;
}

// The text shown as is: a single '&' would underline the next letter.
std::string WithoutAccessKeys(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

std::string WindowText(HWND hwnd) {
  const int length = ::GetWindowTextLengthA(hwnd);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int n = ::GetWindowTextA(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return text;
}

bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::kLabel && kind != ControlKind::kFrame;
}

// Owns a window; null once it is gone. The owner calls Forget when the
// system destroyed the window by other means (WM_NCDESTROY).
class ScopedWindow {
 public:
  ScopedWindow() = default;
  ScopedWindow(const ScopedWindow&) = delete;
  ScopedWindow& operator=(const ScopedWindow&) = delete;
  ~ScopedWindow() { Reset(); }

  HWND get() const { return hwnd_; }
  void Reset(HWND hwnd = nullptr) {
    // Cleared first: destroying sends WM_NCDESTROY, whose handler may call
    // Forget.
    const HWND old = hwnd_;
    hwnd_ = hwnd;
    if (old != nullptr) ::DestroyWindow(old);
  }
  void Forget() { hwnd_ = nullptr; }

 private:
  HWND hwnd_ = nullptr;
};

// Owns a GDI font.
class ScopedFont {
 public:
  ScopedFont() = default;
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;
  ~ScopedFont() { Reset(); }

  HFONT get() const { return font_; }
  void Reset(HFONT font = nullptr) {
    if (font_ != nullptr) ::DeleteObject(font_);
    font_ = font;
  }

 private:
  HFONT font_ = nullptr;
};

// Disables windows for as long as it lives, then enables them again; those
// that were disabled already (by an outer modal window) stay so.
class DisabledWindows {
 public:
  explicit DisabledWindows(const std::vector<HWND>& windows) {
    for (HWND hwnd : windows) {
      if (::IsWindowEnabled(hwnd)) {
        ::EnableWindow(hwnd, FALSE);
        disabled_.push_back(hwnd);
      }
    }
  }
  DisabledWindows(const DisabledWindows&) = delete;
  DisabledWindows& operator=(const DisabledWindows&) = delete;
  ~DisabledWindows() {
    for (HWND hwnd : disabled_) {
      if (::IsWindow(hwnd)) ::EnableWindow(hwnd, TRUE);
    }
  }

 private:
  std::vector<HWND> disabled_;
};

// A scroll bar's value lives in the control as a position from 0 to
// |max - min|, so that a range with min above max (the right end smaller)
// works the same way.
int32_t ScrollDirection(const ControlLayout& bar) {
  return bar.max < bar.min ? -1 : 1;
}

int32_t ClampScroll(const ControlLayout& bar, int32_t value) {
  return std::clamp(value, std::min(bar.min, bar.max),
                    std::max(bar.min, bar.max));
}

// The value a scroll bar moves to on a WM_HSCROLL `code`; `current` when
// the code moves nothing (thumb dragging, end of scroll).
int32_t ScrolledValue(const ControlLayout& bar, int32_t current, int code,
                      int32_t thumb_position) {
  const int32_t direction = ScrollDirection(bar);
  switch (code) {
    case SB_LINELEFT:
      return ClampScroll(bar, current - direction * bar.small_change);
    case SB_LINERIGHT:
      return ClampScroll(bar, current + direction * bar.small_change);
    case SB_PAGELEFT:
      return ClampScroll(bar, current - direction * bar.large_change);
    case SB_PAGERIGHT:
      return ClampScroll(bar, current + direction * bar.large_change);
    case SB_LEFT:
      return bar.min;
    case SB_RIGHT:
      return bar.max;
    case SB_THUMBPOSITION:
      return ClampScroll(bar, bar.min + direction * thumb_position);
    default:
      return current;
  }
}

class Win32Window;

class Win32Toolkit final : public Toolkit {
 public:
  Win32Toolkit() = default;
  ~Win32Toolkit() override;

  std::unique_ptr<Window> NewWindow(const FormLayout& layout,
                                    FormEvents& events) override;
  MessageResult ShowMessage(const std::string& text, MessageButtons buttons,
                            MessageIcon icon,
                            const std::string& title) override;
  std::string InputBox(const std::string& prompt,
                       const std::string& title) override;
  void DoEvents() override;
  void Beep() override { ::MessageBeep(MB_OK); }
  void SendCopyKeystroke() override;
  int32_t ScreenWidth() override {
    return ::GetSystemMetrics(SM_CXSCREEN) * kTwipsPerPixel;
  }
  int32_t ScreenHeight() override {
    return ::GetSystemMetrics(SM_CYSCREEN) * kTwipsPerPixel;
  }
  void Run() override;

  // For the windows.
  void Add(Win32Window* window) { windows_.push_back(window); }
  void Remove(Win32Window* window);
  // Runs one message through the keyboard handling of the window it is
  // for, then dispatches it. Every message loop here goes through it.
  void Dispatch(MSG& msg);
  // The live windows other than `keep`.
  std::vector<HWND> OtherWindows(HWND keep) const;
  // A hidden window that owns the windows kept off the taskbar.
  HWND HiddenOwner();
  // The form whose Activate ran last; a message box closing gives it back
  // its activation without a new Activate.
  Win32Window* active_form() const { return active_form_; }
  void set_active_form(Win32Window* window) { active_form_ = window; }

 private:
  Win32Window* WindowOf(HWND hwnd) const;
  // The toolkit's window to own a message box, or null.
  HWND MessageOwner() const;

  std::vector<Win32Window*> windows_;  // live ones, not owned
  Win32Window* active_form_ = nullptr;
  ScopedWindow hidden_owner_;
};

class Win32Window final : public Window {
 public:
  // `is_form` is false for the toolkit's own input box, which leaves the
  // active form alone.
  Win32Window(Win32Toolkit& toolkit, const FormLayout& layout, FormEvents& events,
              bool is_form);
  ~Win32Window() override { Unload(); }

  void Show() override;
  void ShowModal() override;
  void Hide() override;
  bool Visible() override {
    return hwnd() != nullptr && ::IsWindowVisible(hwnd());
  }
  void Unload() override { window_.Reset(); }

  std::string Caption() override {
    return hwnd() == nullptr ? std::string() : WindowText(hwnd());
  }
  void SetCaption(const std::string& caption) override {
    if (hwnd() != nullptr) ::SetWindowTextA(hwnd(), caption.c_str());
  }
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

  HWND hwnd() const { return window_.get(); }
  // The keyboard handling ahead of dispatch; true when it used up `msg`.
  bool PreTranslate(MSG& msg);

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                     LPARAM lparam);

 private:
  struct Control {
    ControlLayout layout;
    HWND hwnd = nullptr;
    WNDPROC list_box_proc = nullptr;  // the class's own, for a list box
  };

  static LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT message, WPARAM wparam,
                                      LPARAM lparam);

  void CreateControls(const FormLayout& layout);
  TwipsRect PlaceInWindow(const ControlLayout& layout) const;
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleListBoxMessage(Control& list, UINT message, WPARAM wparam,
                               LPARAM lparam);
  void OnCommand(HWND control, int code);
  void OnScroll(HWND bar, int code, int32_t thumb_position);
  void OnActivated();
  bool HandleEnterOrEscape(int virtual_key);
  bool HandleNavigationKey(int virtual_key);
  static int32_t ScrollValueOf(const Control& bar);
  static void SetScrollValueOf(const Control& bar, int32_t value);

  // Null when there is no such control or the window is gone.
  Control* Find(const std::string& name, int16_t index);
  Control* Find(const std::string& name, ControlKind kind);
  Control* FindByHwnd(HWND hwnd);
  // Checks `chosen` and clears the other option buttons of its frame. Only
  // the checked one is a tab stop, so Tab enters the group there and the
  // arrow keys move within it, as in a dialog box.
  void SelectOption(Control& chosen);
  void UpdateOptionTabStops(const std::string& frame);
  HWND FirstTabStop() const;
  // Where the focus was when the window was last active, or the first
  // control in tab order; null when no control can take it.
  HWND FocusTarget() const;
  // Gives the focus to FocusTarget, or else to the window itself.
  void RestoreFocus();

  Win32Toolkit& toolkit_;
  FormEvents& events_;
  const bool is_form_;
  std::vector<Control> controls_;  // in tab order; never resized once built
  std::map<std::pair<std::string, int16_t>, size_t> by_name_;
  HWND last_focus_ = nullptr;
  bool activated_ = false;  // since the last Show
  bool in_modal_loop_ = false;
  // Declared before the window, so that it goes after its controls.
  ScopedFont bold_font_;
  ScopedWindow window_;
};

const char* FormClass() {
  static const ATOM atom = [] {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Win32Window::WindowProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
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
  DWORD style = WS_OVERLAPPED | WS_CAPTION;
  if (layout.control_box) {
    style |= WS_SYSMENU;
    if (layout.min_button) style |= WS_MINIMIZEBOX;
    if (layout.max_button) style |= WS_MAXIMIZEBOX;
  }
  const DWORD ex_style = layout.dialog_frame ? WS_EX_DLGMODALFRAME : 0;
  RECT frame = {0, 0, Pixels(layout.client_width), Pixels(layout.client_height)};
  ::AdjustWindowRectEx(&frame, style, /*bMenu=*/FALSE, ex_style);
  // An owned window gets no taskbar button; a tool window would, but with
  // its small caption it would no longer look like the form.
  const HWND owner = layout.show_in_taskbar ? nullptr : toolkit_.HiddenOwner();
  const HWND hwnd = ::CreateWindowExA(
      ex_style, FormClass(), layout.caption.c_str(), style, CW_USEDEFAULT,
      CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, owner,
      /*hMenu=*/nullptr, ::GetModuleHandleA(nullptr), this);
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
    const char* window_class = "BUTTON";
    DWORD style = WS_CHILD;
    switch (c.kind) {
      case ControlKind::kFrame:
        style |= BS_GROUPBOX;
        break;
      case ControlKind::kCommandButton:
        style |= BS_PUSHBUTTON;
        break;
      case ControlKind::kOptionButton:
        // Not BS_AUTORADIOBUTTON: that one clears its neighbours in
        // z-order, not the option buttons of its frame.
        style |= BS_RADIOBUTTON;
        break;
      case ControlKind::kCheckBox:
        style |= BS_AUTOCHECKBOX;
        break;
      case ControlKind::kTextBox:
        window_class = "EDIT";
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
        window_class = "STATIC";
        style |= SS_LEFT;
        break;
      case ControlKind::kListBox:
        window_class = "LISTBOX";
        // Log lines put a TAB between a path and what was found; without
        // tab stops the list draws it as a box.
        style |= LBS_NOTIFY | WS_VSCROLL | WS_BORDER | LBS_NOINTEGRALHEIGHT |
                 LBS_USETABSTOPS;
        if (c.sorted) style |= LBS_SORT;
        break;
      case ControlKind::kHScrollBar:
        window_class = "SCROLLBAR";
        style |= SBS_HORZ;
        break;
    }
    if (c.visible) style |= WS_VISIBLE;
    if (!c.enabled) style |= WS_DISABLED;
    // Each control is a group of its own, except that option buttons of
    // one frame next to each other in tab order form one for the arrows.
    const bool continues_options =
        c.kind == ControlKind::kOptionButton && i > 0 &&
        controls_[i - 1].layout.kind == ControlKind::kOptionButton &&
        controls_[i - 1].layout.frame == c.frame;
    if (!continues_options) style |= WS_GROUP;
    if (TakesFocus(c.kind) && c.kind != ControlKind::kOptionButton) {
      style |= WS_TABSTOP;
    }

    // Inside a frame but a child of the window: a group box does not pass
    // its children's notifications on.
    const TwipsRect rect = PlaceInWindow(c);
    control.hwnd = ::CreateWindowExA(
        0, window_class, c.caption.c_str(), style, Pixels(rect.left),
        Pixels(rect.top), Pixels(rect.width), Pixels(rect.height), hwnd(),
        reinterpret_cast<HMENU>(
            static_cast<INT_PTR>(kFirstControlId + static_cast<int>(i))),
        ::GetModuleHandleA(nullptr), nullptr);
    if (control.hwnd == nullptr) continue;
    by_name_[{c.name, c.index}] = i;
    ::SetWindowPos(control.hwnd, HWND_BOTTOM, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SendMessageA(control.hwnd, WM_SETFONT,
                   reinterpret_cast<WPARAM>(
                       c.bold && bold_font_.get() != nullptr ? bold_font_.get()
                                                             : gui_font),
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

Win32Window::Control* Win32Window::Find(const std::string& name,
                                        int16_t index) {
  if (hwnd() == nullptr) return nullptr;
  const auto it = by_name_.find({name, index});
  return it == by_name_.end() ? nullptr : &controls_[it->second];
}

Win32Window::Control* Win32Window::Find(const std::string& name,
                                        ControlKind kind) {
  Control* control = Find(name, -1);
  return control != nullptr && control->layout.kind == kind ? control : nullptr;
}

Win32Window::Control* Win32Window::FindByHwnd(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  for (Control& control : controls_) {
    if (control.hwnd == hwnd) return &control;
  }
  return nullptr;
}

void Win32Window::SelectOption(Control& chosen) {
  for (Control& control : controls_) {
    if (control.layout.kind == ControlKind::kOptionButton &&
        control.layout.frame == chosen.layout.frame && control.hwnd != nullptr) {
      ::SendMessageA(control.hwnd, BM_SETCHECK,
                     &control == &chosen ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
  UpdateOptionTabStops(chosen.layout.frame);
}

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
  activated_ = true;
  RestoreFocus();
  if (!is_form_ || toolkit_.active_form() == this) return;
  toolkit_.set_active_form(this);
  events_.Activate();
}

void Win32Window::Show() {
  if (hwnd() == nullptr) return;
  const bool was_visible = ::IsWindowVisible(hwnd());
  activated_ = false;
  ::ShowWindow(hwnd(), SW_SHOW);
  // An Activate handler may have hidden or unloaded it already.
  if (hwnd() != nullptr && ::IsWindowVisible(hwnd())) {
    ::SetForegroundWindow(hwnd());
  }
  if (hwnd() == nullptr || was_visible || activated_) return;
  // The system kept another program in front, so no WM_ACTIVATE came; the
  // form still learns that it is shown.
  RestoreFocus();
  if (is_form_) {
    toolkit_.set_active_form(this);
    events_.Activate();
  }
}

void Win32Window::ShowModal() {
  if (hwnd() == nullptr || in_modal_loop_) return;
  in_modal_loop_ = true;
  const HWND previous = ::GetActiveWindow();
  {
    const DisabledWindows others(toolkit_.OtherWindows(hwnd()));
    Show();
    while (hwnd() != nullptr && ::IsWindowVisible(hwnd())) {
      MSG msg;
      const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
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
  if (toolkit_.active_form() == this) toolkit_.set_active_form(nullptr);
}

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
  return c == nullptr ? std::string() : WindowText(c->hwnd);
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
  const bool had_focus = ::GetFocus() == c->hwnd;
  ::EnableWindow(c->hwnd, enabled ? TRUE : FALSE);
  // A disabled control loses the focus to nobody, which would leave the
  // keyboard dead; pass it on as Tab would.
  if (had_focus && !enabled) {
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
  if (c->layout.kind == ControlKind::kOptionButton && value) {
    SelectOption(*c);
    return;
  }
  ::SendMessageA(c->hwnd, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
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
  if (const Control* c = Find(control, ControlKind::kListBox)) {
    ::SendMessageA(c->hwnd, LB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(item.c_str()));
  }
}

void Win32Window::RemoveItem(const std::string& control, int32_t index) {
  if (const Control* c = Find(control, ControlKind::kListBox)) {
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

std::string Win32Window::Item(const std::string& control, int32_t index) {
  const Control* c = Find(control, ControlKind::kListBox);
  if (c == nullptr || index < 0) return std::string();
  const WPARAM at = static_cast<WPARAM>(index);
  const LRESULT length = ::SendMessageA(c->hwnd, LB_GETTEXTLEN, at, 0);
  if (length == LB_ERR) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const LRESULT n = ::SendMessageA(c->hwnd, LB_GETTEXT, at,
                                   reinterpret_cast<LPARAM>(text.data()));
  text.resize(n == LB_ERR ? 0 : static_cast<size_t>(n));
  return text;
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
    ::SendMessageA(c->hwnd, LB_SETCURSEL,
                   static_cast<WPARAM>(index < 0 ? -1 : index), 0);
  }
}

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
    events_.ControlKeyPress(list.layout.name, static_cast<unsigned char>(wparam));
    // The handler may have unloaded the window.
    if (!::IsWindow(hwnd)) return 0;
  }
  return ::CallWindowProcA(original, hwnd, message, wparam, lparam);
}

// The input box's answers to what the user does.
class InputBoxEvents final : public FormEvents {
 public:
  void set_window(Window* window) { window_ = window; }
  const std::string& answer() const { return answer_; }

  void Click(const std::string& control, int16_t) override {
    if (control == "OK") Accept();
    if (control == "Cancel") window_->Hide();
  }
  void KeyPress(int key) override {
    if (key == kEnterKey) Accept();
    if (key == kEscapeKey) window_->Hide();
  }

 private:
  void Accept() {
    answer_ = window_->Text("Answer", -1);
    window_->Hide();
  }

  Window* window_ = nullptr;
  std::string answer_;
};

FormLayout InputBoxForm(const std::string& prompt, const std::string& title) {
  auto px = [](int left, int top, int width, int height) {
    return TwipsRect{left * kTwipsPerPixel, top * kTwipsPerPixel,
                     width * kTwipsPerPixel, height * kTwipsPerPixel};
  };
  auto make = [](ControlKind kind, const char* name, const std::string& caption,
                 TwipsRect rect, int16_t tab_index) {
    ControlLayout c;
    c.kind = kind;
    c.name = name;
    c.caption = caption;
    c.rect = rect;
    c.tab_index = tab_index;
    return c;
  };
  FormLayout f;
  f.name = "InputBox";
  f.caption = title;
  f.client_width = 360 * kTwipsPerPixel;
  f.client_height = 116 * kTwipsPerPixel;
  f.dialog_frame = true;
  f.show_in_taskbar = false;
  f.controls.push_back(make(ControlKind::kLabel, "Prompt",
                            WithoutAccessKeys(WithCrLf(prompt)),
                            px(9, 10, 262, 68), 0));
  f.controls.push_back(
      make(ControlKind::kTextBox, "Answer", "", px(9, 86, 342, 21), 1));
  f.controls.push_back(
      make(ControlKind::kCommandButton, "OK", "OK", px(280, 9, 71, 23), 2));
  f.controls.push_back(make(ControlKind::kCommandButton, "Cancel", "Cancel",
                            px(280, 38, 71, 23), 3));
  return f;
}

std::unique_ptr<Window> Win32Toolkit::NewWindow(const FormLayout& layout,
                                                FormEvents& events) {
  return std::make_unique<Win32Window>(*this, layout, events, /*is_form=*/true);
}

Win32Toolkit::~Win32Toolkit() {
  // Windows left over would report their end to a toolkit that is gone.
  while (!windows_.empty()) {
    Win32Window* last = windows_.back();
    last->Unload();
    // Normally gone from the list through WM_NCDESTROY already.
    if (!windows_.empty() && windows_.back() == last) windows_.pop_back();
  }
}

void Win32Toolkit::Remove(Win32Window* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window),
                 windows_.end());
  if (active_form_ == window) active_form_ = nullptr;
}

Win32Window* Win32Toolkit::WindowOf(HWND hwnd) const {
  if (hwnd == nullptr) return nullptr;
  const HWND root = ::GetAncestor(hwnd, GA_ROOT);
  for (Win32Window* window : windows_) {
    if (window->hwnd() == root) return window;
  }
  return nullptr;
}

void Win32Toolkit::Dispatch(MSG& msg) {
  Win32Window* window = WindowOf(msg.hwnd);
  if (window != nullptr && window->PreTranslate(msg)) return;
  ::TranslateMessage(&msg);
  ::DispatchMessageA(&msg);
}

std::vector<HWND> Win32Toolkit::OtherWindows(HWND keep) const {
  std::vector<HWND> others;
  for (const Win32Window* window : windows_) {
    if (window->hwnd() != keep) others.push_back(window->hwnd());
  }
  return others;
}

HWND Win32Toolkit::HiddenOwner() {
  if (hidden_owner_.get() == nullptr) {
    hidden_owner_.Reset(::CreateWindowExA(
        0, FormClass(), "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
        ::GetModuleHandleA(nullptr), nullptr));
  }
  return hidden_owner_.get();
}

HWND Win32Toolkit::MessageOwner() const {
  if (Win32Window* active = WindowOf(::GetActiveWindow())) {
    return active->hwnd();
  }
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    const HWND hwnd = (*it)->hwnd();
    if (::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd)) return hwnd;
  }
  return nullptr;
}

MessageResult Win32Toolkit::ShowMessage(const std::string& text,
                                        MessageButtons buttons,
                                        MessageIcon icon,
                                        const std::string& title) {
  UINT type = buttons == MessageButtons::kYesNo ? MB_YESNO : MB_OK;
  switch (icon) {
    case MessageIcon::kNone:
      break;
    case MessageIcon::kInformation:
      type |= MB_ICONINFORMATION;
      break;
    case MessageIcon::kQuestion:
      type |= MB_ICONQUESTION;
      break;
    case MessageIcon::kCritical:
      type |= MB_ICONERROR;
      break;
  }
  const HWND owner = MessageOwner();
  if (owner == nullptr) type |= MB_TASKMODAL;
  int answer = 0;
  {
    // The box disables its owner only; the form's other windows wait too.
    const DisabledWindows others(OtherWindows(owner));
    answer = ::MessageBoxA(owner, WithCrLf(text).c_str(), title.c_str(),
                           type | MB_SETFOREGROUND);
  }
  switch (answer) {
    case IDYES:
      return MessageResult::kYes;
    case IDNO:
      return MessageResult::kNo;
    default:
      return buttons == MessageButtons::kYesNo ? MessageResult::kNo
                                               : MessageResult::kOk;
  }
}

std::string Win32Toolkit::InputBox(const std::string& prompt,
                                   const std::string& title) {
  InputBoxEvents events;
  Win32Window window(*this, InputBoxForm(prompt, title), events,
                     /*is_form=*/false);
  events.set_window(&window);
  const TwipsRect outer = window.Geometry();
  window.SetPosition((ScreenWidth() - outer.width) / 2,
                     (ScreenHeight() - outer.height) / 2);
  window.ShowModal();
  return events.answer();
}

void Win32Toolkit::DoEvents() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    Dispatch(msg);
  }
}

void Win32Toolkit::SendCopyKeystroke() {
  // What Ctrl+C does in an edit control, without going through the
  // keyboard queue: done when SendMessage returns.
  if (const HWND focus = ::GetFocus()) ::SendMessageA(focus, WM_COPY, 0, 0);
}

void Win32Toolkit::Run() {
  while (!windows_.empty()) {
    MSG msg;
    const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) return;
    Dispatch(msg);
  }
}

}  // namespace

std::unique_ptr<Toolkit> NewNativeToolkit() {
  return std::make_unique<Win32Toolkit>();
}

}  // namespace quil::ui
