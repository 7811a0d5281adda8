// A registry for tests, in memory: scripted keys and values and a system
// folder. Records every value written.

#ifndef QUIL_TESTING_FAKE_REGISTRY_H_
#define QUIL_TESTING_FAKE_REGISTRY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "targets/registry_access.h"

namespace quil::testing {

class FakeRegistry final : public RegistryAccess {
 public:
  struct Value {
    std::string name;
    uint32_t type = kRegSz;
    std::string data;  // as stored, a text with its NUL
    // Not 0: what enumerating this value answers instead, as for a damaged
    // value (or key).
    int32_t enum_status = 0;
  };
  // A RegSetValueExA that was answered.
  struct Write {
    std::string key;  // as KeyName gives it
    std::string name;
    uint32_t type = 0;
    std::string data;
  };

  static std::string KeyName(uint32_t root, const std::string& key);

  // Keys as "root\key" (root in hexadecimal, "80000002\Software\..."),
  // values in enumeration order.
  std::map<std::string, std::vector<Value>> keys;
  std::string system_directory =
      "C:\\WINDOWS\\SYSTEM";  // empty: the call fails
  // Wow64SystemFolders(): false while `wow64_directory` is empty (32-bit
  // Windows); else these two.
  std::string native_directory;
  std::string wow64_directory;

  // What was done.
  std::vector<Write> written;

  uint32_t GetSystemDirectoryA(std::string* buffer, uint32_t size) override;
  bool Wow64SystemFolders(std::string* native, std::string* wow64) override;
  int32_t RegOpenKeyExA(uint32_t root, const std::string& key, uint32_t access,
                        std::unique_ptr<RegistryKey>* opened) override;
};

}  // namespace quil::testing

#endif  // QUIL_TESTING_FAKE_REGISTRY_H_
