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
#include "base/local_time_win32.h"
#include "base/os_error.h"
#include "base/scoped_handle_win32.h"
#include "base/wide_path_win32.h"

namespace quil {

namespace {

Status WindowsError(DWORD error) { return OsError(error, std::string()); }

Status LastError() { return WindowsError(::GetLastError()); }

}  // namespace

namespace {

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
    const std::wstring wide = NamesDevice(plain) ? plain : WidePath(path);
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
