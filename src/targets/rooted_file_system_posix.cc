/*
 * Serves file operations on an installation's tree by turning a path into one relative to a held
 * root descriptor and opening it through OpenBeneathRoot. Relative checks the path's text,
 * OpenUnder and StatUnder reach what the path leads to, and OpenContaining reaches the folder that
 * holds its last part, so that renaming and deleting act on the entry itself. OpenFolder and
 * RemedyFile hand over to RootedFolder, which borrows the root descriptor and so must not be used
 * after the file system that made it is gone. Searches are read and sorted whole before the first
 * name is given out. Calls that create, replace, lock or set a time are refused with
 * kPathFileAccess.
 */
#include "targets/rooted_file_system_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/posix_file.h"
#include "targets/beneath_root_posix.h"
#include "targets/listing_rules.h"
#include "targets/posix_folder.h"

namespace quil {

namespace {

// GetFileAttributesA's bits for an entry named `name` whose target's stat
// is `st`; `link` when the entry itself is a link.
uint32_t AttributeBits(const struct stat& st, bool link,
                       const std::string& name) {
  constexpr uint32_t kReadOnly = 0x01;
  constexpr uint32_t kHidden = 0x02;
  constexpr uint32_t kNormal = 0x80;
  uint32_t attributes = S_ISDIR(st.st_mode) ? kFileAttributeDirectory : kNormal;
  // Read-only means that nobody holds a write bit: mode 0444 sets it, 0644 does not. Whether this
  // process may write plays no part.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    attributes |= kReadOnly;
  }
  // Windows marks folder links as reparse points; the walk enters none.
  if (link) attributes |= kFileAttributeReparsePoint;
  // The empty test guards name[0]. "." comes here when GetFileAttributesA is asked about the root
  // itself, and must not count as hidden. A file ".x" of mode 0444 gets 0x80 | 0x01 | 0x02 = 0x83.
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") {
    attributes |= kHidden;
  }
  return attributes;
}

// A folder of an installation, walked through its handle as any folder,
// whose entries that are links are followed beneath the installation's
// root, as Windows would follow them, never out of it: a file of the
// Startup folder that is a link to this machine's files is not read.
// `relative` is where the walk found the folder, from the root.
class RootedFolder final : public Folder {
 public:
  // Takes over `fd` but borrows `root`. The listing gets a duplicate because NewPosixFolder takes
  // ownership of its descriptor, while fd_ must stay open here for the calls that reach entries by
  // name.
  RootedFolder(int root, std::string relative, ScopedFd fd)
      : root_(root),
        relative_(std::move(relative)),
        fd_(std::move(fd)),
        listing_(
            NewPosixFolder(ScopedFd(fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0)))) {}

  Status List(const std::string& mask,
              std::vector<FolderEntry>* entries) override {
    return listing_->List(mask, entries);
  }

  // `identity` is filled in for a real folder alone, where OpenFolder can later take it as
  // `expected`; for a file or a link it keeps what the caller had in it.
  uint32_t Attributes(const std::string& name, FileIdentity* identity,
                      Status* failure) override {
    Status ignored;
    if (failure == nullptr) failure = &ignored;
    struct stat st;
    bool link = false;
    *failure = StatEntry(name, &st, &link);
    if (!failure->ok()) return kInvalidFileAttributes;
    if (identity != nullptr && S_ISDIR(st.st_mode) && !link) {
      *identity = IdentityFromStat(st);
    }
    return AttributeBits(st, link, name);
  }

  // Enters a subfolder only if it is still the one `expected` was taken from. The comparison is
  // made on the opened descriptor, which the new RootedFolder then keeps, so what was checked is
  // also what gets walked.
  Status OpenFolder(const std::string& name, const FileIdentity& expected,
                    std::unique_ptr<Folder>* folder) override {
    if (!IsEntryName(name)) return Status::Error(err::kBadFileName);
    int raw;
    do {
      raw =
          openat(fd_.get(), name.c_str(),
                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    ScopedFd fd(raw);
    if (fd.get() < 0) {
      // With O_NOFOLLOW and O_DIRECTORY, a link or a plain file in the folder's place fails with
      // one of these two. The entry was swapped after it was identified, which is told apart from
      // an ordinary open error.
      if (errno == ELOOP || errno == ENOTDIR) {
        return Status::Error(err::kFolderChanged);
      }
      return PosixError(errno, std::string());
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return PosixError(errno, std::string());
    // Inode numbers are unique within one file system only, so the device has to match as well.
    if (static_cast<uint64_t>(st.st_dev) != expected.volume ||
        static_cast<uint64_t>(st.st_ino) != expected.index) {
      return Status::Error(err::kFolderChanged);
    }
    *folder = std::make_unique<RootedFolder>(root_, relative_ + "/" + name,
                                             std::move(fd));
    return Status::Ok();
  }

  // For a link this is the length of its target, because StatEntry replaces the link's own stat
  // with the target's.
  Status FileLength(const std::string& name, int64_t* length) override {
    struct stat st;
    bool link = false;
    if (const Status s = StatEntry(name, &st, &link); !s.ok()) return s;
    *length = static_cast<int64_t>(st.st_size);
    return Status::Ok();
  }

  // A link yields its target's identity. RemedyEntry compares through StatEntry too, so an
  // identity taken here still matches there, although it is the link that gets renamed or deleted.
  Status IdentityOf(const std::string& name, FileIdentity* identity) override {
    struct stat st;
    bool link = false;
    if (const Status s = StatEntry(name, &st, &link); !s.ok()) return s;
    *identity = IdentityFromStat(st);
    return Status::Ok();
  }

  // The stat decides the way in: a link is resolved again from the root, anything else is opened
  // directly in the held folder.
  Status OpenReadable(const std::string& name,
                      std::unique_ptr<ReadableFile>* file) override {
    struct stat st;
    bool link = false;
    if (const Status s = StatEntry(name, &st, &link); !s.ok()) return s;
    // Folders, pipes and devices are turned away before any real open, since opening a device can
    // already have an effect.
    if (!S_ISREG(st.st_mode)) return Status::Error(err::kPathFileAccess);
    // O_NONBLOCK keeps the open from waiting for a writer should the entry have become a pipe
    // since the stat; O_NOCTTY keeps a terminal from becoming this process's controlling one.
    constexpr int kRead = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    int raw;
    if (link) {
      raw = OpenBeneathRoot(root_, relative_ + "/" + name, kRead);
    } else {
      // O_NOFOLLOW: an entry made a link since is not followed here.
      do {
        raw = openat(fd_.get(), name.c_str(), kRead | O_NOFOLLOW | O_CLOEXEC);
      } while (raw < 0 && errno == EINTR);
    }
    if (raw < 0) return PosixError(errno, std::string());
    return ReadableFromDescriptor(ScopedFd(raw), name, file);
  }

  // The entry itself is renamed or deleted, a link too, never its target.
  Status RemedyEntry(const std::string& name, const std::string* new_name,
                     const FileIdentity& identified,
                     std::string* renamed_to) override {
    // Both names are checked before anything is touched, so a bad new name leaves the entry as it
    // was.
    if (!IsEntryName(name) ||
        (new_name != nullptr && !IsEntryName(*new_name))) {
      return Status::Error(err::kBadFileName);
    }
    struct stat st;
    bool link = false;
    if (const Status s = StatEntry(name, &st, &link); !s.ok()) return s;
    // What the name leads to must still be what was identified earlier; an entry replaced
    // meanwhile is left alone and reported as changed.
    if (IdentityFromStat(st) != identified) {
      return Status::Error(err::kFileChanged);
    }
    if (new_name != nullptr) {
      // `renamed_to` receives the bare entry name, not a path, and is written after a successful
      // rename only.
      const Status s = RenameInFolder(fd_.get(), name, *new_name);
      if (s.ok() && renamed_to != nullptr) *renamed_to = *new_name;
      return s;
    }
    int r;
    do {
      // With flags 0, unlinkat removes a link itself and refuses a folder.
      r = unlinkat(fd_.get(), name.c_str(), 0);
    } while (r < 0 && errno == EINTR);
    if (r != 0) return PosixError(errno, std::string());
    return Status::Ok();
  }

 private:
  // The stat of what the entry `name` leads to: itself, or for a link its
  // target beneath the root.
  Status StatEntry(const std::string& name, struct stat* st, bool* link) {
    // The calls below would take a name with slashes as a path leading out of this folder, so the
    // name is checked before its first use.
    if (!IsEntryName(name)) return Status::Error(err::kBadFileName);
    // The first look does not follow links, so that `link` can be told; for an entry that is no
    // link this stat is already the answer.
    if (fstatat(fd_.get(), name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? Status::Error(err::kFileNotFound)
                             : PosixError(errno, std::string());
    }
    *link = S_ISLNK(st->st_mode);
    if (!*link) return Status::Ok();
    // The link is resolved by its whole path from the root, not from fd_: a target such as "../x"
    // may leave this folder and still lie beneath the root. O_PATH needs no read permission on the
    // target and does not set off a device or wait on a pipe.
    ScopedFd target(OpenBeneathRoot(root_, relative_ + "/" + name, O_PATH));
    // fstat overwrites the link's own stat. A link whose target is gone ends here as a file not
    // found.
    if (target.get() < 0 || fstat(target.get(), st) != 0) {
      return errno == ENOENT ? Status::Error(err::kFileNotFound)
                             : PosixError(errno, std::string());
    }
    return Status::Ok();
  }

  // Borrowed from the RootedFileSystem, which closes it; closing it here would cut off all its
  // other users.
  const int root_;
  // For the root itself this is ".", so an entry's path becomes "./name"; for a subfolder it grows
  // by "/" and the name at each OpenFolder.
  const std::string relative_;
  // Must stay declared before listing_, whose initializer duplicates this descriptor: members are
  // built in the order of their declaration.
  ScopedFd fd_;
  std::unique_ptr<Folder> listing_;
};

// A listing read whole when the search starts, as the native one.
class NameSearch final : public FileSearch {
 public:
  explicit NameSearch(std::vector<std::string> names)
      : names_(std::move(names)) {}

  bool FindNextFileA(FindData* data) override {
    if (next_ >= names_.size()) return false;
    const std::string& name = names_[next_++];
    // The name lies in a room of kMaxPath characters filled with NULs, as in the Windows
    // structure. A 5-character name replaces 5 NULs, so the length stays the same; a longer name
    // is cut at kMaxPath - 1, which leaves the last NUL in place.
    data->cFileName.assign(kMaxPath, '\0');
    data->cFileName.replace(0, std::min(name.size(), kMaxPath - 1), name, 0,
                            kMaxPath - 1);
    return true;
  }

 private:
  std::vector<std::string> names_;
  // The next name to hand out. FindFirstFileA has already used up number 0 when its caller gets
  // the search.
  size_t next_ = 0;
};

}  // namespace

// The members depend on their order: root_fd_ is opened from the trimmed root_, and root_error_
// reads errno directly after that open. A root that cannot be opened does not stop construction;
// the caller has to look at root_fd().
RootedFileSystem::RootedFileSystem(FileSystem& native, std::string root)
    : EnvBackedFileSystem(native),
      native_(native),
      root_(WithoutTrailingSlashes(std::move(root))),
      root_fd_(open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      root_error_(root_fd_.get() < 0 ? errno : 0) {}

// Null has two meanings, told apart by `failure`: an error when the folder could not be opened or
// listed, and Ok when it was read but nothing matched the mask.
std::unique_ptr<FileSearch> RootedFileSystem::FindFirstFileA(
    const std::string& pattern, FindData* data, Status* failure) {
  Status ignored;
  if (failure == nullptr) failure = &ignored;
  const size_t slash = pattern.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : pattern.substr(0, slash);
  const std::string mask =
      slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  ScopedFd fd(-1);
  *failure = OpenUnder(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK, &fd, true);
  if (!failure->ok()) return nullptr;
  std::vector<FolderEntry> entries;
  *failure = NewPosixFolder(std::move(fd))->List(mask, &entries);
  if (!failure->ok()) return nullptr;
  std::vector<std::string> names;
  // A Windows search finds these two names as well when the mask takes them, so they are matched
  // like the others and sorted in with them.
  for (const char* dots : {".", ".."}) {
    if (MatchesMask(dots, mask)) names.emplace_back(dots);
  }
  for (FolderEntry& entry : entries) {
    if (entry.matches) names.push_back(std::move(entry.name));
  }
  if (names.empty()) return nullptr;
  std::sort(names.begin(), names.end(), ListingOrder);
  auto search = std::make_unique<NameSearch>(std::move(names));
  // This cannot fail, as `names` was not empty. It puts the first name into `data`, so the
  // caller's own FindNextFileA goes on with the second.
  search->FindNextFileA(data);
  return search;
}

uint32_t RootedFileSystem::GetFileAttributesA(const std::string& path,
                                              Status* failure) {
  Status ignored;
  if (failure == nullptr) failure = &ignored;
  *failure = Status::Ok();
  // The entry itself tells whether it is a link; its target, found
  // beneath the root, whether it is a folder.
  bool link = false;
  ScopedFd folder(-1);
  std::string leaf;
  // A failure here does not end the call: the root itself has no entry in a folder beneath the
  // root, yet StatUnder can still give its attributes, with `link` left false.
  if (OpenContaining(path, &folder, &leaf).ok()) {
    struct stat own;
    if (fstatat(folder.get(), leaf.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
      *failure = Failure(errno, /*folder=*/false);
      return kInvalidFileAttributes;
    }
    link = S_ISLNK(own.st_mode);
  }
  struct stat st;
  // A link whose target is missing passes the look at the entry and fails here, so it has no
  // attributes.
  if (const Status s = StatUnder(path, &st); !s.ok()) {
    *failure = s;
    return kInvalidFileAttributes;
  }
  return AttributeBits(st, link, leaf);
}

Status RootedFileSystem::Rename(const std::string& from,
                                const std::string& to) {
  ScopedFd folder(-1);
  std::string leaf;
  if (const Status s = OpenContaining(from, &folder, &leaf); !s.ok()) {
    return s;
  }
  // Decided from the text of both paths, after the source's folder was found; a missing source
  // folder is therefore reported ahead of a bad target.
  const std::string new_leaf = InSameFolder(from, to);
  if (new_leaf.empty()) {
    // Only renames within a folder are made here; a target folder that is
    // not there is told as natively, not as a bad name.
    ScopedFd target(-1);
    std::string target_leaf;
    if (const Status s = OpenContaining(to, &target, &target_leaf); !s.ok()) {
      return s;
    }
    return Status::Error(err::kBadFileName);
  }
  // Both names are looked up in the folder already held, so neither path is walked again.
  return RenameInFolder(folder.get(), leaf, new_leaf);
}

Status RootedFileSystem::OpenFolder(const std::string& path,
                                    std::unique_ptr<Folder>* folder) {
  ScopedFd fd(-1);
  // Opened for reading rather than with O_PATH, because RootedFolder lists the entries through
  // this descriptor.
  if (const Status s =
          OpenUnder(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK, &fd, true);
      !s.ok()) {
    return s;
  }
  std::string relative;
  // The result needs no check: OpenUnder has just accepted the same path through the same
  // function.
  Relative(path, &relative);
  *folder =
      std::make_unique<RootedFolder>(root_fd_.get(), relative, std::move(fd));
  return Status::Ok();
}

// Deletes when `new_path` is null and otherwise renames within the folder. Going through
// RootedFolder gives a call by path the same identity check that a walked entry gets.
Status RootedFileSystem::RemedyFile(const std::string& path,
                                    const std::string* new_path,
                                    const FileIdentity& identified,
                                    std::string* renamed_to) {
  ScopedFd folder(-1);
  std::string leaf;
  std::string parent;
  if (const Status s = OpenContaining(path, &folder, &leaf, &parent); !s.ok()) {
    return s;
  }
  // This descriptor comes from an O_PATH open, which is enough to stat, rename or delete an entry
  // but not to read a listing; RemedyEntry is all that is used of `held`.
  RootedFolder held(root_fd_.get(), parent, std::move(folder));
  if (new_path == nullptr) {
    return held.RemedyEntry(leaf, nullptr, identified, nullptr);
  }
  const std::string new_leaf = InSameFolder(path, *new_path);
  if (new_leaf.empty()) return Status::Error(err::kBadFileName);
  const Status s = held.RemedyEntry(leaf, &new_leaf, identified, nullptr);
  // The caller gets back the full path it asked for. RemedyEntry would give the bare name, which
  // is why it was passed a null there.
  if (s.ok() && renamed_to != nullptr) *renamed_to = *new_path;
  return s;
}

// Passed on as it is: the root plays no part in the answer.
Status RootedFileSystem::CurrentFolderOfDrive(const std::string& path,
                                              std::string* folder) {
  return native_.CurrentFolderOfDrive(path, folder);
}

Status RootedFileSystem::ChangeFolder(const std::string& path) {
  ScopedFd fd(-1);
  if (const Status s = OpenUnder(path, O_PATH | O_DIRECTORY, &fd, true);
      !s.ok()) {
    return s;
  }
  // Opening with O_PATH does not show that the folder may be entered, so search permission is
  // asked for here. AT_EACCESS checks with the effective ids, which are the ones chdir would go
  // by.
  if (faccessat(fd.get(), ".", X_OK, AT_EACCESS) != 0) {
    return Failure(errno, /*folder=*/true);
  }
  return Status::Ok();
}

// Worked out natively; the result still has to pass Relative when it comes back to one of the
// calls that open something here.
Status RootedFileSystem::FullPath(const std::string& path, std::string* full) {
  return native_.FullPath(path, full);
}

Status RootedFileSystem::FileLength(const std::string& path, int64_t* length) {
  struct stat st;
  if (const Status s = StatUnder(path, &st); !s.ok()) return s;
  *length = static_cast<int64_t>(st.st_size);
  return Status::Ok();
}

Status RootedFileSystem::ModifiedTime(const std::string& path,
                                      LocalTime* time) {
  struct stat st;
  if (const Status s = StatUnder(path, &st); !s.ok()) return s;
  struct tm tm;
  // Whole seconds, turned into local time in the time zone of the running system.
  const time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  *time = LocalTime{};
  // struct tm counts years from 1900 and months from 0: tm_year 99 with tm_mon 11 is December
  // 1999.
  time->year = tm.tm_year + 1900;
  time->month = tm.tm_mon + 1;
  time->day = tm.tm_mday;
  time->hour = tm.tm_hour;
  time->minute = tm.tm_min;
  time->second = tm.tm_sec;
  return Status::Ok();
}

// This call and the four after it refuse whatever path they get without looking at it, so a
// missing file and an existing one give the same answer.
Status RootedFileSystem::SetModifiedTime(const std::string& /*path*/,
                                         const LocalTime& /*time*/) {
  return Status::Error(err::kPathFileAccess);
}

Status RootedFileSystem::CreateWritable(
    const std::string& /*path*/, std::unique_ptr<WritableFile>* /*file*/) {
  return Status::Error(err::kPathFileAccess);
}

Status RootedFileSystem::CreateNewWritable(
    const std::string& /*path*/, std::unique_ptr<WritableFile>* /*file*/) {
  return Status::Error(err::kPathFileAccess);
}

Status RootedFileSystem::LockFolderOf(const std::string& /*path*/,
                                      std::unique_ptr<FolderLock>* /*lock*/) {
  return Status::Error(err::kPathFileAccess);
}

Status RootedFileSystem::RenameReplacing(const std::string& /*from*/,
                                         const std::string& /*to*/) {
  return Status::Error(err::kPathFileAccess);
}

// Follows links to the target, as the comparison in RemedyFile does, so an identity taken here can
// be handed to that call.
Status RootedFileSystem::IdentityOf(const std::string& path,
                                    FileIdentity* identity) {
  struct stat st;
  if (const Status s = StatUnder(path, &st); !s.ok()) return s;
  *identity = IdentityFromStat(st);
  return Status::Ok();
}

Status RootedFileSystem::OpenReadable(const std::string& path,
                                      std::unique_ptr<ReadableFile>* file) {
  struct stat st;
  if (const Status s = StatUnder(path, &st); !s.ok()) return s;
  // Judged from a stat made through O_PATH, before the path is opened for reading.
  if (!S_ISREG(st.st_mode)) return Status::Error(err::kPathFileAccess);
  ScopedFd fd(-1);
  if (const Status s =
          OpenUnder(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, &fd, false);
      !s.ok()) {
    return s;
  }
  return ReadableFromDescriptor(std::move(fd), path, file);
}

// Compares no identity, unlike RemedyFile: whatever entry bears the name now is removed. A link
// goes itself, and a folder is refused by unlinkat.
Status RootedFileSystem::RemoveFile(const std::string& path) {
  ScopedFd folder(-1);
  std::string leaf;
  if (const Status s = OpenContaining(path, &folder, &leaf); !s.ok()) {
    return s;
  }
  int r;
  do {
    r = unlinkat(folder.get(), leaf.c_str(), 0);
  } while (r < 0 && errno == EINTR);
  if (r != 0) return Failure(errno, /*folder=*/false);
  return Status::Ok();
}

// "/mnt/win//" becomes "/mnt/win", while "/" stays, as the last character is not taken away.
// Relative counts on this form.
std::string RootedFileSystem::WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Looks at text alone: ".." and links in the rest of the path are left for OpenBeneathRoot to
// resolve.
bool RootedFileSystem::Relative(const std::string& path,
                                std::string* relative) const {
  // "/" is its own separator, so the test below for a slash after the root's text would not fit
  // it.
  if (root_ == "/") {
    if (path.empty() || path[0] != '/') return false;
    *relative = path.substr(1);
  } else {
    if (path.compare(0, root_.size(), root_) != 0) return false;
    // The root's text must end at a part of the path: with the root "/mnt/win", "/mnt/win/a" gives
    // "a" and "/mnt/windows/a" is refused.
    if (path.size() > root_.size() && path[root_.size()] != '/') {
      return false;
    }
    *relative = path.substr(std::min(path.size(), root_.size() + 1));
  }
  // The root itself leaves nothing: for "/mnt/win" the cut is at min(8, 9) = 8, the end of the
  // text. "." still names a folder to open.
  if (relative->empty()) *relative = ".";
  return true;
}

Status RootedFileSystem::Failure(int error, bool folder) {
  if (error == ENOENT) {
    return Status::Error(folder ? err::kPathNotFound : err::kFileNotFound);
  }
  return PosixError(error, std::string());
}

// `folder` chooses how ENOENT is told and does not restrict the open; a caller that wants a folder
// must also pass O_DIRECTORY in `flags`. On failure `fd` holds no open file.
Status RootedFileSystem::OpenUnder(const std::string& path, int flags,
                                   ScopedFd* fd, bool folder) {
  std::string relative;
  if (!Relative(path, &relative)) return Status::Error(err::kPathFileAccess);
  *fd = ScopedFd(OpenBeneathRoot(root_fd_.get(), relative, flags));
  if (fd->get() < 0) return Failure(errno, folder);
  return Status::Ok();
}

// O_PATH makes this work for files the process may not read, and keeps a pipe or device from being
// really opened.
Status RootedFileSystem::StatUnder(const std::string& path, struct stat* st) {
  ScopedFd fd(-1);
  if (const Status s = OpenUnder(path, O_PATH, &fd, false); !s.ok()) {
    return s;
  }
  if (fstat(fd.get(), st) != 0) return Failure(errno, false);
  return Status::Ok();
}

Status RootedFileSystem::OpenContaining(const std::string& path,
                                        ScopedFd* folder, std::string* leaf,
                                        std::string* parent_shown) {
  std::string relative;
  if (!Relative(path, &relative)) return Status::Error(err::kPathFileAccess);
  while (relative.size() > 1 && relative.back() == '/') relative.pop_back();
  // "Windows/Temp/a.exe" gives the leaf "a.exe" and the parent "Windows/Temp"; "boot.ini" has no
  // slash and gets the parent ".".
  const size_t slash = relative.find_last_of('/');
  *leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
  // These name a folder from within and not an entry that could be renamed or deleted. `leaf` is
  // already set by now, and GetFileAttributesA goes on to use it for the root.
  if (leaf->empty() || *leaf == "." || *leaf == "..") {
    return Status::Error(err::kBadFileName);
  }
  const std::string parent =
      slash == std::string::npos ? "." : relative.substr(0, slash);
  if (parent_shown != nullptr) *parent_shown = parent;
  *folder =
      ScopedFd(OpenBeneathRoot(root_fd_.get(), parent, O_PATH | O_DIRECTORY));
  if (folder->get() < 0) return Failure(errno, /*folder=*/true);
  return Status::Ok();
}

// Compares text, not folders: the last slash must be at the same place with the same text before
// it. From "/mnt/win/a.exe", "/mnt/win/b.vir" gives "b.vir", while "/mnt/win/./b.vir" gives an
// empty name although it is the same folder.
std::string RootedFileSystem::InSameFolder(const std::string& from,
                                           const std::string& to) {
  const size_t slash = from.find_last_of('/');
  const size_t to_slash = to.find_last_of('/');
  if (slash == std::string::npos || to_slash != slash ||
      from.compare(0, slash, to, 0, slash) != 0) {
    return {};
  }
  const std::string name = to.substr(slash + 1);
  return name == "." || name == ".." ? std::string() : name;
}

}  // namespace quil
