/*
 * Answers registry calls from a map of scripted keys, each with a list of values. Opening a key
 * looks up its full name and hands out an object that works directly on the stored list, so a
 * value set through one open key is seen by others open on the same key, and by the test. Sets are
 * also noted in a common record. Once closed, a key answers kErrorInvalidHandle to every call, a
 * second close included.
 */
#include "testing/fake_registry.h"

#include <cstdio>

namespace quil::testing {

namespace {

class FakeRegistryKey final : public RegistryKey {
 public:
  FakeRegistryKey(std::string key, std::vector<FakeRegistry::Value>& values,
                  std::vector<FakeRegistry::Write>& written)
      : key_(std::move(key)), values_(values), written_(written) {}

  int32_t RegQueryValueExA(const std::string& name, uint32_t* type,
                           std::string* data, uint32_t* data_length) override {
    if (closed_) return kErrorInvalidHandle;
    // Names must match exactly, upper and lower case included.
    for (const FakeRegistry::Value& v : values_) {
      if (v.name != name) continue;
      return Fill(v, type, data, data_length);
    }
    return kErrorFileNotFound;
  }

  int32_t RegEnumValueA(uint32_t index, std::string* name,
                        uint32_t* name_length, uint32_t* type,
                        std::string* data, uint32_t* data_length) override {
    if (closed_) return kErrorInvalidHandle;
    if (index >= values_.size()) return kErrorNoMoreItems;
    const FakeRegistry::Value& v = values_[index];
    // A scripted failure comes before the name and data buffers are touched. Only enumeration
    // looks at it; a query by name still gives the value.
    if (v.enum_status != kErrorSuccess) return v.enum_status;
    const uint32_t name_room = *name_length;
    *name = std::string(name_room, '\0');
    // The length passed in counts the NUL, the one given back doesn't: "Run" needs room for 4 and
    // comes back as 3. With room for 3 the call fails and leaves the length alone.
    if (v.name.size() + 1 > name_room) return kErrorMoreData;
    name->replace(0, v.name.size(), v.name);
    *name_length = static_cast<uint32_t>(v.name.size());
    return Fill(v, type, data, data_length);
  }

  int32_t RegSetValueExA(const std::string& name, uint32_t type,
                         std::string_view data) override {
    if (closed_) return kErrorInvalidHandle;
    written_.push_back({key_, name, type, std::string(data)});
    for (FakeRegistry::Value& v : values_) {
      if (v.name == name) {
        // Replaced in place, so the value keeps its index in the enumeration.
        v.type = type;
        v.data = std::string(data);
        return kErrorSuccess;
      }
    }
    values_.push_back({name, type, std::string(data)});
    return kErrorSuccess;
  }

  int32_t RegCloseKey() override {
    if (closed_) return kErrorInvalidHandle;
    closed_ = true;
    return kErrorSuccess;
  }

 private:
  // `data_length` brings the room in and takes the stored size out, also when the room is too
  // small. For 5 bytes and room for 3 it becomes 5, the data is 3 NULs and the answer is
  // kErrorMoreData, so the caller can retry with enough room.
  static int32_t Fill(const FakeRegistry::Value& v, uint32_t* type,
                      std::string* data, uint32_t* data_length) {
    const uint32_t room = *data_length;
    // The whole buffer comes back, as from the platform.
    *data = std::string(room, '\0');
    *type = v.type;
    *data_length = static_cast<uint32_t>(v.data.size());
    if (v.data.size() > room) return kErrorMoreData;
    data->replace(0, v.data.size(), v.data);
    return kErrorSuccess;
  }

  const std::string key_;
  // Refers into the registry's map: adding other keys does no harm, but removing this key while it
  // is open leaves the reference dangling.
  std::vector<FakeRegistry::Value>& values_;
  std::vector<FakeRegistry::Write>& written_;
  bool closed_ = false;
};

}  // namespace

std::string FakeRegistry::KeyName(uint32_t root, const std::string& key) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(root));
  return std::string(buf) + "\\" + key;
}

uint32_t FakeRegistry::GetSystemDirectoryA(std::string* buffer, uint32_t size) {
  *buffer = std::string(size, '\0');
  // The folder must fit with its NUL: the default one has 17 characters, so a size of 17 answers 0
  // and 18 is enough.
  if (system_directory.empty() || system_directory.size() >= size) return 0;
  buffer->replace(0, system_directory.size(), system_directory);
  return static_cast<uint32_t>(system_directory.size());
}

bool FakeRegistry::Wow64SystemFolders(std::string* native, std::string* wow64) {
  if (wow64_directory.empty()) return false;
  *native = native_directory;
  *wow64 = wow64_directory;
  return true;
}

int32_t FakeRegistry::RegOpenKeyExA(uint32_t root, const std::string& key,
                                    uint32_t access,
                                    std::unique_ptr<RegistryKey>* opened_key) {
  std::string name = key;
  // The 32-bit view of HKEY_LOCAL_MACHINE\Software, as Windows redirects it.
  constexpr char kSoftware[] = "Software\\";
  if ((access & kKeyWow64View32) != 0 && root == kHkeyLocalMachine &&
      name.rfind(kSoftware, 0) == 0) {
    // Inserted after the nine characters of "Software\", without the array's NUL: "Software\Foo"
    // becomes "Software\WOW6432Node\Foo". A test must script the 32-bit key under that longer
    // name.
    name.insert(sizeof kSoftware - 1, "WOW6432Node\\");
  }
  const std::string full = KeyName(root, name);
  const auto it = keys.find(full);
  if (it == keys.end()) return kErrorFileNotFound;
  *opened_key = std::make_unique<FakeRegistryKey>(full, it->second, written);
  return kErrorSuccess;
}

}  // namespace quil::testing
