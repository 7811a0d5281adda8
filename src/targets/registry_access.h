// The registry seam: keys and values (RegOpenKeyExA and the calls on an
// open key) and the system folder the registry's programs are found in.
// Windows: advapi32, both views on 64-bit Windows; Linux: no registry of
// its own (every key is missing); an offline installation: its hives.

#ifndef QUIL_TARGETS_REGISTRY_ACCESS_H_
#define QUIL_TARGETS_REGISTRY_ACCESS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/env.h"

namespace quil {

// Registry roots, access and results.
inline constexpr uint32_t kHkeyCurrentUser = 0x80000001;
inline constexpr uint32_t kHkeyLocalMachine = 0x80000002;
inline constexpr uint32_t kKeyAllAccess = 0xF003F;
// The registry views of 64-bit Windows, added to a key's access: the
// 64-bit programs' keys and the 32-bit programs' (Software\WOW6432Node).
inline constexpr uint32_t kKeyWow64View64 = 0x100;
inline constexpr uint32_t kKeyWow64View32 = 0x200;
inline constexpr int32_t kErrorSuccess = 0;
inline constexpr int32_t kErrorFileNotFound = 2;
inline constexpr int32_t kErrorInvalidHandle = 6;
inline constexpr int32_t kErrorMoreData = 234;
inline constexpr int32_t kErrorNoMoreItems = 259;
inline constexpr int32_t kErrorInvalidData = 13;
inline constexpr int32_t kErrorRegistryCorrupt = 1015;
inline constexpr int32_t kErrorKeyDeleted = 1018;
inline constexpr uint32_t kRegSz = 1;

// Whether `status` of RegEnumValueA fails the whole key, every index alike.
inline bool KeyCannotBeEnumerated(int32_t status) {
  return status == kErrorInvalidHandle || status == kErrorRegistryCorrupt ||
         status == kErrorKeyDeleted;
}

// An open registry key; RegCloseKey on destruction.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  virtual ~RegistryKey() = default;

  // RegQueryValueExA for the value `name`: on entry `*data_length` is the
  // room in `*data` (a buffer of that many characters); the platform
  // writes the type, the data and the length it wrote (with a text's NUL).
  // Returns the Win32 status (0 success).
  virtual int32_t RegQueryValueExA(const std::string& name, uint32_t* type,
                                   std::string* data,
                                   uint32_t* data_length) = 0;

  // RegEnumValueA at `index`, with in/out lengths as above for the name
  // buffer and the data buffer; the name's length comes back without its
  // NUL, the data's with a text's NUL (if it was stored with one). Returns
  // the Win32 status; 259 when no value is left, which every index past
  // the last value answers even when values before it cannot be read. The
  // order of the values is the platform's (Windows: as created; Wine: by
  // name). With 234 (more data) the data's length is the one needed when
  // the data did not fit; the name's length says nothing (Windows keeps
  // the name's room), and the buffers' contents mean nothing. Failures of
  // the whole key, which every index answers alike: 6 (closed), 1015 (its
  // list of values is damaged), 1018 (deleted meanwhile); any other
  // failure is that of the value at `index` alone.
  virtual int32_t RegEnumValueA(uint32_t index, std::string* name,
                                uint32_t* name_length, uint32_t* type,
                                std::string* data, uint32_t* data_length) = 0;

  // RegSetValueExA of `name` with `type` and `data`. Returns the status.
  virtual int32_t RegSetValueExA(const std::string& name, uint32_t type,
                                 std::string_view data) = 0;

  // RegCloseKey now; the status (0 success). Later calls on the key fail
  // with kErrorInvalidHandle.
  virtual int32_t RegCloseKey() = 0;

  // The hive file the key is read from; empty for a live registry.
  virtual std::string HiveFile() const { return {}; }
};

class RegistryAccess {
 public:
  RegistryAccess() = default;
  RegistryAccess(const RegistryAccess&) = delete;
  RegistryAccess& operator=(const RegistryAccess&) = delete;
  virtual ~RegistryAccess() = default;

  // GetSystemDirectoryA into a buffer of `size` characters filled with NULs:
  // returns the length written; 0 on failure and when the path does not
  // fit, with the buffer left all NULs. `*buffer` is the whole buffer.
  virtual uint32_t GetSystemDirectoryA(std::string* buffer, uint32_t size) = 0;

  // The system folders of 64-bit Windows as this program reaches them:
  // `*native` that of the 64-bit programs (System32; a 32-bit program
  // reaches it through Sysnative, since its System32 is SysWOW64) and
  // `*wow64` that of the 32-bit programs (GetSystemWow64DirectoryA). False,
  // with both untouched, on 32-bit Windows and where Windows is not: one
  // system folder and one registry view there. Test doubles inherit false.
  virtual bool Wow64SystemFolders(std::string* native, std::string* wow64);

  // RegOpenKeyExA(root, key, 0, access): the Win32 status, and on success
  // the key in `*opened` (left null on failure). Linux has no registry and
  // always answers 2 (not found).
  virtual int32_t RegOpenKeyExA(uint32_t root, const std::string& key,
                                uint32_t access,
                                std::unique_ptr<RegistryKey>* opened) = 0;

  // The root folder of the installation whose hives these are; empty for
  // the live registry.
  virtual std::string InstallationRoot() const { return {}; }
};

// The registry of the platform this program was built for; `env` (which
// must outlive it) gives the settings it reads.
std::unique_ptr<RegistryAccess> NewNativeRegistryAccess(Env& env);

}  // namespace quil

#endif  // QUIL_TARGETS_REGISTRY_ACCESS_H_
