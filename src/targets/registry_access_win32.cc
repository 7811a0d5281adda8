#include <windows.h>
// After windows.h, whose types they use.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/os_error.h"
#include "base/run_time_error.h"
#include "targets/registry_access.h"
#include "targets/win32_calls.h"

namespace quil {

namespace {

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

// The folder a GetSystemDirectoryA-like call gives; empty on failure.
template <typename Call>
std::string SystemFolder(Call call) {
  std::string path(MAX_PATH, '\0');
  const UINT n = call(path.data(), MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  path.resize(n);
  return path;
}

// The predefined root keys are negative 32-bit values; sign-extending them
// gives the handles the 64-bit registry functions expect.
HKEY RootKey(uint32_t root) {
  return reinterpret_cast<HKEY>(
      static_cast<intptr_t>(static_cast<int32_t>(root)));
}

class Win32Registry final : public RegistryAccess {
 public:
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

  // Looked up: 9x and 2000 have neither call.
  bool Wow64SystemFolders(std::string* native, std::string* wow64) override {
    using GetSystemWow64DirectoryAFunction = UINT(WINAPI*)(LPSTR, UINT);
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
    const HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
    if (kernel32 == nullptr) return false;
    const auto get_wow64_directory =
        FunctionCast<GetSystemWow64DirectoryAFunction>(
            ::GetProcAddress(kernel32, "GetSystemWow64DirectoryA"));
    if (get_wow64_directory == nullptr) return false;
    std::string native_folder;
    if constexpr (sizeof(void*) == 8) {
      native_folder = SystemFolder(::GetSystemDirectoryA);
    } else {
      // A 32-bit program on 64-bit Windows sees SysWOW64 as System32; the
      // real one is reached through Sysnative.
      const auto is_wow64 = FunctionCast<IsWow64ProcessFunction>(
          ::GetProcAddress(kernel32, "IsWow64Process"));
      BOOL wow = FALSE;
      if (is_wow64 == nullptr || !is_wow64(::GetCurrentProcess(), &wow) ||
          !wow) {
        return false;
      }
      const std::string windows = SystemFolder(::GetSystemWindowsDirectoryA);
      if (!windows.empty()) native_folder = windows + "\\Sysnative";
    }
    const std::string wow64_folder = SystemFolder(get_wow64_directory);
    if (native_folder.empty() || wow64_folder.empty()) return false;
    // A 64-bit system without its 32-bit half (Wine without wine32) names
    // the folder but has none: there is nothing 32-bit to look at.
    const DWORD attributes = ::GetFileAttributesA(wow64_folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return false;
    }
    *native = native_folder;
    *wow64 = wow64_folder;
    return true;
  }

  int32_t RegOpenKeyExA(uint32_t root, const std::string& key, uint32_t access,
                        std::unique_ptr<RegistryKey>* opened) override {
    HKEY h = nullptr;
    const LONG r = ::RegOpenKeyExA(RootKey(root), key.c_str(), 0, access, &h);
    if (r == ERROR_SUCCESS) *opened = std::make_unique<Win32RegistryKey>(h);
    return r;
  }
};

}  // namespace

std::unique_ptr<RegistryAccess> NewNativeRegistryAccess(Env& /*env*/) {
  return std::make_unique<Win32Registry>();
}

}  // namespace quil
