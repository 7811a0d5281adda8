#include "targets/file_system.h"

#include "base/run_time_error.h"
#include "base/text.h"
#include "targets/path_helpers.h"

namespace quil {

namespace {

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

// A folder reached by its path each time: what test doubles get, so that
// whatever they script for paths holds for the walk too.
class PathFolder final : public Folder {
 public:
  // `dir` ends in the separator.
  PathFolder(FileSystem& sys, std::string dir)
      : sys_(sys), dir_(std::move(dir)) {}

  Status List(const std::string& mask,
              std::vector<FolderEntry>* entries) override {
    entries->clear();
    Status failure;
    FindData data;
    std::unique_ptr<FileSearch> all =
        sys_.FindFirstFileA(dir_ + "*", &data, &failure);
    if (!failure.ok()) return failure;
    for (bool more = all != nullptr; more; more = all->FindNextFileA(&data)) {
      std::string name = TrimNull(data.cFileName);
      if (!IsDotEntry(name)) entries->push_back({std::move(name)});
    }
    if (mask == "*" || mask == "*.*") {
      for (FolderEntry& e : *entries) e.matches = true;
      return Status::Ok();
    }
    std::unique_ptr<FileSearch> some =
        sys_.FindFirstFileA(dir_ + mask, &data, &failure);
    if (!failure.ok()) return failure;
    for (bool more = some != nullptr; more; more = some->FindNextFileA(&data)) {
      const std::string name = TrimNull(data.cFileName);
      for (FolderEntry& e : *entries) {
        if (e.name == name) e.matches = true;
      }
    }
    return Status::Ok();
  }

  uint32_t Attributes(const std::string& name, FileIdentity* identity,
                      Status* failure) override {
    const uint32_t attributes = sys_.GetFileAttributesA(dir_ + name, failure);
    if (attributes != kInvalidFileAttributes && identity != nullptr &&
        (attributes & kFileAttributeDirectory) != 0 &&
        (attributes & kFileAttributeReparsePoint) == 0) {
      const Status s = sys_.IdentityOf(dir_ + name, identity);
      if (!s.ok()) {
        if (failure != nullptr) *failure = s;
        return kInvalidFileAttributes;
      }
    }
    return attributes;
  }

  Status OpenFolder(const std::string& name, const FileIdentity& expected,
                    std::unique_ptr<Folder>* folder) override {
    Status failure;
    const uint32_t attributes = sys_.GetFileAttributesA(dir_ + name, &failure);
    if (!failure.ok()) return failure;
    FileIdentity now;
    if (const Status s = sys_.IdentityOf(dir_ + name, &now); !s.ok()) return s;
    if ((attributes & kFileAttributeDirectory) == 0 ||
        (attributes & kFileAttributeReparsePoint) != 0 ||
        now.volume != expected.volume || now.index != expected.index) {
      return Status::Error(err::kFolderChanged);
    }
    *folder =
        std::make_unique<PathFolder>(sys_, dir_ + name + sys_.PathSeparator());
    return Status::Ok();
  }

  Status FileLength(const std::string& name, int64_t* length) override {
    return sys_.FileLength(dir_ + name, length);
  }
  Status IdentityOf(const std::string& name, FileIdentity* identity) override {
    return sys_.IdentityOf(dir_ + name, identity);
  }
  Status OpenReadable(const std::string& name,
                      std::unique_ptr<ReadableFile>* file) override {
    return sys_.OpenReadable(dir_ + name, file);
  }
  Status RemedyEntry(const std::string& name, const std::string* new_name,
                     const FileIdentity& identified,
                     std::string* renamed_to) override {
    if (new_name == nullptr) {
      return sys_.RemedyFile(dir_ + name, nullptr, identified, nullptr);
    }
    const std::string to = dir_ + *new_name;
    std::string taken;
    const Status s = sys_.RemedyFile(dir_ + name, &to, identified, &taken);
    if (s.ok() && renamed_to != nullptr) *renamed_to = LastPart(taken);
    return s;
  }

  std::string SystemName(const std::string& name) override {
    return LastPart(sys_.SystemPath(dir_ + name));
  }

 private:
  std::string LastPart(const std::string& path) const {
    const size_t slash =
        path.find_last_of(std::string{'/', sys_.PathSeparator()});
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  FileSystem& sys_;
  const std::string dir_;
};

}  // namespace

Status FileSystem::OpenFolder(const std::string& path,
                              std::unique_ptr<Folder>* folder) {
  std::string dir = path;
  if (dir.empty() || dir.back() != PathSeparator())
    dir.push_back(PathSeparator());
  // Told as the platforms tell it: a folder to walk that is missing, or is
  // no folder, is a path not found.
  Status failure;
  const uint32_t attributes = GetFileAttributesA(dir, &failure);
  if (attributes == kInvalidFileAttributes) {
    return failure.ok() || failure.number() == err::kFileNotFound
               ? Status::Error(err::kPathNotFound)
               : failure;
  }
  if ((attributes & kFileAttributeDirectory) == 0) {
    return Status::Error(err::kPathNotFound);
  }
  *folder = std::make_unique<PathFolder>(*this, std::move(dir));
  return Status::Ok();
}

Status FileSystem::RemedyFile(const std::string& path,
                              const std::string* new_path,
                              const FileIdentity& identified,
                              std::string* renamed_to) {
  FileIdentity now;
  if (const Status s = IdentityOf(path, &now); !s.ok()) return s;
  if (now != identified) return Status::Error(err::kFileChanged);
  if (new_path == nullptr) return RemoveFile(path);
  const Status s = Rename(path, *new_path);
  if (s.ok() && renamed_to != nullptr) *renamed_to = SystemPath(*new_path);
  return s;
}

}  // namespace quil
