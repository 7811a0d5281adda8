#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/os_error.h"
#include "base/scoped_handle_win32.h"
#include "base/text.h"
#include "base/wide_path_win32.h"
#include "targets/system.h"

namespace quil {

namespace {

static_assert(kMaxPath == MAX_PATH);
static_assert(sizeof(WIN32_FIND_DATAW::cFileName) / sizeof(wchar_t) ==
              kMaxPath);
static_assert(sizeof(PROCESSENTRY32::szExeFile) == kMaxPath);
static_assert(sizeof(MODULEENTRY32::szExePath) == kMaxPath);

Status WindowsError(DWORD error) { return OsError(error, std::string()); }

Status LastError() { return WindowsError(::GetLastError()); }

// Owns a FindFirstFileA search, which FindClose ends, not CloseHandle.
class ScopedFindHandle {
 public:
  explicit ScopedFindHandle(HANDLE h) : handle_(h) {}
  ScopedFindHandle(const ScopedFindHandle&) = delete;
  ScopedFindHandle& operator=(const ScopedFindHandle&) = delete;
  ~ScopedFindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
  }

  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Owns an open registry key; null once closed.
class ScopedKey {
 public:
  explicit ScopedKey(HKEY key) : key_(key) {}
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  ~ScopedKey() { Reset(); }

  HKEY get() const { return key_; }
  bool valid() const { return key_ != nullptr; }
  LONG Reset() {
    LONG r = ERROR_SUCCESS;
    if (valid()) r = ::RegCloseKey(key_);
    key_ = nullptr;
    return r;
  }

 private:
  HKEY key_;
};

// Owns a loaded DLL.
class ScopedLibrary {
 public:
  explicit ScopedLibrary(HMODULE module) : module_(module) {}
  ScopedLibrary(const ScopedLibrary&) = delete;
  ScopedLibrary& operator=(const ScopedLibrary&) = delete;
  ~ScopedLibrary() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }

  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

// GetProcAddress hands back a FARPROC of one fixed signature; this turns it
// into the function's real type. Going through void (*)() is the one
// function pointer cast GCC's -Wcast-function-type accepts as generic.
template <typename Function>
Function FunctionCast(FARPROC proc) {
  static_assert(std::is_pointer_v<Function> &&
                    std::is_function_v<std::remove_pointer_t<Function>>,
                "FunctionCast makes function pointers only");
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

using EnumProcessModulesFunction = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD,
                                                 DWORD*);
using GetModuleFileNameExAFunction = DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR,
                                                    DWORD);

// psapi.dll, loaded when a process handle first needs it. The scanner must
// start and scan on systems without it, so it is not linked: when the DLL
// or a function is missing, the calls simply fail. Shared by the system and
// every process handle it made, so it stays loaded while one is alive.
class Psapi {
 public:
  BOOL EnumProcessModules(HANDLE process, HMODULE* module, DWORD size,
                          DWORD* needed) {
    Load();
    if (enum_process_modules_ == nullptr) return FALSE;
    return enum_process_modules_(process, module, size, needed);
  }

  DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, char* name,
                             DWORD size) {
    Load();
    if (get_module_file_name_ex_ == nullptr) return 0;
    return get_module_file_name_ex_(process, module, name, size);
  }

 private:
  // Uses the names psapi.dll exports; on newer systems they forward to
  // kernel32's K32 functions.
  void Load() {
    std::call_once(loaded_, [this] {
      library_.emplace(::LoadLibraryA("psapi.dll"));
      if (library_->get() == nullptr) return;
      enum_process_modules_ = FunctionCast<EnumProcessModulesFunction>(
          ::GetProcAddress(library_->get(), "EnumProcessModules"));
      get_module_file_name_ex_ = FunctionCast<GetModuleFileNameExAFunction>(
          ::GetProcAddress(library_->get(), "GetModuleFileNameExA"));
    });
  }

  std::once_flag loaded_;
  std::optional<ScopedLibrary> library_;
  EnumProcessModulesFunction enum_process_modules_ = nullptr;
  GetModuleFileNameExAFunction get_module_file_name_ex_ = nullptr;
};

// The whole fixed-size text buffer of a Win32 record.
template <size_t N>
std::string WholeBuffer(const char (&buffer)[N]) {
  return std::string(buffer, N);
}

// The listing is read whole when the search starts. FindNextFileA may or
// may not return an entry made while the search runs (FAT, and Wine over a
// Unix folder, add it where it lands), and a file renamed to NAME.VIR
// during the file pass must not come round to be identified again. Sorted
// case-blind like the folder queue (NTFS lists much so already), so a scan
// reads the same on every file system.
class Win32FileSearch final : public FileSearch {
 public:
  explicit Win32FileSearch(std::vector<std::string> buffers)
      : buffers_(std::move(buffers)) {}

  bool FindNextFileA(FindData* data) override {
    if (next_ >= buffers_.size()) return false;
    data->cFileName = buffers_[next_++];
    return true;
  }

 private:
  std::vector<std::string> buffers_;
  size_t next_ = 0;
};

// True when the A calls cannot reach `name` in a folder whose path is
// `folder_length` characters long: it holds characters Windows names never
// do (Wine lists Unix names as they are), or folder and name together pass
// MAX_PATH.
bool UnreachableByName(std::string_view name, size_t folder_length) {
  // Room for the separator and mask of a search inside it, too.
  if (folder_length + name.size() + 2 >= MAX_PATH) return true;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::string NameBuffer(std::string_view name) {
  std::string buffer(kMaxPath, '\0');
  buffer.replace(0, std::min(name.size(), kMaxPath - 1), name);
  return buffer;
}

// The 260-character name buffer of an entry. The A form of a name the code
// page cannot write holds look-alikes (L for Ł, full-width letters as plain
// ones), which lead nowhere or to another file; such an entry, and one the
// A calls cannot reach for other reasons, is listed under its short 8.3
// name, which reaches it. Without one it keeps '?' where letters are
// missing: its checks then fail and it is reported, never passed over
// and never mistaken for another file.
std::string ListedName(const WIN32_FIND_DATAW& found, size_t folder_length) {
  const std::optional<std::string> name = ExactNarrow(found.cFileName);
  if (name && !UnreachableByName(*name, folder_length)) {
    return NameBuffer(*name);
  }
  const std::optional<std::string> alternate =
      ExactNarrow(found.cAlternateFileName);
  if (alternate && !alternate->empty()) return NameBuffer(*alternate);
  return NameBuffer(name ? *name : MarkedNarrow(found.cFileName));
}

// Case-blind ascending by the names in the buffers; names equal but for
// case follow byte order, so the order is total.
bool ListingOrder(const std::string& a, const std::string& b) {
  const std::string_view x(a.c_str());
  const std::string_view y(b.c_str());
  if (LessWithoutCase(x, y)) return true;
  if (LessWithoutCase(y, x)) return false;
  return x < y;
}

class Win32Snapshot final : public Snapshot {
 public:
  explicit Win32Snapshot(HANDLE h) : handle_(h) {}

  bool Process32First(ProcessEntry* entry) override {
    return ReadProcess(::Process32First, entry);
  }
  bool Process32Next(ProcessEntry* entry) override {
    return ReadProcess(::Process32Next, entry);
  }
  bool Module32First(ModuleEntry* entry) override {
    return ReadModule(::Module32First, entry);
  }
  bool Module32Next(ModuleEntry* entry) override {
    return ReadModule(::Module32Next, entry);
  }

 private:
  bool ReadProcess(BOOL(WINAPI* read)(HANDLE, PROCESSENTRY32*),
                   ProcessEntry* entry) {
    PROCESSENTRY32 pe = {};
    pe.dwSize = sizeof pe;
    if (!read(handle_.get(), &pe)) return false;
    entry->th32ProcessID = pe.th32ProcessID;
    entry->szExeFile = WholeBuffer(pe.szExeFile);
    return true;
  }

  bool ReadModule(BOOL(WINAPI* read)(HANDLE, MODULEENTRY32*),
                  ModuleEntry* entry) {
    MODULEENTRY32 me = {};
    me.dwSize = sizeof me;
    if (!read(handle_.get(), &me)) return false;
    entry->szExePath = WholeBuffer(me.szExePath);
    return true;
  }

  ScopedHandle handle_;
};

class Win32ProcessHandle final : public ProcessHandle {
 public:
  Win32ProcessHandle(HANDLE h, std::shared_ptr<Psapi> psapi)
      : handle_(h), psapi_(std::move(psapi)) {}

  bool EnumProcessModules(uintptr_t* module) override {
    HMODULE first = nullptr;
    DWORD needed = 0;
    if (!psapi_->EnumProcessModules(handle_.get(), &first, sizeof first,
                                    &needed)) {
      return false;
    }
    *module = reinterpret_cast<uintptr_t>(first);
    return true;
  }

  uint32_t GetModuleFileNameExA(uintptr_t module,
                                std::string* buffer) override {
    std::string name(kMaxPath, '\0');
    const DWORD n = psapi_->GetModuleFileNameExA(
        handle_.get(), reinterpret_cast<HMODULE>(module), name.data(),
        static_cast<DWORD>(name.size()));
    *buffer = std::move(name);
    return n;
  }

  bool TerminateProcess(uint32_t exit_code) override {
    return ::TerminateProcess(handle_.get(), exit_code) != FALSE;
  }

  uint32_t WaitForSingleObject(uint32_t milliseconds) override {
    return ::WaitForSingleObject(handle_.get(), milliseconds);
  }

 private:
  ScopedHandle handle_;
  std::shared_ptr<Psapi> psapi_;
};

class Win32RegistryKey final : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}

  int32_t RegQueryValueExA(const std::string& name, uint32_t* type,
                           std::string* data, uint32_t* data_length) override {
    if (!key_.valid()) return ERROR_INVALID_HANDLE;
    std::string buffer(*data_length, '\0');
    DWORD value_type = *type;
    DWORD length = *data_length;
    const LONG r = ::RegQueryValueExA(key_.get(), name.c_str(), nullptr,
                                      &value_type, Bytes(buffer), &length);
    *type = value_type;
    *data = std::move(buffer);
    *data_length = length;
    return r;
  }

  int32_t RegEnumValueA(uint32_t index, std::string* name,
                        uint32_t* name_length, uint32_t* type,
                        std::string* data, uint32_t* data_length) override {
    if (!key_.valid()) return ERROR_INVALID_HANDLE;
    std::string name_buffer(*name_length, '\0');
    std::string data_buffer(*data_length, '\0');
    DWORD name_room = *name_length;
    DWORD value_type = *type;
    DWORD length = *data_length;
    const LONG r =
        ::RegEnumValueA(key_.get(), index, name_buffer.data(), &name_room,
                        nullptr, &value_type, Bytes(data_buffer), &length);
    *name = std::move(name_buffer);
    *name_length = name_room;
    *type = value_type;
    *data = std::move(data_buffer);
    *data_length = length;
    return r;
  }

  int32_t RegSetValueExA(const std::string& name, uint32_t type,
                         std::string_view data) override {
    if (!key_.valid()) return ERROR_INVALID_HANDLE;
    return ::RegSetValueExA(key_.get(), name.c_str(), 0, type,
                            reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()));
  }

  int32_t RegCloseKey() override {
    if (!key_.valid()) return ERROR_INVALID_HANDLE;
    return key_.Reset();
  }

 private:
  static BYTE* Bytes(std::string& buffer) {
    return reinterpret_cast<BYTE*>(buffer.data());
  }

  ScopedKey key_;
};

// The predefined root keys are negative 32-bit values; sign-extending them
// gives the handles the 64-bit registry functions expect.
HKEY RootKey(uint32_t root) {
  return reinterpret_cast<HKEY>(
      static_cast<intptr_t>(static_cast<int32_t>(root)));
}

class Win32System final : public EnvBackedSystem {
 public:
  Win32System() : EnvBackedSystem(NewNativeEnv()) {}


  uint32_t GetSystemDirectoryA(std::string* buffer, uint32_t size) override {
    std::string path(size, '\0');
    UINT n = ::GetSystemDirectoryA(path.data(), size);
    // When the path does not fit, the call answers with the room it needs
    // and the buffer is not to be read.
    if (n >= size) {
      n = 0;
      path.assign(size, '\0');
    }
    *buffer = std::move(path);
    return n;
  }

  std::unique_ptr<FileSearch> FindFirstFileA(const std::string& pattern,
                                             FindData* data,
                                             Status* failure) override {
    Status ignored;
    if (failure == nullptr) failure = &ignored;
    *failure = Status::Ok();
    WIN32_FIND_DATAW found = {};
    ScopedFindHandle search(
        ::FindFirstFileW(WidePath(pattern).c_str(), &found));
    if (search.get() == INVALID_HANDLE_VALUE) {
      // Not found: the folder was read and nothing matched.
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) {
        *failure = WindowsError(error);
      }
      return nullptr;
    }
    const size_t slash = pattern.find_last_of("\\/:");
    const size_t folder_length = slash == std::string::npos ? 0 : slash + 1;
    std::vector<std::string> buffers;
    do {
      buffers.push_back(ListedName(found, folder_length));
      // Zeroed, so that the name's buffer ends in NULs whatever came before.
      found = {};
    } while (::FindNextFileW(search.get(), &found));
    std::sort(buffers.begin(), buffers.end(), ListingOrder);
    auto listing = std::make_unique<Win32FileSearch>(std::move(buffers));
    listing->FindNextFileA(data);
    return listing;
  }

  uint32_t GetFileAttributesA(const std::string& path,
                              Status* failure) override {
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    if (failure != nullptr) {
      *failure = attributes == INVALID_FILE_ATTRIBUTES ? LastError()
                                                       : Status::Ok();
    }
    return attributes;
  }

  std::unique_ptr<Snapshot> CreateToolhelp32Snapshot(
      uint32_t flags, uint32_t process_id) override {
    HANDLE h = ::CreateToolhelp32Snapshot(flags, process_id);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32Snapshot>(h);
  }

  std::unique_ptr<ProcessHandle> OpenProcess(uint32_t access, bool inherit,
                                             uint32_t process_id) override {
    HANDLE h = ::OpenProcess(access, inherit ? TRUE : FALSE, process_id);
    if (h == nullptr) return nullptr;
    return std::make_unique<Win32ProcessHandle>(h, psapi_);
  }

  uint32_t GetCurrentProcessId() override { return ::GetCurrentProcessId(); }

  int32_t RegOpenKeyExA(uint32_t root, const std::string& key, uint32_t access,
                        std::unique_ptr<RegistryKey>* opened) override {
    HKEY h = nullptr;
    const LONG r = ::RegOpenKeyExA(RootKey(root), key.c_str(), 0, access, &h);
    if (r == ERROR_SUCCESS) *opened = std::make_unique<Win32RegistryKey>(h);
    return r;
  }

  // Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced.
  Status Rename(const std::string& from, const std::string& to) override {
    // MoveFileEx lets a name that differs only in case, or is the same,
    // "rename" a file onto itself; that target exists too.
    const std::wstring target = WidePath(to);
    if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return Status::Error(err::kFileAlreadyExists);
    }
    if (!::MoveFileExW(WidePath(from).c_str(), target.c_str(), 0)) {
      return LastError();
    }
    return Status::Ok();
  }

  // Windows keeps one current folder per drive, but the process's own
  // current folder is the one ChangeFolder moves, so that is what has to
  // be restored.
  Status CurrentFolderOfDrive(const std::string& path,
                              std::string* folder) override {
    if (path.empty()) return Status::Error(err::kDeviceUnavailable);
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = letter - 'a' + 'A';
    if (letter < 'A' || letter > 'Z' ||
        (::GetLogicalDrives() & (DWORD{1} << (letter - 'A'))) == 0) {
      return Status::Error(err::kDeviceUnavailable);
    }
    // The A form would give look-alikes for letters the code page lacks.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()),
                                             buffer.data());
      if (n == 0) return LastError();
      if (n < buffer.size()) {
        *folder = ReachableNarrowPath(std::wstring(buffer.data(), n));
        return Status::Ok();
      }
      buffer.resize(n);
    }
  }

  Status ChangeFolder(const std::string& path) override {
    if (!::SetCurrentDirectoryW(WidePath(path).c_str())) return LastError();
    return Status::Ok();
  }

  // GetFullPathName trims a last part's dots and blanks; a path that has
  // such parts comes back whole from WidePath already.
  Status FullPath(const std::string& path, std::string* full) override {
    std::wstring wide = WidePath(path);
    constexpr std::wstring_view kWhole = L"\\\\?\\";
    if (wide.starts_with(kWhole) && !path.starts_with("\\\\?\\")) {
      wide.erase(0, kWhole.size());
      if (wide.starts_with(L"UNC\\")) wide.replace(0, 3, L"\\");
      *full = ReachableNarrowPath(wide);
      return Status::Ok();
    }
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD n =
          ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()),
                             buffer.data(), nullptr);
      if (n == 0) return LastError();
      if (n < buffer.size()) {
        *full = ReachableNarrowPath(std::wstring(buffer.data(), n));
        return Status::Ok();
      }
      buffer.resize(n);
    }
  }

 private:
  std::shared_ptr<Psapi> psapi_ = std::make_shared<Psapi>();
};

}  // namespace

std::unique_ptr<System> NewNativeSystem() {
  return std::make_unique<Win32System>();
}

}  // namespace quil
