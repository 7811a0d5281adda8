#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/os_error.h"
#include "base/posix_file.h"
#include "base/run_time_error.h"
#include "base/scoped_fd_posix.h"
#include "base/text.h"
#include "targets/file_system.h"
#include "targets/listing_rules.h"
#include "targets/posix_folder.h"

namespace quil {

// A record's 260-character buffer holding `text`, cut so that one NUL
// always remains at its end.
std::string FixedBuffer(std::string_view text) {
  std::string buffer(kMaxPath, '\0');
  const size_t n = std::min(text.size(), kMaxPath - 1);
  buffer.replace(0, n, text.substr(0, n));
  return buffer;
}

namespace {

int OpenAt(int folder, const std::string& path, int flags) {
  int fd;
  do {
    fd = ::openat(folder, path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The folder that holds the last part of `path`, in `*folder` (AT_FDCWD for
// the current one), and that part in `*name`, for the *at() calls. Path
// calls fail with ENAMETOOLONG from PATH_MAX bytes on, so a longer path is
// opened a stretch of whole parts at a time: a tree nested deeper than that
// is still walked, and its files reach identification instead of being
// passed over unseen. False, with errno set, when a stretch cannot be
// opened.
bool OpenContainingFolder(const std::string& path, ScopedFd* folder,
                          std::string* name) {
  if (path.size() < PATH_MAX) {
    *folder = ScopedFd(AT_FDCWD);
    *name = path;
    return true;
  }
  size_t end = path.find_last_not_of('/');
  const size_t slash = end == std::string::npos ? std::string::npos
                                                : path.find_last_of('/', end);
  if (slash == std::string::npos) {
    errno = ENAMETOOLONG;
    return false;
  }
  ScopedFd at(AT_FDCWD);
  size_t pos = 0;
  if (path[0] == '/') {
    at = ScopedFd(OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
    if (at.get() < 0) return false;
  }
  for (;;) {
    while (pos < slash && path[pos] == '/') ++pos;
    if (pos >= slash) break;
    end = slash;
    if (end - pos >= PATH_MAX) {
      end = path.rfind('/', pos + PATH_MAX - 1);
      // One part longer than any name can be.
      if (end == std::string::npos || end <= pos) {
        errno = ENAMETOOLONG;
        return false;
      }
    }
    ScopedFd next(
        OpenAt(at.get(), path.substr(pos, end - pos), O_PATH | O_DIRECTORY));
    if (next.get() < 0) return false;
    at = std::move(next);
    pos = end + 1;
  }
  *folder = std::move(at);
  *name = path.substr(slash + 1);
  if (name->empty()) *name = ".";
  return true;
}

// GetFileAttributesA's bits for the entry `leaf` of `folder` (AT_FDCWD:
// the current folder). `shown` is the name the caller gave, for errors and
// for the hidden bit. `*st` receives the entry's stat, or for a link its
// target's.
uint32_t AttributesAt(int folder, const std::string& leaf,
                      const std::string& shown, struct stat* st,
                      Status* failure) {
  Status ignored;
  if (failure == nullptr) failure = &ignored;
  *failure = Status::Ok();
  // One call for all but links: the entry itself, then for a link what
  // it leads to.
  if (::fstatat(folder, leaf.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) {
    *failure = PosixError(errno, shown);
    return kInvalidFileAttributes;
  }
  const bool link = S_ISLNK(st->st_mode);
  if (link && ::fstatat(folder, leaf.c_str(), st, 0) != 0) {
    *failure = PosixError(errno, shown);
    return kInvalidFileAttributes;
  }
  constexpr uint32_t kReadOnly = 0x01;
  constexpr uint32_t kHidden = 0x02;
  constexpr uint32_t kNormal = 0x80;
  uint32_t attributes =
      S_ISDIR(st->st_mode) ? kFileAttributeDirectory : kNormal;
  if ((st->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    attributes |= kReadOnly;
  }
  // Windows marks folder links as reparse points, and the walker relies
  // on that to stay out of link loops.
  if (link) attributes |= kFileAttributeReparsePoint;
  // Dot files are what Linux hides; "." and ".." name folders, not such
  // files.
  const size_t end = shown.find_last_not_of('/');
  if (end != std::string::npos) {
    const size_t slash = shown.find_last_of('/', end);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name =
        std::string_view(shown).substr(begin, end + 1 - begin);
    if (name[0] == '.' && name != "." && name != "..") attributes |= kHidden;
  }
  return attributes;
}

// A folder to list or walk that is missing is a path not found, as on
// Windows; PosixError would call the last missing part a file.
Status FolderError(int error, const std::string& folder) {
  if (error == ENOENT) return Status::Error(err::kPathNotFound);
  return PosixError(error, folder);
}

// ENOENT is about `from` when that is missing, else about the folder of
// `to`.
Status RenameError(int error, int folder, const std::string& from,
                   const std::string& to) {
  struct stat st;
  if (error == ENOENT &&
      ::fstatat(folder, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return PosixError(error, to);
  }
  return PosixError(error, from);
}

Status RenameWithoutFlag(int folder, const std::string& from,
                         const std::string& to) {
  struct stat st;
  if (::fstatat(folder, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return PosixError(errno, from);
  }
  if (!S_ISDIR(st.st_mode)) {
    // link() fails on an existing target, so nothing can be replaced; a
    // symbolic link gets a second name itself, not its target.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
      if (::unlinkat(folder, from.c_str(), 0) == 0) return Status::Ok();
      const int error = errno;
      ::unlinkat(folder, to.c_str(), 0);
      return PosixError(error, from);
    }
    // Only file systems without hard links go on to the last resort.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP &&
        errno != EMLINK) {
      return RenameError(errno, folder, from, to);
    }
  }
  // Not atomic: a file that appears at `to` between the check and the
  // rename is replaced. Folders and link-less file systems only.
  if (::fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return Status::Error(err::kFileAlreadyExists);
  }
  if (errno != ENOENT) return PosixError(errno, to);
  if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) {
    return RenameError(errno, folder, from, to);
  }
  return Status::Ok();
}

// Renames `from` to `to`, both relative to `folder` (AT_FDCWD: the current
// folder), never replacing an existing `to`.
Status RenameAt(int folder, const std::string& from, const std::string& to) {
  int64_t r;
  do {
    r = ::syscall(SYS_renameat2, folder, from.c_str(), folder, to.c_str(),
                  RENAME_NOREPLACE);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return Status::Ok();
  // Kernels before 3.15 and some file systems (older NFS, FUSE) lack
  // the flag.
  if (errno != EINVAL && errno != ENOSYS) {
    return RenameError(errno, folder, from, to);
  }
  return RenameWithoutFlag(folder, from, to);
}

EntryKind KindOf(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryKind::kFolder;
    case DT_LNK:
      return EntryKind::kLink;
    case DT_UNKNOWN:
      return EntryKind::kUnknown;
    default:
      return EntryKind::kFile;
  }
}

// A folder held by a descriptor: every name is looked up from it, so a
// folder on the way swapped for a link cannot steer the walk or a remedy
// out of the tree, and depth is no limit.
class PosixFolder final : public Folder {
 public:
  explicit PosixFolder(ScopedFd fd) : fd_(std::move(fd)) {}

  Status List(const std::string& mask,
              std::vector<FolderEntry>* entries) override {
    entries->clear();
    // getdents64 straight from the held descriptor, rewound: a directory
    // stream would stat the folder once more on every listing.
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0) return PosixError(errno, ".");
    const FileNameMask matcher(mask);
    alignas(8) char buffer[32768];
    for (;;) {
      const long n =
          ::syscall(SYS_getdents64, fd_.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        // A listing cut short by an I/O error is a folder not read whole.
        const int error = errno;
        entries->clear();
        return PosixError(error, ".");
      }
      if (n == 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: inode, offset, record length, type, name.
        const char* record = buffer + at;
        unsigned short length;
        std::memcpy(&length, record + 16, sizeof length);
        const unsigned char type = static_cast<unsigned char>(record[18]);
        std::string name(record + 19);
        at += length;
        if (name == "." || name == "..") continue;
        const bool matches = matcher.Matches(name);
        entries->push_back(
            {std::move(name), KindOf(type), matches, type == DT_REG});
      }
    }
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) {
                return ListingOrder(a.name, b.name);
              });
    return Status::Ok();
  }

  uint32_t Attributes(const std::string& name, FileIdentity* identity,
                      Status* failure) override {
    if (!IsEntryName(name)) {
      if (failure != nullptr) *failure = Status::Error(err::kBadFileName);
      return kInvalidFileAttributes;
    }
    struct stat st;
    const uint32_t attributes =
        AttributesAt(fd_.get(), name, name, &st, failure);
    // Without a link, `st` is the folder's own stat.
    if (attributes != kInvalidFileAttributes && identity != nullptr &&
        (attributes & kFileAttributeDirectory) != 0 &&
        (attributes & kFileAttributeReparsePoint) == 0) {
      *identity = IdentityFromStat(st);
    }
    return attributes;
  }

  Status OpenFolder(const std::string& name, const FileIdentity& expected,
                    std::unique_ptr<Folder>* folder) override {
    if (!IsEntryName(name)) return Status::Error(err::kBadFileName);
    ScopedFd fd(OpenAt(fd_.get(), name,
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
      // A link now, or no folder at all.
      if (errno == ELOOP || errno == ENOTDIR) {
        return Status::Error(err::kFolderChanged);
      }
      return PosixError(errno, name);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return PosixError(errno, name);
    if (static_cast<uint64_t>(st.st_dev) != expected.volume ||
        static_cast<uint64_t>(st.st_ino) != expected.index) {
      return Status::Error(err::kFolderChanged);
    }
    *folder = std::make_unique<PosixFolder>(std::move(fd));
    return Status::Ok();
  }

  Status FileLength(const std::string& name, int64_t* length) override {
    struct stat st;
    if (const Status s = Stat(name, &st); !s.ok()) return s;
    *length = static_cast<int64_t>(st.st_size);
    return Status::Ok();
  }

  Status IdentityOf(const std::string& name, FileIdentity* identity) override {
    struct stat st;
    if (const Status s = Stat(name, &st); !s.ok()) return s;
    *identity = IdentityFromStat(st);
    return Status::Ok();
  }

  Status MeasureFile(const std::string& name, int64_t* length,
                     bool* regular) override {
    struct stat st;
    if (const Status s = Stat(name, &st); !s.ok()) return s;
    *length = static_cast<int64_t>(st.st_size);
    *regular = S_ISREG(st.st_mode);
    return Status::Ok();
  }

  Status OpenReadable(const std::string& name,
                      std::unique_ptr<ReadableFile>* file) override {
    if (!IsEntryName(name)) return Status::Error(err::kBadFileName);
    return OpenReadableAt(fd_.get(), name, name, file);
  }

  Status OpenMeasured(const std::string& name,
                      std::unique_ptr<ReadableFile>* file) override {
    if (!IsEntryName(name)) return Status::Error(err::kBadFileName);
    return OpenReadableAt(fd_.get(), name, name, file, NameLook::kSeenRegular);
  }

  Status RemedyEntry(const std::string& name, const std::string* new_name,
                     const FileIdentity& identified,
                     std::string* renamed_to) override {
    if (!IsEntryName(name) ||
        (new_name != nullptr && !IsEntryName(*new_name))) {
      return Status::Error(err::kBadFileName);
    }
    struct stat st;
    if (const Status s = Stat(name, &st); !s.ok()) return s;
    if (IdentityFromStat(st) != identified) {
      return Status::Error(err::kFileChanged);
    }
    if (new_name != nullptr) {
      const Status s = RenameAt(fd_.get(), name, *new_name);
      if (s.ok() && renamed_to != nullptr) *renamed_to = *new_name;
      return s;
    }
    int r;
    do {
      r = ::unlinkat(fd_.get(), name.c_str(), 0);
    } while (r < 0 && errno == EINTR);
    if (r != 0) return PosixError(errno, name);
    return Status::Ok();
  }

 private:
  // The entry's stat, links followed.
  Status Stat(const std::string& name, struct stat* st) const {
    if (!IsEntryName(name)) return Status::Error(err::kBadFileName);
    if (::fstatat(fd_.get(), name.c_str(), st, 0) != 0) {
      return PosixError(errno, name);
    }
    return Status::Ok();
  }

  ScopedFd fd_;
};

// The listing is read whole when the search starts: readdir may or may not
// return an entry made while it runs, and a file renamed to NAME.VIR during
// the file pass must not come round to be identified again. Sorted, so a
// scan reads the same on every file system.
class PosixFileSearch final : public FileSearch {
 public:
  explicit PosixFileSearch(std::vector<std::string> names)
      : names_(std::move(names)) {}

  bool FindNextFileA(FindData* data) override {
    if (next_ >= names_.size()) return false;
    data->cFileName = FixedBuffer(names_[next_++]);
    return true;
  }

 private:
  std::vector<std::string> names_;
  size_t next_ = 0;
};

// The volumes (device numbers) of the mounted pseudo file systems and
// their types, from /proc/self/mountinfo ("36 35 0:4 / /proc rw - proc
// proc rw": the third field is major:minor, the type follows " - ").
std::map<uint64_t, std::string> ReadPseudoVolumes() {
  std::map<uint64_t, std::string> volumes;
  FILE* f = std::fopen("/proc/self/mountinfo", "re");
  if (f == nullptr) return volumes;
  char* line = nullptr;
  size_t room = 0;
  while (getline(&line, &room, f) > 0) {
    const std::string_view text(line);
    const size_t dash = text.find(" - ");
    if (dash == std::string_view::npos) continue;
    unsigned major = 0, minor = 0;
    if (std::sscanf(line, "%*s %*s %u:%u", &major, &minor) != 2) continue;
    const std::string_view rest = text.substr(dash + 3);
    const std::string type(rest.substr(0, rest.find(' ')));
    if (PseudoFileSystemType(type)) {
      volumes[static_cast<uint64_t>(makedev(major, minor))] = type;
    }
  }
  std::free(line);
  std::fclose(f);
  return volumes;
}

class PosixFileSystem final : public EnvBackedFileSystem {
 public:
  PosixFileSystem() : EnvBackedFileSystem(NewNativeEnv()) {}

  // Read once: mounts met during a scan are the ones there at its start,
  // and a scan of / meets every folder.
  std::optional<std::string> PseudoFileSystemOf(uint64_t volume) override {
    if (!pseudo_volumes_) pseudo_volumes_ = ReadPseudoVolumes();
    const auto it = pseudo_volumes_->find(volume);
    if (it == pseudo_volumes_->end()) return std::nullopt;
    return it->second;
  }

  Status FileLength(const std::string& path, int64_t* length) override {
    std::string leaf;
    if (!InListedFolder(path, &leaf)) {
      return EnvBackedFileSystem::FileLength(path, length);
    }
    struct stat st;
    if (::fstatat(listed_.get(), leaf.c_str(), &st, 0) != 0) {
      return PosixError(errno, path);
    }
    *length = static_cast<int64_t>(st.st_size);
    return Status::Ok();
  }

  // The start folder is the user's: links on the way and at its end are
  // followed.
  Status OpenFolder(const std::string& path,
                    std::unique_ptr<Folder>* folder) override {
    std::string shown = path;
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    ScopedFd at(AT_FDCWD);
    std::string leaf;
    if (!OpenContainingFolder(path, &at, &leaf)) {
      return FolderError(errno, shown);
    }
    // O_NONBLOCK: a pipe under the name must not block the open.
    ScopedFd fd(OpenAt(at.get(), leaf, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    if (fd.get() < 0) return FolderError(errno, shown);
    *folder = std::make_unique<PosixFolder>(std::move(fd));
    return Status::Ok();
  }

  // Linux has no system folder; QUIL_SYSTEM_DIR lets a test or an admin

  std::unique_ptr<FileSearch> FindFirstFileA(const std::string& pattern,
                                             FindData* data,
                                             Status* failure) override {
    Status ignored;
    if (failure == nullptr) failure = &ignored;
    *failure = Status::Ok();
    const size_t slash = pattern.find_last_of('/');
    std::string folder = ".";
    std::string mask = pattern;
    if (slash != std::string::npos) {
      folder = slash == 0 ? "/" : pattern.substr(0, slash);
      mask = pattern.substr(slash + 1);
    }
    listed_ = ScopedFd(-1);
    listed_folder_.clear();
    ScopedFd at(AT_FDCWD);
    std::string leaf;
    if (!OpenContainingFolder(folder, &at, &leaf)) {
      *failure = FolderError(errno, folder);
      return nullptr;
    }
    // O_DIRECTORY: a folder swapped for a pipe since it was queued fails
    // here instead of blocking the open.
    ScopedFd fd(OpenAt(at.get(), leaf, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    if (fd.get() < 0) {
      *failure = FolderError(errno, folder);
      return nullptr;
    }
    ScopedDir dir(::fdopendir(fd.get()));
    if (dir.get() == nullptr) {
      *failure = FolderError(errno, folder);
      return nullptr;
    }
    fd.Release();
    listed_ = ScopedFd(::fcntl(::dirfd(dir.get()), F_DUPFD_CLOEXEC, 0));
    if (listed_.get() >= 0) listed_folder_ = folder;
    std::vector<std::string> names;
    const FileNameMask matcher(mask);
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
      if (matcher.Matches(entry->d_name)) names.emplace_back(entry->d_name);
    }
    // A listing cut short by an I/O error is a folder not read whole.
    if (errno != 0) {
      *failure = PosixError(errno, folder);
      return nullptr;
    }
    if (names.empty()) return nullptr;
    std::sort(names.begin(), names.end(), ListingOrder);
    auto search = std::make_unique<PosixFileSearch>(std::move(names));
    search->FindNextFileA(data);
    return search;
  }

  uint32_t GetFileAttributesA(const std::string& path,
                              Status* failure) override {
    Status ignored;
    if (failure == nullptr) failure = &ignored;
    *failure = Status::Ok();
    ScopedFd at(AT_FDCWD);
    std::string leaf;
    int folder = listed_.get();
    if (!InListedFolder(path, &leaf)) {
      if (!OpenContainingFolder(path, &at, &leaf)) {
        *failure = PosixError(errno, path);
        return kInvalidFileAttributes;
      }
      folder = at.get();
    }
    struct stat st;
    return AttributesAt(folder, leaf, path, &st, failure);
  }

  Status Rename(const std::string& from, const std::string& to) override {
    return RenameAt(AT_FDCWD, from, to);
  }

  Status CurrentFolderOfDrive(const std::string& path,
                              std::string* folder) override {
    if (path.empty()) return Status::Error(err::kDeviceUnavailable);
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE || buffer.size() >= (size_t{1} << 20)) {
        return Status::Error(err::kDeviceUnavailable);
      }
      buffer.resize(buffer.size() * 2);
    }
    *folder = buffer.c_str();
    return Status::Ok();
  }

  Status ChangeFolder(const std::string& path) override {
    if (path.empty()) return Status::Error(err::kPathNotFound);
    int r;
    do {
      r = ::chdir(path.c_str());
    } while (r < 0 && errno == EINTR);
    if (r == 0) return Status::Ok();
    // The folder itself is what is missing here, never a file.
    if (errno == ENOENT) return Status::Error(err::kPathNotFound);
    return PosixError(errno, path);
  }

  Status FullPath(const std::string& path, std::string* full) override {
    if (path.empty()) return Status::Error(err::kBadFileName);
    if (path.front() == '/') {
      *full = path;
      return Status::Ok();
    }
    std::string cwd;
    if (const Status s = CurrentFolderOfDrive("/", &cwd); !s.ok()) return s;
    *full = cwd + (cwd.back() == '/' ? "" : "/") + path;
    return Status::Ok();
  }

 private:
  std::optional<std::map<uint64_t, std::string>> pseudo_volumes_;

  // Whether `path` names an entry of the folder listed last, and its name
  // there.
  bool InListedFolder(const std::string& path, std::string* leaf) const {
    if (listed_.get() < 0) return false;
    size_t start = listed_folder_.size() + 1;
    if (listed_folder_ == "/") {
      start = 1;
    } else if (path.compare(0, listed_folder_.size(), listed_folder_) != 0) {
      return false;
    }
    if (path.size() <= start || path[start - 1] != '/' ||
        path.find('/', start) != std::string::npos) {
      return false;
    }
    *leaf = path.substr(start);
    return *leaf != "." && *leaf != "..";
  }

  // The folder listed last stays open and the names in it are looked up
  // from there, as find does: the walk sees the folder it listed even if
  // the path to it changes meanwhile, the kernel does not resolve the
  // whole path again for every file, and files below PATH_MAX's depth
  // still have a length.
  ScopedFd listed_{-1};
  std::string listed_folder_;
};

}  // namespace

bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos;
}

bool PseudoFileSystemType(const std::string& type) {
  static const char* const kTypes[] = {
      "proc",   "sysfs",       "cgroup",   "cgroup2", "devtmpfs",
      "devpts", "mqueue",      "debugfs",  "tracefs", "securityfs",
      "pstore", "bpf",         "configfs", "fusectl", "hugetlbfs",
      "autofs", "binfmt_misc", "efivarfs", "nsfs",    "rpc_pipefs"};
  for (const char* t : kTypes) {
    if (type == t) return true;
  }
  return false;
}

std::unique_ptr<Folder> NewPosixFolder(ScopedFd fd) {
  return std::make_unique<PosixFolder>(std::move(fd));
}

Status RenameInFolder(int folder, const std::string& from,
                      const std::string& to) {
  return RenameAt(folder, from, to);
}

std::unique_ptr<FileSystem> NewNativeFileSystem() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace quil
