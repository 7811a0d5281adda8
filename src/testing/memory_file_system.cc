/*
 * Keeps a tree of nodes in memory and answers file calls from it. A path is split into parts
 * against the current folder, then walked from the root to the entry itself or to the folder that
 * is to hold it; nothing outside the tree keeps a node from one call to the next. Writes end in
 * one function that creates or overwrites a file, readers get a copy, and moves relink a node
 * without copying it. OpenReadable, Rename and RemoveFile append the path as given to the public
 * lists once they have succeeded; the set-up methods append nothing.
 */
#include "testing/memory_file_system.h"

#include <algorithm>
#include <utility>

#include "base/run_time_error.h"
#include "targets/listing_rules.h"
#include "testing/memory_env.h"

namespace quil::testing {

namespace {

// An identity's volume no real one has.
constexpr uint64_t kVolume = 0x6d656d;

// Going through a folder's map yields its entries as a listing must. The order also decides what
// counts as one name: two names of which neither comes before the other share an entry.
struct ByListingOrder {
  bool operator()(const std::string& a, const std::string& b) const {
    return ListingOrder(a, b);
  }
};

// Callers pass the first two characters of a path, so "C:\x" is tested as "C:". A shorter path
// fails by its size before the colon is looked at.
bool IsDrive(std::string_view part) {
  return part.size() == 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') ||
          (part[0] >= 'a' && part[0] <= 'z'));
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The search's names, taken when it started: what is renamed meanwhile
// does not come round again.
class MemorySearch final : public FileSearch {
 public:
  explicit MemorySearch(std::vector<std::string> names)
      : names_(std::move(names)) {}

  // The name is padded with NULs to kMaxPath characters, and a longer one is cut there. At the end
  // `data` is left as it was.
  bool FindNextFileA(FindData* data) override {
    if (next_ >= names_.size()) return false;
    data->cFileName = names_[next_++];
    data->cFileName.resize(kMaxPath, '\0');
    return true;
  }

 private:
  const std::vector<std::string> names_;
  size_t next_ = 0;
};

}  // namespace

// A file uses `contents`, a folder `entries`; the other stays empty. A folder owns its entries, so
// dropping a node drops the tree below it. `index` is given once, from next_index_, and stays with
// the node through moves and overwrites.
struct MemoryFileSystem::Node {
  bool folder = false;
  std::string contents;
  LocalTime modified;
  uint64_t index = 0;
  std::map<std::string, std::unique_ptr<Node>, ByListingOrder> entries;
};

// The root has no name. With '\\' it stands above the drives, and "C:" is an ordinary entry in it.
// MakeFolders can run before current_ is set because its path is absolute.
MemoryFileSystem::MemoryFileSystem(char separator)
    : separator_(separator), root_(std::make_unique<Node>()) {
  root_->folder = true;
  root_->index = next_index_++;
  if (separator_ == '\\') {
    MakeFolders("C:\\");
    current_ = {"C:"};
  }
}

// Defined here, where Node is complete, because deleting the root through its unique_ptr needs
// that.
MemoryFileSystem::~MemoryFileSystem() = default;

bool MemoryFileSystem::IsAbsolute(const std::string& path) const {
  if (separator_ == '\\') {
    return IsDrive(std::string_view(path).substr(0, 2)) ||
           path.starts_with("\\\\");
  }
  return path.starts_with("/");
}

// Works on the text alone and does not ask whether the entries exist. With the current folder
// C:\a, "..\b\.\c.txt" starts as {C:, a}, loses a to "..", and ends as {C:, b, c.txt}.
std::optional<std::vector<std::string>> MemoryFileSystem::Parts(
    const std::string& path) const {
  if (path.empty()) return std::nullopt;
  std::vector<std::string> parts;
  if (!IsAbsolute(path)) parts = current_;
  size_t begin = 0;
  // Empty parts are dropped, so "/a//b/" gives a and b. With no separator left, `end` is the
  // path's size and `begin` moves one past it, which ends the loop.
  while (begin <= path.size()) {
    size_t end = path.find_first_of(std::string("/") + separator_, begin);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(begin, end - begin);
    if (part == "..") {
      // Not above the root, nor above a drive.
      if (!parts.empty() && !(separator_ == '\\' && parts.size() == 1)) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  return parts;
}

// Turns parts back into an absolute path. With '/' a separator goes before each part, with '\\'
// before each but the drive: {a, b} gives "/a/b", {C:, a} gives "C:\a", and {C:} alone gives
// "C:\".
std::string MemoryFileSystem::Text(
    const std::vector<std::string>& parts) const {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty() || separator_ == '/') text.push_back(separator_);
    text += part;
  }
  // The root, or a drive's root.
  if (parts.size() <= (separator_ == '\\' ? 1u : 0u)) {
    text.push_back(separator_);
  }
  return text;
}

// The root itself is found when no parts are left. `*failure` is written on success too, so
// callers must pass a real Status.
MemoryFileSystem::Node* MemoryFileSystem::Find(const std::string& path,
                                               Status* failure) {
  const std::optional<std::vector<std::string>> parts = Parts(path);
  if (!parts) {
    *failure = Status::Error(err::kPathNotFound);
    return nullptr;
  }
  Node* node = root_.get();
  for (size_t i = 0; i < parts->size(); ++i) {
    const auto it =
        node->folder ? node->entries.find((*parts)[i]) : node->entries.end();
    if (it == node->entries.end()) {
      // Only a last part missing from a real folder is a missing file. For "/a/b/c" without b the
      // walk stops early, and for "/f/x" with f a file there is no folder to look in; both are
      // missing paths.
      const bool last = i + 1 == parts->size();
      *failure = Status::Error(last && node->folder ? err::kFileNotFound
                                                    : err::kPathNotFound);
      return nullptr;
    }
    node = it->second.get();
  }
  *failure = Status::Ok();
  return node;
}

// The leaf need not exist, which lets callers create it or check that its name is free. The root
// lies in no folder and is refused. `node` is a folder at each step, since the root is one and
// each child is checked before it is entered.
MemoryFileSystem::Node* MemoryFileSystem::Parent(const std::string& path,
                                                 std::string* leaf,
                                                 Status* failure) {
  std::optional<std::vector<std::string>> parts = Parts(path);
  if (!parts || parts->empty()) {
    *failure = Status::Error(err::kPathNotFound);
    return nullptr;
  }
  *leaf = parts->back();
  parts->pop_back();
  Node* node = root_.get();
  for (const std::string& part : *parts) {
    const auto it = node->entries.find(part);
    if (it == node->entries.end() || !it->second->folder) {
      *failure = Status::Error(err::kPathNotFound);
      return nullptr;
    }
    node = it->second.get();
  }
  *failure = Status::Ok();
  return node;
}

bool MemoryFileSystem::MakeFolders(const std::string& path) {
  const std::optional<std::vector<std::string>> parts = Parts(path);
  return parts && MakeFolders(*parts);
}

bool MemoryFileSystem::MakeFolders(const std::vector<std::string>& parts) {
  Node* node = root_.get();
  for (const std::string& part : parts) {
    // A missing name gets a null entry here, which is filled at once, as the rest of the code
    // follows entries without a null check. When a file is in the way nothing new has been made,
    // because the folders above an existing file exist already.
    std::unique_ptr<Node>& entry = node->entries[part];
    if (entry == nullptr) {
      entry = std::make_unique<Node>();
      entry->folder = true;
      entry->modified = Now();
      entry->index = next_index_++;
    }
    if (!entry->folder) return false;
    node = entry.get();
  }
  return true;
}

// The folder must exist; it is not made here. Overwriting keeps the node and its index but sets
// the time back to Now(), even one given by SetModifiedTime. A fresh node is no folder, so the
// check below stops only an existing one.
Status MemoryFileSystem::Store(const std::string& path,
                               std::string_view contents) {
  std::string leaf;
  Status failure;
  Node* parent = Parent(path, &leaf, &failure);
  if (parent == nullptr) return failure;
  std::unique_ptr<Node>& entry = parent->entries[leaf];
  if (entry == nullptr) {
    entry = std::make_unique<Node>();
    entry->index = next_index_++;
  }
  if (entry->folder) return Status::Error(err::kPathFileAccess);
  entry->contents = std::string(contents);
  entry->modified = Now();
  return Status::Ok();
}

bool MemoryFileSystem::PutFile(const std::string& path,
                               std::string_view contents) {
  const std::optional<std::vector<std::string>> parts = Parts(path);
  if (!parts || parts->empty()) return false;
  // The folders come first because Store makes none. Leaving off the last part keeps the file's
  // own name from becoming a folder.
  if (!MakeFolders(
          std::vector<std::string>(parts->begin(), parts->end() - 1))) {
    return false;
  }
  return Store(path, contents).ok();
}

// Both lookups share `failure`, as only the null results matter here. The target name must be
// free: replacing is left to RenameReplacing, which clears it first.
bool MemoryFileSystem::Move(const std::string& from, const std::string& to) {
  std::string from_leaf, to_leaf;
  Status failure;
  Node* from_parent = Parent(from, &from_leaf, &failure);
  Node* to_parent = Parent(to, &to_leaf, &failure);
  if (from_parent == nullptr || to_parent == nullptr ||
      from_parent->entries.count(from_leaf) == 0 ||
      to_parent->entries.count(to_leaf) != 0) {
    return false;
  }
  // Not into itself.
  const std::vector<std::string> outer = *Parts(from);
  const std::vector<std::string> inner = *Parts(to);
  // Moving a folder below itself would cut it off from the root. Whole parts are compared, so "/a"
  // to "/a/b" is refused while "/a" to "/ab" is allowed.
  if (inner.size() >= outer.size() &&
      std::equal(outer.begin(), outer.end(), inner.begin())) {
    return false;
  }
  // The map node is taken out, renamed while it is in no map, and put in again, so the Node with
  // its index, time and entries stays the same object.
  auto node = from_parent->entries.extract(from_leaf);
  node.key() = to_leaf;
  to_parent->entries.insert(std::move(node));
  return true;
}

std::optional<std::string> MemoryFileSystem::Contents(const std::string& path) {
  Status failure;
  const Node* node = Find(path, &failure);
  if (node == nullptr || node->folder) return std::nullopt;
  return node->contents;
}

bool MemoryFileSystem::Exists(const std::string& path) {
  Status failure;
  return Find(path, &failure) != nullptr;
}

void MemoryFileSystem::SetVariable(const std::string& name,
                                   const std::string& value) {
  variables_[name] = value;
}

// The last part of `pattern` is the mask, the rest the folder. Null with an Ok `*failure` means
// that the folder exists but nothing in it matches.
std::unique_ptr<FileSearch> MemoryFileSystem::FindFirstFileA(
    const std::string& pattern, FindData* data, Status* failure) {
  Status ignored;
  if (failure == nullptr) failure = &ignored;
  std::string mask;
  const Node* folder = Parent(pattern, &mask, failure);
  if (folder == nullptr) return nullptr;
  std::vector<std::string> names;
  // The two dot names must match the mask like the others, and they come before the sorted
  // entries.
  for (const std::string name : {".", ".."}) {
    if (MatchesMask(name, mask)) names.push_back(name);
  }
  for (const auto& [name, node] : folder->entries) {
    if (MatchesMask(name, mask)) names.push_back(name);
  }
  auto search = std::make_unique<MemorySearch>(std::move(names));
  // The first result is taken from the search itself, so the caller's next call goes on with the
  // second name.
  if (!search->FindNextFileA(data)) return nullptr;
  return search;
}

uint32_t MemoryFileSystem::GetFileAttributesA(const std::string& path,
                                              Status* failure) {
  Status ignored;
  if (failure == nullptr) failure = &ignored;
  const Node* node = Find(path, failure);
  if (node == nullptr) return kInvalidFileAttributes;
  constexpr uint32_t kNormal = 0x80;
  return node->folder ? kFileAttributeDirectory : kNormal;
}

// The order of the checks picks the error: source missing, target folder missing, target taken.
// What Move can still refuse is the root or a folder going below itself.
Status MemoryFileSystem::Rename(const std::string& from,
                                const std::string& to) {
  Status failure;
  if (Find(from, &failure) == nullptr) return failure;
  std::string leaf;
  const Node* parent = Parent(to, &leaf, &failure);
  if (parent == nullptr) return failure;
  if (parent->entries.count(leaf) != 0) {
    return Status::Error(err::kFileAlreadyExists);
  }
  if (!Move(from, to)) return Status::Error(err::kPathFileAccess);
  renamed.push_back({from, to});
  return Status::Ok();
}

Status MemoryFileSystem::CurrentFolderOfDrive(const std::string& path,
                                              std::string* folder) {
  if (path.empty()) return Status::Error(err::kDeviceUnavailable);
  if (separator_ == '\\') {
    // Entries compare with their case, so the letter is raised for "c:" to find "C:".
    const std::string drive = {Upper(path[0]), ':'};
    if (!IsDrive(std::string_view(path).substr(0, 2)) ||
        root_->entries.count(drive) == 0) {
      return Status::Error(err::kDeviceUnavailable);
    }
  }
  *folder = Text(current_);
  return Status::Ok();
}

// A file and a missing entry give the same error. The folder is kept as parts, not as a node, so
// once it is moved away relative paths no longer resolve.
Status MemoryFileSystem::ChangeFolder(const std::string& path) {
  Status failure;
  const Node* node = Find(path, &failure);
  if (node == nullptr || !node->folder) {
    return Status::Error(err::kPathNotFound);
  }
  current_ = *Parts(path);
  return Status::Ok();
}

// Joins text only: "." and ".." stay in the result and nothing is looked up. In the folder /x,
// "../b" gives "/x/../b".
Status MemoryFileSystem::FullPath(const std::string& path, std::string* full) {
  if (path.empty()) return Status::Error(err::kPathNotFound);
  if (IsAbsolute(path)) {
    *full = path;
    return Status::Ok();
  }
  *full = Text(current_);
  // A root's text ends with the separator already.
  if (full->back() != separator_) full->push_back(separator_);
  *full += path;
  return Status::Ok();
}

Status MemoryFileSystem::FileLength(const std::string& path, int64_t* length) {
  Status failure;
  const Node* node = Find(path, &failure);
  if (node == nullptr) return failure;
  if (node->folder) return Status::Error(err::kPathFileAccess);
  *length = static_cast<int64_t>(node->contents.size());
  return Status::Ok();
}

Status MemoryFileSystem::ModifiedTime(const std::string& path,
                                      LocalTime* time) {
  Status failure;
  const Node* node = Find(path, &failure);
  if (node == nullptr) return failure;
  *time = node->modified;
  return Status::Ok();
}

Status MemoryFileSystem::SetModifiedTime(const std::string& path,
                                         const LocalTime& time) {
  Status failure;
  Node* node = Find(path, &failure);
  if (node == nullptr) return failure;
  node->modified = time;
  return Status::Ok();
}

Status MemoryFileSystem::IdentityOf(const std::string& path,
                                    FileIdentity* identity) {
  Status failure;
  const Node* node = Find(path, &failure);
  if (node == nullptr) return failure;
  // Each factor is larger than the field added after it can be, so different times give different
  // numbers. Now() gives 2026 * 13 + 12 = 26350, then 843216, 20237196, 1214231760 and at last
  // 74068137360; the LL keeps this in 64 bits.
  const LocalTime& t = node->modified;
  identity->volume = kVolume;
  identity->index = node->index;
  identity->size = static_cast<int64_t>(node->contents.size());
  // Any number that changes with the time will do.
  identity->modified =
      ((((t.year * 13LL + t.month) * 32 + t.day) * 24 + t.hour) * 60 +
       t.minute) *
          61 +
      t.second;
  return Status::Ok();
}

Status MemoryFileSystem::OpenReadable(const std::string& path,
                                      std::unique_ptr<ReadableFile>* file) {
  FileIdentity identity;
  // IdentityOf reports a missing entry. It answers for folders too, so empty contents after it can
  // only mean a folder.
  if (const Status s = IdentityOf(path, &identity); !s.ok()) return s;
  const std::optional<std::string> contents = Contents(path);
  if (!contents) return Status::Error(err::kPathFileAccess);
  read.push_back(path);
  *file = NewMemoryReadableFile(*contents, identity);
  return Status::Ok();
}

Status MemoryFileSystem::CreateWritable(const std::string& path,
                                        std::unique_ptr<WritableFile>* file) {
  // Storing nothing first empties the file and reports a missing folder, or a folder in the way,
  // at once. The writer keeps `this` and the path, so the file system must outlive it, and a file
  // removed meanwhile is made anew by the next store.
  if (const Status s = Store(path, {}); !s.ok()) return s;
  *file = NewMemoryWritableFile([this, path](std::string_view contents) {
    return Store(path, contents);
  });
  return Status::Ok();
}

Status MemoryFileSystem::CreateNewWritable(
    const std::string& path, std::unique_ptr<WritableFile>* file) {
  if (Exists(path)) return Status::Error(err::kFileAlreadyExists);
  return CreateWritable(path, file);
}

Status MemoryFileSystem::LockFolderOf(const std::string& /*path*/,
                                      std::unique_ptr<FolderLock>* lock) {
  *lock = std::make_unique<FolderLock>();
  return Status::Ok();
}

Status MemoryFileSystem::RenameReplacing(const std::string& from,
                                         const std::string& to) {
  Status failure;
  const Node* node = Find(from, &failure);
  if (node == nullptr) return failure;
  if (node->folder) return Status::Error(err::kPathFileAccess);
  std::string leaf;
  Node* parent = Parent(to, &leaf, &failure);
  if (parent == nullptr) return failure;
  const auto it = parent->entries.find(leaf);
  if (it != parent->entries.end()) {
    // Renaming a file to itself must stop here, or the erase below would destroy it.
    if (it->second.get() == node) return Status::Ok();
    if (it->second->folder) return Status::Error(err::kPathFileAccess);
    parent->entries.erase(it);
  }
  // This cannot fail: the source is a file, the target's folder exists and its name is free by
  // now.
  Move(from, to);
  return Status::Ok();
}

Status MemoryFileSystem::RemoveFile(const std::string& path) {
  Status failure;
  const Node* node = Find(path, &failure);
  if (node == nullptr) return failure;
  if (node->folder) return Status::Error(err::kAccessDenied);
  std::string leaf;
  // Find has succeeded and the entry is no root, so Parent is not null. The erase frees `node`.
  Parent(path, &leaf, &failure)->entries.erase(leaf);
  removed.push_back(path);
  return Status::Ok();
}

// Stores share this one time, so rewriting a file with contents of the same size leaves its
// identity unchanged. A test that needs a visible change must call SetModifiedTime.
LocalTime MemoryFileSystem::Now() { return LocalTime{2026, 12, 16, 12, 0, 0}; }

std::optional<std::string> MemoryFileSystem::EnvironmentVariable(
    const std::string& name) {
  const auto it = variables_.find(name);
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

}  // namespace quil::testing
