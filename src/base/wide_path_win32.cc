// Paths between the core's single-byte text and the file system's UTF-16
// names: the code page, the "\\?\" form and short 8.3 names.

#include "base/wide_path_win32.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quil {

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), n);
  return wide;
}

std::optional<std::wstring> WideFromUtf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                      text.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size,
                        wide.data(), n);
  return wide;
}

std::optional<std::string> Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int n =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size,
                            nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string utf8(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size,
                        utf8.data(), n, nullptr, nullptr);
  return utf8;
}

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool HasPrefix(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The parts of `path` between its separators, empty ones left out.
std::vector<std::wstring_view> Parts(std::wstring_view path) {
  std::vector<std::wstring_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > i) parts.push_back(path.substr(i, end - i));
    i = end + 1;
  }
  return parts;
}

// The plain form trims such a part: "a." and "a " name "a".
bool EndsInDotOrBlank(std::wstring_view part) {
  return !part.empty() && part != L"." && part != L".." &&
         (part.back() == L'.' || part.back() == L' ');
}

// CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 (also with the
// superscript digits), CONIN$ and CONOUT$, whatever follows a dot and in
// any case: the plain form opens the device for them.
bool IsDeviceName(std::wstring_view part) {
  std::wstring_view base = part.substr(0, part.find(L'.'));
  while (!base.empty() && (base.back() == L' ' || base.back() == L':')) {
    base.remove_suffix(1);
  }
  std::wstring upper(base);
  for (wchar_t& c : upper) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  for (const std::wstring_view device :
       {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (upper == device) return true;
  }
  if (upper.size() != 4) return false;
  const std::wstring_view stem = std::wstring_view(upper).substr(0, 3);
  const wchar_t digit = upper[3];
  return (stem == L"COM" || stem == L"LPT") &&
         ((digit >= L'0' && digit <= L'9') || digit == L'\u00b9' ||
          digit == L'\u00b2' || digit == L'\u00b3');
}

bool NeedsWholePath(std::wstring_view path) {
  if (HasPrefix(path, L"\\\\?\\") || HasPrefix(path, L"\\\\.\\")) {
    return false;
  }
  // The plain form stops at MAX_PATH where long paths are not enabled.
  if (path.size() >= MAX_PATH) return true;
  const std::vector<std::wstring_view> parts = Parts(path);
  for (const std::wstring_view part : parts) {
    if (EndsInDotOrBlank(part)) return true;
  }
  return !parts.empty() && IsDeviceName(parts.back());
}

// GetFullPathNameW of a path that holds no part it would trim.
std::wstring PlainFullPath(const std::wstring& path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()),
                           buffer.data(), nullptr);
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n);
  }
}

// The "\\?\" form of `path`: its full path with "." and ".." resolved here,
// since that form leaves every part as it stands. `path` itself when it
// has that form already or its full path cannot be told.
std::wstring ExtendedPath(const std::wstring& path) {
  if (HasPrefix(path, L"\\\\?\\") || HasPrefix(path, L"\\\\.\\")) return path;
  std::wstring root;
  std::vector<std::wstring> parts;
  const auto append = [&parts](std::wstring_view rest) {
    for (const std::wstring_view part : Parts(rest)) {
      if (part == L".") continue;
      if (part == L"..") {
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.emplace_back(part);
    }
  };
  // A drive's path ("X:\...") or a share's ("\\server\share\...").
  const auto take_absolute = [&](std::wstring_view full) {
    if (full.size() >= 3 && full[1] == L':' && IsSeparator(full[2])) {
      root = full.substr(0, 2);
      append(full.substr(2));
      return true;
    }
    if (full.size() >= 2 && IsSeparator(full[0]) && IsSeparator(full[1])) {
      const std::vector<std::wstring_view> share = Parts(full);
      if (share.size() < 2) return false;
      root = L"UNC\\" + std::wstring(share[0]) + L"\\" + std::wstring(share[1]);
      for (size_t i = 2; i < share.size(); ++i) append(share[i]);
      return true;
    }
    return false;
  };
  if (!take_absolute(path)) {
    // Relative: to the current folder of the drive it names, to the root
    // of the current drive, or to the current folder.
    std::wstring base;
    std::wstring_view rest = path;
    if (path.size() >= 2 && path[1] == L':') {
      base = PlainFullPath(path.substr(0, 2));
      rest.remove_prefix(2);
    } else if (!path.empty() && IsSeparator(path[0])) {
      base = PlainFullPath(L"\\");
    } else {
      base = PlainFullPath(L".");
    }
    if (!take_absolute(base)) return path;
    append(rest);
  }
  std::wstring whole = L"\\\\?\\" + root;
  for (const std::wstring& part : parts) whole += L"\\" + part;
  if (parts.empty() || (!path.empty() && IsSeparator(path.back()))) {
    whole += L"\\";
  }
  return whole;
}

// The short name of the existing entry `path` names, when it has one of
// its own that the code page writes exactly.
std::optional<std::string> ShortName(const std::wstring& path) {
  const std::wstring whole = ExtendedPath(path);
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD n = 0;
  for (;;) {
    n = ::GetShortPathNameW(whole.c_str(), buffer.data(),
                            static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) break;
    buffer.resize(n);
  }
  const std::vector<std::wstring_view> got =
      Parts(std::wstring_view(buffer.data(), n));
  const std::vector<std::wstring_view> asked = Parts(path);
  if (got.empty() || asked.empty() || got.back() == asked.back()) {
    return std::nullopt;
  }
  return ExactNarrow(got.back());
}
}  // namespace

std::string MarkedNarrow(std::wstring_view text) {
  if (text.empty()) return {};
  // No look-alikes: a character the code page lacks becomes '?', which no
  // name holds. UTF-8 as the code page takes no such flag, and lacks
  // nothing.
  const DWORD flags = ::GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int size = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr,
                                      0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string narrow(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, flags, text.data(), size, narrow.data(), n,
                        nullptr, nullptr);
  return narrow;
}

std::optional<std::string> ExactNarrow(std::wstring_view text) {
  std::string narrow = MarkedNarrow(text);
  if (Widen(narrow) != text) return std::nullopt;
  return narrow;
}

std::wstring WidePath(const std::string& path) {
  return WidePathOf(Widen(path));
}

std::wstring WidePathOf(const std::wstring& path) {
  return NeedsWholePath(path) ? ExtendedPath(path) : path;
}

std::string ReachableNarrowPath(const std::wstring& path, bool shorten_dotted) {
  const std::optional<std::string> exact = ExactNarrow(path);
  if (exact && !shorten_dotted) return *exact;
  std::string reachable;
  size_t i = 0;
  while (i < path.size()) {
    if (IsSeparator(path[i])) {
      reachable.push_back(static_cast<char>(path[i]));
      ++i;
      continue;
    }
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::wstring_view part = std::wstring_view(path).substr(i, end - i);
    std::optional<std::string> narrow = ExactNarrow(part);
    if (!narrow || (shorten_dotted && EndsInDotOrBlank(part))) {
      std::optional<std::string> short_name = ShortName(path.substr(0, end));
      if (short_name) {
        narrow = std::move(short_name);
      } else if (!narrow) {
        narrow = MarkedNarrow(part);
      }
    }
    reachable += *narrow;
    i = end;
  }
  return reachable;
}
bool NamesDevice(std::wstring_view path) {
  const std::vector<std::wstring_view> parts = Parts(path);
  return !parts.empty() && IsDeviceName(parts.back());
}

}  // namespace quil
