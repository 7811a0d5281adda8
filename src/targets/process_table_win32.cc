#include <windows.h>
// After windows.h, whose types they use.
#include <tlhelp32.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/file_handle_win32.h"
#include "base/os_error.h"
#include "base/run_time_error.h"
#include "base/scoped_handle_win32.h"
#include "base/wide_path_win32.h"
#include "targets/process_table.h"
#include "targets/win32_calls.h"

namespace quil {

namespace {

using win32::kShareAll;
using win32::LastError;
using win32::WholeBuffer;
using win32::WindowsError;

static_assert(sizeof(PROCESSENTRY32::szExeFile) == kMaxPath);
static_assert(sizeof(MODULEENTRY32::szExePath) == kMaxPath);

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

  Status ProgramFile(std::string* path, std::string* source,
                     bool* deleted) override {
    std::wstring image;
    if (const Status s = ImageName(&image); !s.ok()) return s;
    *path = ReachableNarrowPath(image);
    // A running program's file can be neither deleted nor replaced: the
    // name is the file.
    source->clear();
    *deleted = false;
    return Status::Ok();
  }

  Status ProgramFileIdentity(FileIdentity* identity) override {
    std::wstring image;
    if (const Status s = ImageName(&image); !s.ok()) {
      return s.number() == err::kProcessEnded
                 ? Status::Error(err::kFileNotFound)
                 : s;
    }
    // The whole-path form reaches images below any depth.
    if (!image.starts_with(L"\\\\?\\")) {
      if (image.starts_with(L"\\\\")) {
        image.replace(0, 2, L"\\\\?\\UNC\\");
      } else {
        image.insert(0, L"\\\\?\\");
      }
    }
    ScopedHandle file(::CreateFileW(image.c_str(), FILE_READ_ATTRIBUTES,
                                    kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return LastError();
    return IdentityOfHandle(file.get(), identity);
  }

 private:
  // The whole path of the process's image, never cut. err::kProcessEnded
  // once the process has ended (its handle still names the image then);
  // err::kFileNotFound for a process that runs no file (System).
  Status ImageName(std::wstring* image) {
    DWORD exit_code = 0;
    if (!::GetExitCodeProcess(handle_.get(), &exit_code)) return LastError();
    if (exit_code != STILL_ACTIVE) return Status::Error(err::kProcessEnded);
    // Vista's call; where kernel32 lacks it, no process's file is known.
    using QueryImageFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
    static const QueryImageFunction query_image =
        FunctionCast<QueryImageFunction>(::GetProcAddress(
            ::GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameW"));
    if (query_image == nullptr) {
      return WindowsError(ERROR_CALL_NOT_IMPLEMENTED);
    }
    std::wstring buffer(32768, L'\0');
    DWORD length = static_cast<DWORD>(buffer.size());
    if (!query_image(handle_.get(), 0, buffer.data(), &length)) {
      // It may have ended since the first look.
      if (::GetExitCodeProcess(handle_.get(), &exit_code) &&
          exit_code != STILL_ACTIVE) {
        return Status::Error(err::kProcessEnded);
      }
      return Status::Error(err::kFileNotFound);
    }
    buffer.resize(length);
    *image = std::move(buffer);
    return Status::Ok();
  }

  ScopedHandle handle_;
  std::shared_ptr<Psapi> psapi_;
};

class Win32ProcessTable final : public ProcessTable {
 public:
  std::unique_ptr<Snapshot> CreateToolhelp32Snapshot(
      uint32_t flags, uint32_t process_id) override {
    HANDLE h = ::CreateToolhelp32Snapshot(flags, process_id);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32Snapshot>(h);
  }

  std::unique_ptr<ProcessHandle> OpenProcess(uint32_t access, bool inherit,
                                             uint32_t process_id,
                                             Status* failure) override {
    Status ignored;
    if (failure == nullptr) failure = &ignored;
    *failure = Status::Ok();
    HANDLE h = ::OpenProcess(access, inherit ? TRUE : FALSE, process_id);
    if (h == nullptr) {
      const DWORD error = ::GetLastError();
      // The id names no process (any more).
      *failure = error == ERROR_INVALID_PARAMETER
                     ? Status::Error(err::kProcessEnded)
                     : WindowsError(error);
      return nullptr;
    }
    return std::make_unique<Win32ProcessHandle>(h, psapi_);
  }

  uint32_t GetCurrentProcessId() override { return ::GetCurrentProcessId(); }

  // A DOS program or a script runs as ntvdm.exe or its interpreter.
  bool MayRunAsProgram(std::string_view head) override {
    return head.starts_with("MZ");
  }

 private:
  std::shared_ptr<Psapi> psapi_ = std::make_shared<Psapi>();
};

}  // namespace

std::unique_ptr<ProcessTable> NewNativeProcessTable() {
  return std::make_unique<Win32ProcessTable>();
}

}  // namespace quil
