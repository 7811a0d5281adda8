#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/file_handle_win32.h"
#include "base/function_cast_win32.h"
#include "base/os_error.h"
#include "base/scoped_handle_win32.h"
#include "base/wide_path_win32.h"

namespace quil {

namespace {

Status WindowsError(DWORD error) { return OsError(error, std::string()); }

Status LastError() { return WindowsError(::GetLastError()); }

}  // namespace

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

LocalTime FromSystemTime(const SYSTEMTIME& st) {
  LocalTime r;
  r.year = st.wYear;
  r.month = st.wMonth;
  r.day = st.wDay;
  r.hour = st.wHour;
  r.minute = st.wMinute;
  r.second = st.wSecond;
  return r;
}

constexpr int64_t kTicksPerMinute = int64_t{60} * 10000000;

int64_t Ticks(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) |
                              ft.dwLowDateTime);
}

FILETIME FromTicks(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

bool SameToTheSecond(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay &&
         a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// The zone's rules for `year`, with their history where the system keeps it.
// GetTimeZoneInformationForYear is looked up because systems before Vista
// lack it; they get the rules of today.
bool ZoneRulesForYear(WORD year, TIME_ZONE_INFORMATION* zone) {
  using ForYearFunction = BOOL(WINAPI*)(USHORT, DYNAMIC_TIME_ZONE_INFORMATION*,
                                        TIME_ZONE_INFORMATION*);
  static const ForYearFunction for_year =
      FunctionCast<ForYearFunction>(::GetProcAddress(
          ::GetModuleHandleA("kernel32.dll"), "GetTimeZoneInformationForYear"));
  if (for_year != nullptr && for_year(year, nullptr, zone)) return true;
  return ::GetTimeZoneInformation(zone) != TIME_ZONE_ID_INVALID;
}

// A file time as local time by the rules in force at that date, as
// localtime() does on other systems. FileTimeToLocalFileTime would take
// today's daylight-saving offset, so that half of all times read an hour
// off.
bool FileTimeToLocal(const FILETIME& utc, SYSTEMTIME* local) {
  SYSTEMTIME utc_st;
  TIME_ZONE_INFORMATION zone;
  return ::FileTimeToSystemTime(&utc, &utc_st) &&
         ZoneRulesForYear(utc_st.wYear, &zone) &&
         ::SystemTimeToTzSpecificLocalTime(&zone, &utc_st, local);
}

// The file time of a local time, as mktime() reads it on other systems. Of
// an hour that occurs twice when the clocks go back, the earlier instant is
// taken (both read back alike). An hour that the clocks skip is read with
// the offset in force before the change, so it reads back that much later
// and callers can tell.
bool LocalToFileTime(const SYSTEMTIME& local, FILETIME* utc) {
  TIME_ZONE_INFORMATION zone;
  FILETIME wall;
  if (!::SystemTimeToFileTime(&local, &wall) ||
      !ZoneRulesForYear(local.wYear, &zone)) {
    return false;
  }
  const int64_t candidates[] = {
      Ticks(wall) + (zone.Bias + zone.DaylightBias) * kTicksPerMinute,
      Ticks(wall) + (zone.Bias + zone.StandardBias) * kTicksPerMinute};
  std::optional<int64_t> exact;
  for (const int64_t candidate : candidates) {
    const FILETIME ft = FromTicks(candidate);
    SYSTEMTIME utc_st, back;
    if (!::FileTimeToSystemTime(&ft, &utc_st) ||
        !::SystemTimeToTzSpecificLocalTime(&zone, &utc_st, &back)) {
      return false;
    }
    if (SameToTheSecond(back, local) && (!exact || candidate < *exact)) {
      exact = candidate;
    }
  }
  *utc = FromTicks(exact ? *exact : std::max(candidates[0], candidates[1]));
  return true;
}

class Win32ReadableFile final : public ReadableFile {
 public:
  explicit Win32ReadableFile(HANDLE h) : handle_(h) {}

  Status Read(void* buf, size_t n, size_t* got) override {
    *got = 0;
    const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD read = 0;
    if (!::ReadFile(handle_.get(), buf, want, &read, nullptr)) {
      const DWORD e = ::GetLastError();
      if (e == ERROR_HANDLE_EOF) return Status::Ok();
      return WindowsError(e);
    }
    *got = read;
    return Status::Ok();
  }

  Status Seek(int64_t offset) override {
    if (offset < 0) return Status::Error(err::kBadRecordLength);
    LARGE_INTEGER li;
    li.QuadPart = offset;
    if (!::SetFilePointerEx(handle_.get(), li, nullptr, FILE_BEGIN)) {
      return LastError();
    }
    return Status::Ok();
  }

  Status Length(int64_t* length) override {
    LARGE_INTEGER li;
    if (!::GetFileSizeEx(handle_.get(), &li)) return LastError();
    *length = li.QuadPart;
    return Status::Ok();
  }

  Status Identity(FileIdentity* identity) override {
    return IdentityOfHandle(handle_.get(), identity);
  }

 private:
  ScopedHandle handle_;
};

class Win32WritableFile final : public WritableFile {
 public:
  explicit Win32WritableFile(HANDLE h) : handle_(h) {}

  Status Append(std::string_view data) override {
    if (!handle_.valid()) return Status::Error(err::kBadFileNameOrNumber);
    while (!data.empty()) {
      const DWORD want = data.size() > 0x40000000
                             ? 0x40000000
                             : static_cast<DWORD>(data.size());
      DWORD written = 0;
      if (!::WriteFile(handle_.get(), data.data(), want, &written, nullptr)) {
        return LastError();
      }
      data.remove_prefix(written);
    }
    return Status::Ok();
  }

  // WriteFile hands the bytes to the system cache at once.
  Status Flush() override {
    if (!handle_.valid()) return Status::Error(err::kBadFileNameOrNumber);
    return Status::Ok();
  }

  Status Sync() override {
    if (!handle_.valid()) return Status::Error(err::kBadFileNameOrNumber);
    if (!::FlushFileBuffers(handle_.get())) return LastError();
    return Status::Ok();
  }

  Status Close() override {
    if (!handle_.valid()) return Status::Error(err::kBadFileNameOrNumber);
    if (!handle_.Reset()) return LastError();
    return Status::Ok();
  }

 private:
  ScopedHandle handle_;
};

// A named mutex: a folder handle cannot be locked, and a lock file would
// stay behind a process that died. Windows releases the mutex with its
// owner (the next waiter then sees it abandoned, which is fine: each set of
// renames is complete or not begun).
class Win32FolderLock final : public FolderLock {
 public:
  explicit Win32FolderLock(HANDLE mutex) : mutex_(mutex) {}
  ~Win32FolderLock() override { ::ReleaseMutex(mutex_.get()); }

 private:
  ScopedHandle mutex_;
};

class Win32Env final : public Env {
 public:
  Status FileLength(const std::string& path, int64_t* length) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard,
                                &data)) {
      return LastError();
    }
    *length =
        (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return Status::Ok();
  }

  Status ModifiedTime(const std::string& path, LocalTime* time) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
      return LastError();
    }
    SYSTEMTIME st;
    if (!FileTimeToLocal(data.ftLastWriteTime, &st)) return LastError();
    *time = FromSystemTime(st);
    return Status::Ok();
  }

  Status SetModifiedTime(const std::string& path,
                         const LocalTime& time) override {
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(time.year);
    st.wMonth = static_cast<WORD>(time.month);
    st.wDay = static_cast<WORD>(time.day);
    st.wHour = static_cast<WORD>(time.hour);
    st.wMinute = static_cast<WORD>(time.minute);
    st.wSecond = static_cast<WORD>(time.second);
    FILETIME utc;
    if (!LocalToFileTime(st, &utc)) return Status::Error(err::kInvalidCall);
    ScopedHandle h(
        ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return LastError();
    if (!::SetFileTime(h.get(), nullptr, nullptr, &utc)) return LastError();
    return Status::Ok();
  }

  // Shares reading, writing and deletion: program files of running
  // processes must be readable.
  Status OpenReadable(const std::string& path,
                      std::unique_ptr<ReadableFile>* file) override {
    HANDLE h = ::CreateFileW(
        WidePath(path).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
        nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    return ReadableFromHandle(h, file);
  }

  Status IdentityOf(const std::string& path, FileIdentity* identity) override {
    // No access is asked for: the information needs none, and a file that
    // another process holds open without sharing still answers.
    ScopedHandle h(::CreateFileW(
        WidePath(path).c_str(), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return LastError();
    return IdentityOfHandle(h.get(), identity);
  }

  // A link planted under a log file's name, symbolic or hard, must not
  // lead the write to another file, and names like CON or a pipe open
  // devices. The file is opened as it is, link or not, and emptied only
  // once it has shown to be a plain file of its own.
  Status CreateWritable(const std::string& path,
                        std::unique_ptr<WritableFile>* file) override {
    // Asked for as NUL or CON, a log file is no file at all: such a name
    // keeps the plain form, which opens the device, refused below, rather
    // than making a file by that name.
    const std::wstring plain = Widen(path);
    const std::vector<std::wstring_view> parts = Parts(plain);
    const std::wstring wide =
        !parts.empty() && IsDeviceName(parts.back()) ? plain : WidePath(path);
    ScopedHandle h(::CreateFileW(
        wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) {
      const DWORD error = ::GetLastError();
      // A folder refuses writing as access denied; it is no file, as on
      // Linux.
      const DWORD attributes = ::GetFileAttributesW(wide.c_str());
      if (error == ERROR_ACCESS_DENIED &&
          attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Status::Error(err::kPathFileAccess);
      }
      return WindowsError(error);
    }
    if (::GetFileType(h.get()) != FILE_TYPE_DISK) {
      return Status::Error(err::kPathFileAccess);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h.get(), &info)) return LastError();
    if ((info.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        info.nNumberOfLinks > 1) {
      return Status::Error(err::kPathFileAccess);
    }
    if (!::SetEndOfFile(h.get())) return LastError();
    *file = std::make_unique<Win32WritableFile>(h.Release());
    return Status::Ok();
  }

  Status CreateNewWritable(const std::string& path,
                           std::unique_ptr<WritableFile>* file) override {
    ScopedHandle h(::CreateFileW(
        WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr));
    if (!h.valid()) return LastError();
    if (::GetFileType(h.get()) != FILE_TYPE_DISK) {
      return Status::Error(err::kPathFileAccess);
    }
    *file = std::make_unique<Win32WritableFile>(h.Release());
    return Status::Ok();
  }

  Status LockFolderOf(const std::string& path,
                      std::unique_ptr<FolderLock>* lock) override {
    // The mutex is named after the folder's full path without case, so
    // every name of one folder given the same way meets the same lock.
    std::wstring full(32768, L'\0');
    wchar_t* name_part = nullptr;
    const DWORD n = ::GetFullPathNameW(Widen(path.empty() ? "." : path).c_str(),
                                       static_cast<DWORD>(full.size()),
                                       full.data(), &name_part);
    if (n == 0 || n >= full.size()) return LastError();
    full.resize(name_part != nullptr
                    ? static_cast<size_t>(name_part - full.data())
                    : static_cast<size_t>(n));
    ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const wchar_t c : full) {
      hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
    }
    wchar_t name[64];
    ::wsprintfW(name, L"Local\\quil-folder-%08lx%08lx",
                static_cast<unsigned long>(hash >> 32),
                static_cast<unsigned long>(hash & 0xFFFFFFFFu));
    const HANDLE created = ::CreateMutexW(nullptr, FALSE, name);
    if (created == nullptr) return LastError();
    ScopedHandle mutex(created);
    const DWORD waited = ::WaitForSingleObject(mutex.get(), INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      return LastError();
    }
    *lock = std::make_unique<Win32FolderLock>(mutex.Release());
    return Status::Ok();
  }

  Status RenameReplacing(const std::string& from,
                         const std::string& to) override {
    if (!::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING)) {
      return LastError();
    }
    return Status::Ok();
  }

  Status RemoveFile(const std::string& path) override {
    if (!::DeleteFileW(WidePath(path).c_str())) return LastError();
    return Status::Ok();
  }

  LocalTime Now() override {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    return FromSystemTime(st);
  }

  std::optional<std::string> EnvironmentVariable(
      const std::string& name) override {
    std::vector<char> buf(256);
    for (;;) {
      ::SetLastError(ERROR_SUCCESS);
      const DWORD n = ::GetEnvironmentVariableA(name.c_str(), buf.data(),
                                                static_cast<DWORD>(buf.size()));
      if (n == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (n < buf.size()) return std::string(buf.data(), n);
      buf.resize(n);
    }
  }

  // The A form would give look-alikes for letters the code page lacks, a
  // path that leads nowhere or to another file. Parts ending in a dot or a
  // blank go by their short names too, for the calls that take the path
  // as it is.
  std::string ProgramFile() override {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
      const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(),
                                           static_cast<DWORD>(buf.size()));
      if (n == 0) return {};
      if (n < buf.size()) {
        return ReachableNarrowPath(std::wstring(buf.data(), n),
                                   /*shorten_dotted=*/true);
      }
      buf.resize(buf.size() * 2);
    }
  }

  char PathSeparator() const override { return '\\'; }
};

}  // namespace

Status IdentityOfHandle(HANDLE h, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return LastError();
  identity->volume = info.dwVolumeSerialNumber;
  identity->index =
      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity->size =
      (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity->modified = static_cast<int64_t>(
      (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  return Status::Ok();
}

Status ReadableFromHandle(HANDLE h, std::unique_ptr<ReadableFile>* file) {
  // Names like CON or COM1 open devices, wherever they stand.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return Status::Error(err::kPathFileAccess);
  }
  *file = std::make_unique<Win32ReadableFile>(h);
  return Status::Ok();
}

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

// The one place where GetLastError becomes a run-time error number.
int16_t OsErrorNumber(unsigned long code, const std::string&) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return err::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return err::kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return err::kAccessDenied;
    case ERROR_SHARING_VIOLATION:
      return err::kPathFileAccess;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return err::kFileAlreadyExists;
    case ERROR_TOO_MANY_OPEN_FILES:
      return err::kTooManyFiles;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return err::kBadFileName;
    case ERROR_NOT_READY:
      return err::kDiskNotReady;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_SEEK:
      return err::kMediaError;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
      return err::kIoError;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return err::kDeviceUnavailable;
    case ERROR_HANDLE_EOF:
      return err::kInputPastEnd;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return err::kDiskFull;
    default:
      return err::kPathFileAccess;
  }
}

std::unique_ptr<Env> NewNativeEnv() { return std::make_unique<Win32Env>(); }

}  // namespace quil
