// The window toolkit on user32: each form is a top-level window of our own
// class holding real BUTTON, EDIT, STATIC, LISTBOX and SCROLLBAR controls.
// The windows are not dialog boxes, but every message loop here runs the
// dialog manager (IsDialogMessageA) over them, so Tab, arrows and access
// keys behave as in a dialog. Windows that outlive their toolkit are
// unloaded with it. The window, its controls, its messages and the modal
// boxes have files of their own (toolkit_win32_*.cc).

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"
#include "toolkit/toolkit_win32_window.h"

namespace quil::ui::win32 {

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

}  // namespace quil::ui::win32

namespace quil::ui {

// For toolkit_win32_test.cc only: the handle of a control, or of the
// window itself for an empty name; null when there is none.
HWND Win32HandleForTesting(Window& window, const std::string& control,
                           int16_t index) {
  auto* own = dynamic_cast<win32::Win32Window*>(&window);
  return own != nullptr ? own->HandleForTesting(control, index) : nullptr;
}

std::unique_ptr<Toolkit> NewNativeToolkit() {
  return std::make_unique<win32::Win32Toolkit>();
}

}  // namespace quil::ui
