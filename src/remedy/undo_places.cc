/*
 * Carries out the undo's checks and changes on the system's files and registries. File calls first
 * turn the journal's path into one that reaches the file, then work through `native_.files`.
 * Registry calls go through `OpenKey`, which splits the root off the key, picks the live registry
 * or that of the installation the entry names, and opens the key there. Opened installations are
 * kept as long as the object lives, so later entries from the same one reuse them.
 */
#include "remedy/undo_places.h"

#include <limits>
#include <map>
#include <utility>

#include "base/run_time_error.h"
#include "engine/fingerprint.h"
#include "engine/work_record.h"
#include "sigdb/signature.h"
#include "targets/registry_access.h"

namespace quil {

namespace {

// The closing backslash belongs to each prefix, so what is left after it is the subkey alone, and
// a bare root name matches neither.
constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE\\";
constexpr std::string_view kCurrentUser = "HKEY_CURRENT_USER\\";

class SystemUndoPlaces final : public UndoPlaces {
 public:
  SystemUndoPlaces(const System& native, InstallationFinder* finder,
                   std::function<void(const std::string&)> say)
      : native_(native), finder_(finder), say_(std::move(say)) {}

  Status IdentityOf(const std::string& path, FileIdentity* identity) override {
    std::string reaching;
    if (const Status s = native_.files.ReachingPath(path, &reaching); !s.ok()) {
      return s;
    }
    return native_.files.IdentityOf(reaching, identity);
  }

  Status FingerprintOf(const std::string& path, int32_t start, int32_t end,
                       std::string* fingerprint) override {
    std::string reaching;
    if (const Status s = native_.files.ReachingPath(path, &reaching); !s.ok()) {
      return s;
    }
    SignatureRecord sig;
    sig.MaxSize = std::numeric_limits<int32_t>::max();
    sig.StartPos = start;
    sig.EndPos = end;
    WorkRecord work;
    // Trouble arrives through the callback, whose text is dropped; the flag turns it into a
    // status. `*fingerprint` is assigned even then, so a caller must look at the status first.
    bool failed = false;
    *fingerprint =
        Fingerprint(native_.files, reaching, sig, work,
                    [&failed](const std::string&) { failed = true; });
    return failed ? Status::Error(err::kIoError) : Status::Ok();
  }

  Status RenameBack(const std::string& from, const std::string& to,
                    const FileIdentity& expected) override {
    // Both paths must agree up to and including the last separator: in `/a/x` and `/a/y` each leaf
    // starts at 3, and the prefixes `/a/` match.
    const size_t from_leaf = LeafStart(from);
    const size_t to_leaf = LeafStart(to);
    if (from.compare(0, from_leaf, to, 0, to_leaf) != 0) {
      return Status::Error(err::kBadFileName);
    }
    // The folder is held, so that the file whose identity is checked is
    // the one renamed, in that folder, whatever its path leads to meanwhile.
    const std::string folder_path =
        from_leaf == 0 ? std::string(".") : from.substr(0, from_leaf);
    std::string reaching;
    std::unique_ptr<Folder> folder;
    // One status serves both steps: the folder is opened only once its path is resolved, and
    // whichever step fails gives the result.
    if (Status s = native_.files.ReachingPath(folder_path, &reaching);
        !s.ok() || !(s = native_.files.OpenFolder(reaching, &folder)).ok()) {
      return s;
    }
    return folder->RenameBack(from.substr(from_leaf), to.substr(to_leaf),
                              expected);
  }

  Status ReadValue(const JournalEntry& e, uint32_t* type,
                   std::string* data) override {
    std::unique_ptr<RegistryKey> key;
    if (const Status s = OpenKey(e, &key); !s.ok()) return s;
    uint32_t room = 256;
    // Starts with a guess and grows to the length the registry reports. A value of 1000 bytes
    // fails at 256 and fits on the second try; the further tries are for a value that grows in
    // between. A retry needs a length above the present room, so the buffer is larger each time.
    for (int tries = 0; tries < 4; ++tries) {
      std::string buffer(room, '\0');
      uint32_t length = room;
      const int32_t r = key->RegQueryValueExA(e.value, type, &buffer, &length);
      if (r == kErrorMoreData && length > room) {
        room = length;
        continue;
      }
      if (r == kErrorFileNotFound) return Status::Error(err::kFileNotFound);
      if (r != kErrorSuccess) return Status::Error(err::kAccessDenied);
      *data = buffer.substr(0, length);
      return Status::Ok();
    }
    return Status::Error(err::kIoError);
  }

  Status RestoreValue(const JournalEntry& e) override {
    std::unique_ptr<RegistryKey> key;
    if (const Status s = OpenKey(e, &key); !s.ok()) return s;
    const int32_t r = key->RegSetValueExA(e.value, e.type, e.data);
    return r == kErrorSuccess ? Status::Ok()
                              : Status::Error(err::kAccessDenied);
  }

 private:
  // Where the last part of `path` begins, after its folder's separator.
  size_t LeafStart(const std::string& path) const {
    const size_t slash =
        path.find_last_of(std::string{'/', native_.files.PathSeparator()});
    return slash == std::string::npos ? 0 : slash + 1;
  }

  // The registry the entry's value lives in: the live one, or that of the
  // installation a rescue scan wrote it down from.
  Status RegistryOf(const JournalEntry& e, RegistryAccess** registry) {
    if (e.windows_root.empty()) {
      *registry = &native_.registry;
      return Status::Ok();
    }
    // A failed opening is not stored, so the next entry from that installation tries again. The
    // map owns what was opened, which keeps the registry handed out valid between calls.
    auto it = installations_.find(e.windows_root);
    if (it == installations_.end()) {
      std::unique_ptr<OfflineSystem> opened;
      std::string why;
      if (finder_ == nullptr ||
          !finder_->Open(e.windows_root, say_, &opened, &why).ok()) {
        return Status::Error(err::kPathNotFound);
      }
      it = installations_.emplace(e.windows_root, std::move(opened)).first;
    }
    *registry = &it->second->seams().registry;
    return Status::Ok();
  }

  Status OpenKey(const JournalEntry& e, std::unique_ptr<RegistryKey>* key) {
    uint32_t root = 0;
    std::string name;
    if (e.key.compare(0, kLocalMachine.size(), kLocalMachine) == 0) {
      root = kHkeyLocalMachine;
      name = e.key.substr(kLocalMachine.size());
    } else if (e.key.compare(0, kCurrentUser.size(), kCurrentUser) == 0) {
      root = kHkeyCurrentUser;
      name = e.key.substr(kCurrentUser.size());
    } else {
      return Status::Error(err::kBadFileName);
    }
    RegistryAccess* registry = nullptr;
    if (const Status s = RegistryOf(e, &registry); !s.ok()) return s;
    // Any other number adds no flag and leaves the choice of view to the system.
    const uint32_t view = e.view == 64   ? kKeyWow64View64
                          : e.view == 32 ? kKeyWow64View32
                                         : 0;
    // Reading and writing share this call, so `ReadValue` asks for full access too, and a key that
    // grants less is refused before any write is tried.
    const int32_t r =
        registry->RegOpenKeyExA(root, name, kKeyAllAccess | view, key);
    if (r == kErrorFileNotFound) return Status::Error(err::kFileNotFound);
    if (r != kErrorSuccess) return Status::Error(err::kAccessDenied);
    return Status::Ok();
  }

  const System& native_;
  InstallationFinder* const finder_;
  const std::function<void(const std::string&)> say_;
  std::map<std::string, std::unique_ptr<OfflineSystem>> installations_;
};

}  // namespace

// `native` and `finder` are borrowed and must outlive the result. `finder` may be null; entries
// that name an installation then fail with kPathNotFound, while those of the live registry still
// work.
std::unique_ptr<UndoPlaces> NewSystemUndoPlaces(
    const System& native, InstallationFinder* finder,
    std::function<void(const std::string&)> say) {
  return std::make_unique<SystemUndoPlaces>(native, finder, std::move(say));
}

}  // namespace quil
