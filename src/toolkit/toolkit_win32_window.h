// The Win32 toolkit's windows: one top-level window of our own class per
// form, holding real user32 controls, and the toolkit that runs their
// message loops. Only the Win32 toolkit's own files include this.

#ifndef QUIL_TOOLKIT_TOOLKIT_WIN32_WINDOW_H_
#define QUIL_TOOLKIT_TOOLKIT_WIN32_WINDOW_H_

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/toolkit.h"
#include "toolkit/toolkit_win32_handles.h"

namespace quil::ui::win32 {

inline constexpr char kFormClass[] = "QuilForm";
inline constexpr char kIconName[] = "QUIL";
// Above IDOK and IDCANCEL, which the dialog manager sends on its own.
inline constexpr int kFirstControlId = 100;
inline constexpr int kEnterKey = 13;
inline constexpr int kEscapeKey = 27;
// In dialog template units, four to an average character.
inline constexpr int kListTabStop = 32;

inline int Pixels(int32_t twips) {
  return static_cast<int>(twips / kTwipsPerPixel);
}

std::string WindowText(HWND hwnd);

// The class of every form window, registered on first use.
const char* FormClass();

// The window class and style of a control.
struct ControlStyle {
  const char* window_class;
  DWORD style;
};

// The style for `layout`; `continues_options` when the control joins the
// option group of the one before it in tab order.
ControlStyle StyleFor(const ControlLayout& layout, bool continues_options);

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
  std::optional<std::string> InputBox(const std::string& prompt,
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
  Win32Window(Win32Toolkit& toolkit, const FormLayout& layout,
              FormEvents& events, bool is_form);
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
  // The control's own window, or the window itself for an empty name;
  // null when there is none.
  HWND HandleForTesting(const std::string& control, int16_t index);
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

  // Makes the controls in tab order, each in the style its layout asks for
  // (toolkit_win32_controls.cc).
  void CreateControls(const FormLayout& layout);
  // What every control gets once it exists: its font, and for some kinds
  // their limit, tab stops, range or state.
  void SetUpControl(Control& control, HFONT font);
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
  static std::string ItemOf(HWND list, int32_t index);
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

}  // namespace quil::ui::win32

#endif  // QUIL_TOOLKIT_TOOLKIT_WIN32_WINDOW_H_
