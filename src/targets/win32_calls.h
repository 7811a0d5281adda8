// The pieces the Windows seams share: error statuses from GetLastError,
// functions looked up at run time, and the records' text buffers. Windows
// only.

#ifndef QUIL_TARGETS_WIN32_CALLS_H_
#define QUIL_TARGETS_WIN32_CALLS_H_

#include <windows.h>

#include <cstddef>
#include <string>

#include "base/function_cast_win32.h"
#include "base/os_error.h"
#include "base/status.h"

namespace quil::win32 {

inline Status WindowsError(DWORD error) {
  return OsError(error, std::string());
}

inline Status LastError() { return WindowsError(::GetLastError()); }

// The whole fixed-size text buffer of a Win32 record.
template <size_t N>
std::string WholeBuffer(const char (&buffer)[N]) {
  return std::string(buffer, N);
}

inline constexpr ULONG kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace quil::win32

#endif  // QUIL_TARGETS_WIN32_CALLS_H_
