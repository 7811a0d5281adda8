// Owns a Win32 kernel handle (a file, a process, a toolhelp snapshot) and
// closes it when it goes. For the _win32.cc files only: it needs windows.h.

#ifndef QUIL_BASE_SCOPED_HANDLE_WIN32_H_
#define QUIL_BASE_SCOPED_HANDLE_WIN32_H_

#include <windows.h>

namespace quil {

class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h) : handle_(h) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { Reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Gives the handle up without closing it.
  HANDLE Release() {
    const HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return h;
  }
  // Closes the handle now; false when CloseHandle failed.
  BOOL Reset() {
    BOOL r = TRUE;
    if (valid()) r = ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return r;
  }

 private:
  HANDLE handle_;
};

}  // namespace quil

#endif  // QUIL_BASE_SCOPED_HANDLE_WIN32_H_
