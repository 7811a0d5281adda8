// Small owners of user32 and GDI objects for the Win32 toolkit.

#ifndef QUIL_TOOLKIT_TOOLKIT_WIN32_HANDLES_H_
#define QUIL_TOOLKIT_TOOLKIT_WIN32_HANDLES_H_

#include <windows.h>

#include <vector>

namespace quil::ui::win32 {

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

}  // namespace quil::ui::win32

#endif  // QUIL_TOOLKIT_TOOLKIT_WIN32_HANDLES_H_
