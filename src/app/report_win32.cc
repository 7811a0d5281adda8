#include <windows.h>

#include <string>

#include "app/report.h"
#include "base/wide_path_win32.h"

namespace quil {

std::string ReportUtf8(std::string_view bytes, bool* exact) {
  const std::wstring wide = Widen(bytes);
  // Exact when the text goes back to these very bytes: a byte sequence the
  // code page does not define does not.
  *exact = MarkedNarrow(wide) == bytes;
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0,
                                      nullptr, nullptr);
  if (n <= 0) {
    *exact = false;
    return {};
  }
  std::string utf8(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr,
                        nullptr);
  return utf8;
}

std::string HostName() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (!::GetComputerNameExA(ComputerNameDnsHostname, name, &size)) {
    size = sizeof name;
    if (!::GetComputerNameA(name, &size)) return {};
  }
  return std::string(name, size);
}

}  // namespace quil
