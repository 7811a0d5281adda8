/*
 * Answers Windows registry calls from the hive files of an installation, read through hivex.
 * RegOpenKeyExA chooses the software hive or the current user's hive, finds the node and returns a
 * HiveKey that reads and writes there. Reads hand text out as UTF-8 under the Windows rules for
 * buffer lengths, and writes turn it back into UTF-16. User keys open only after SetUser has given
 * a hive. Keys refer to their hive and registry without owning them, so they must be dropped
 * before either goes away.
 */
#include "targets/hive_registry_posix.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/text.h"
#include "targets/path_helpers.h"
#include "targets/startup_areas.h"

namespace quil {

namespace {

constexpr char kSystemFolder[] = "Windows\\System32";
constexpr char kUserShellFoldersKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
    "Folders";
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorWriteFault = 29;

// An open key of one of the installation's hives.
class HiveKey final : public RegistryKey {
 public:
  // `startup_view`: the shell folders key of a profile, whose "Startup"
  // comes from User Shell Folders when Shell Folders lacks it, mapped
  // under the root. `hive` and `owner` outlive the key.
  HiveKey(HiveRegistry& owner, Hive& hive, std::string shown, hive_node_h node,
          hive_node_h fallback, bool startup_view)
      : owner_(owner),
        hive_(hive),
        shown_(std::move(shown)),
        node_(node),
        fallback_(fallback),
        startup_view_(startup_view) {}

  int32_t RegQueryValueExA(const std::string& name, uint32_t* type,
                           std::string* data, uint32_t* data_length) override;

  // The value list is fetched anew on each call, so an index counts the values as they are now.
  // `name_length` and `data_length` carry the room in and the size out.
  int32_t RegEnumValueA(uint32_t index, std::string* name,
                        uint32_t* name_length, uint32_t* type,
                        std::string* data, uint32_t* data_length) override {
    if (closed_) return kErrorInvalidHandle;
    if (hive_.h() == nullptr) return kErrorRegistryCorrupt;
    // A key opened only through its fallback has no node of its own and so lists no values, not
    // even those of the fallback.
    if (node_ == 0) return kErrorNoMoreItems;
    // hivex fails the whole list for one damaged entry: no value of the
    // key can be told then, so it is the key's failure, not the end.
    Malloced<hive_value_h> values(hivex_node_values(hive_.h(), node_));
    if (!values) return kErrorRegistryCorrupt;
    size_t count = 0;
    while (values.get()[count] != 0) ++count;
    if (index >= count) return kErrorNoMoreItems;
    const hive_value_h value = values.get()[index];
    // A name that cannot be read is no empty name: that would be the
    // key's default value.
    Malloced<char> key(hivex_value_key(hive_.h(), value));
    if (!key) return kErrorInvalidData;
    const std::string value_name = key.get();
    const uint32_t name_room = *name_length;
    *name = std::string(name_room, ' ');
    // The room must hold the NUL, but the length told leaves it out: "Run" needs a room of 4 and
    // is told as 3. When the name does not fit, type and data are left untouched.
    if (value_name.size() + 1 > name_room) {
      *name_length = static_cast<uint32_t>(value_name.size());
      return kErrorMoreData;
    }
    name->replace(0, value_name.size(), value_name);
    (*name)[value_name.size()] = '\0';
    *name_length = static_cast<uint32_t>(value_name.size());
    uint32_t value_type = 0;
    std::string bytes;
    if (!Read(value, &value_type, &bytes)) return kErrorInvalidData;
    return Fill(value_type, bytes, type, data, data_length);
  }

  int32_t RegSetValueExA(const std::string& name, uint32_t type,
                         std::string_view data) override;

  int32_t RegCloseKey() override {
    if (closed_) return kErrorInvalidHandle;
    closed_ = true;
    return kErrorSuccess;
  }

  std::string HiveFile() const override { return hive_.path(); }

 private:
  // The type and data of `value`, text as UTF-8 with its NUL.
  bool Read(hive_value_h value, uint32_t* type, std::string* bytes) {
    hive_type t;
    size_t length = 0;
    if (hivex_value_type(hive_.h(), value, &t, &length) != 0) return false;
    *type = TypeCode(t);
    // Only these two types are decoded; the others come out as the bytes the hive stores, NULs
    // included. hivex returns memory the caller must free, which Malloced holds.
    if (*type == kRegSz || *type == kRegExpandSz) {
      // Data that cannot be read is no empty text.
      Malloced<char> text(hivex_value_string(hive_.h(), value));
      if (!text) return false;
      *bytes = text.get();
      bytes->push_back('\0');
      return true;
    }
    size_t got = 0;
    Malloced<char> raw(hivex_value_value(hive_.h(), value, &t, &got));
    if (!raw) return false;
    bytes->assign(raw.get(), got);
    return true;
  }

  static int32_t Fill(uint32_t value_type, const std::string& bytes,
                      uint32_t* type, std::string* data,
                      uint32_t* data_length) {
    *type = value_type;
    // The needed size is told even when the data does not fit, so a caller can ask again with more
    // room. Four bytes with a room of 3 give kErrorMoreData and a length of 4, with `data`
    // unchanged. With a room of 8 they are followed by four spaces, and the length is still 4.
    const uint32_t room = *data_length;
    *data_length = static_cast<uint32_t>(bytes.size());
    if (bytes.size() > room) return kErrorMoreData;
    *data = std::string(room, ' ');
    data->replace(0, bytes.size(), bytes);
    return kErrorSuccess;
  }

  HiveRegistry& owner_;
  Hive& hive_;
  const std::string shown_;
  // 0 when the key itself is absent and only the fallback was found.
  hive_node_h node_;
  // 0 unless this is a startup view whose User Shell Folders key exists. Only queries look here;
  // writes go to node_ alone.
  hive_node_h fallback_;
  const bool startup_view_;
  bool closed_ = false;
};

// A plain key returns the stored value. A startup view treats each queried name as a path and maps
// it, so the caller gets either a mapped path or kErrorFileNotFound, never the raw Windows path.
int32_t HiveKey::RegQueryValueExA(const std::string& name, uint32_t* type,
                                  std::string* data, uint32_t* data_length) {
  if (closed_) return kErrorInvalidHandle;
  hive_h* h = hive_.h();
  if (h == nullptr) return kErrorRegistryCorrupt;
  if (!startup_view_) {
    const hive_value_h value =
        node_ == 0 ? 0 : hivex_node_get_value(h, node_, name.c_str());
    if (value == 0) return kErrorFileNotFound;
    uint32_t value_type = 0;
    std::string bytes;
    if (!Read(value, &value_type, &bytes)) return kErrorFileNotFound;
    return Fill(value_type, bytes, type, data, data_length);
  }
  // A path of the profile's Startup folder, as Shell Folders holds it or
  // as User Shell Folders gives it with its variables.
  std::optional<std::string> path = TextValue(h, node_, name.c_str());
  // The fallback is asked only when the first key gives no text. Either node may be 0 here, as one
  // of the two is enough to open the key.
  if (!path) path = TextValue(h, fallback_, name.c_str());
  if (!path) return kErrorFileNotFound;
  const std::optional<std::string> mapped = owner_.MapForUser(*path);
  if (!mapped) return kErrorFileNotFound;
  // The mapped path is told as kRegSz even if the stored text was of the expanding type, and its
  // NUL counts in the length.
  return Fill(kRegSz, *mapped + std::string(1, '\0'), type, data, data_length);
}

int32_t HiveKey::RegSetValueExA(const std::string& name, uint32_t type,
                                std::string_view data) {
  if (closed_) return kErrorInvalidHandle;
  if (node_ == 0) return kErrorFileNotFound;
  std::string bytes(data);
  // Hives store text as UTF-16, while callers pass it as UTF-8. Data of other types is written
  // byte for byte.
  if (type == kRegSz || type == kRegExpandSz) bytes = Utf16(bytes);
  std::string told;
  std::string why;
  const bool done = hive_.SetValue(node_, name, type, bytes, &told, &why);
  // Whatever the hive has to tell is logged first, whether or not the write succeeded.
  if (!told.empty()) owner_.Tell(told);
  const std::string place = shown_ + "\\" + name;
  if (!done) {
    owner_.Tell(place + "\tvalue not blanked: " + why);
    // The error code hangs on the wording of `why`: changing "access denied" where the hive writes
    // it would turn this case into kErrorWriteFault.
    return why.find("access denied") != std::string::npos ? kErrorAccessDenied
                                                          : kErrorWriteFault;
  }
  owner_.Tell(place + "\tvalue blanked in " + hive_.path());
  return kErrorSuccess;
}

}  // namespace

HiveRegistry::HiveRegistry(FileSystem& files, InstallationPaths& paths,
                           std::string root,
                           std::function<void(const std::string&)> log)
    : files_(files),
      paths_(paths),
      root_(std::move(root)),
      log_(std::move(log)) {}

HiveRegistry::~HiveRegistry() = default;

// A null hive means no user: the path is emptied as well, and HKEY_CURRENT_USER keys are no longer
// found. The previous hive is destroyed here, so keys opened on it must be gone by now.
void HiveRegistry::SetUser(std::unique_ptr<Hive> hive,
                           std::string windows_path) {
  user_ = std::move(hive);
  // Tests user_, since `hive` has been moved from and is null by now.
  user_windows_path_ = user_ ? std::move(windows_path) : std::string();
}

void HiveRegistry::Tell(const std::string& line) {
  if (log_) log_(line);
}

std::optional<std::string> HiveRegistry::MapForUser(const std::string& path) {
  return paths_.Map(path, user_windows_path_);
}

// Returns the length without the NUL, or 0 when the folder cannot be mapped, does not exist or
// does not fit. A path of 20 characters needs a `size` of 21; the buffer is filled with NULs
// first, so the text ends in one.
uint32_t HiveRegistry::GetSystemDirectoryA(std::string* buffer, uint32_t size) {
  *buffer = std::string(size, '\0');
  const std::optional<std::string> folder = paths_.Map(kSystemFolder);
  if (!folder || !DirExists(files_, *folder) || folder->size() >= size) {
    return 0;
  }
  buffer->replace(0, folder->size(), *folder);
  return static_cast<uint32_t>(folder->size());
}

// `opened` is null after any failure. The access asked for is not checked, so a hive that cannot
// be written shows only when a value is set.
int32_t HiveRegistry::RegOpenKeyExA(uint32_t root, const std::string& key,
                                    uint32_t /*access*/,
                                    std::unique_ptr<RegistryKey>* opened) {
  opened->reset();
  const std::vector<std::string> parts = SplitWindowsPath(key);
  if (root == kHkeyLocalMachine) {
    // The hive's root stands for the "Software" key itself, so that part must be there and is then
    // skipped. "Software\Microsoft\Windows" is looked up from "Microsoft", part 1.
    if (parts.empty() || !EqualsWithoutCase(parts[0], "Software")) {
      return kErrorFileNotFound;
    }
    if (!software_) return kErrorFileNotFound;
    // A hive that was never set is told as a missing key, one that is there without a handle as a
    // corrupt registry.
    if (software_->h() == nullptr) return kErrorRegistryCorrupt;
    const hive_node_h node = FindNode(
        software_->h(), hivex_root(software_->h()), parts, /*first=*/1);
    if (node == 0) return kErrorFileNotFound;
    *opened = std::make_unique<HiveKey>(
        *this, *software_, "HKEY_LOCAL_MACHINE\\" + key, node, 0, false);
    return kErrorSuccess;
  }
  if (root != kHkeyCurrentUser || !user_) return kErrorFileNotFound;
  hive_h* h = user_->h();
  if (h == nullptr) return kErrorRegistryCorrupt;
  // A user hive's root is HKEY_CURRENT_USER itself, so no part is skipped.
  const hive_node_h node = FindNode(h, hivex_root(h), parts);
  hive_node_h fallback = 0;
  // The whole key text is compared, ignoring case, so only this one key gets the fallback and the
  // path mapping.
  const bool startup_view = EqualsWithoutCase(key, kShellFoldersKey);
  if (startup_view) {
    fallback =
        FindNode(h, hivex_root(h), SplitWindowsPath(kUserShellFoldersKey));
  }
  // For a startup view one of the two keys is enough; for other keys `fallback` is 0 and the node
  // must exist.
  if (node == 0 && fallback == 0) return kErrorFileNotFound;
  *opened = std::make_unique<HiveKey>(
      *this, *user_, "HKEY_CURRENT_USER\\" + key, node, fallback, startup_view);
  return kErrorSuccess;
}

}  // namespace quil
