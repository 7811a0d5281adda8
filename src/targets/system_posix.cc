#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/os_error.h"
#include "base/posix_file.h"
#include "base/run_time_error.h"
#include "base/scoped_fd_posix.h"
#include "base/text.h"
#include "targets/listing_rules.h"
#include "targets/posix_folder.h"
#include "targets/system.h"

namespace quil {

namespace {

// Snapshot flags of the toolhelp calls we honour.
constexpr uint32_t kSnapProcess = 0x2;
constexpr uint32_t kSnapModule = 0x8;

// WaitForSingleObject's INFINITE.
constexpr uint32_t kInfinite = 0xFFFFFFFF;

// The one module handle a process handle hands out: its program file.
constexpr uintptr_t kMainModule = 1;

// How often a process without a pidfd is looked at while waiting for it.
constexpr std::chrono::milliseconds kPollInterval(5);

// Owns an open directory stream.
class ScopedDir {
 public:
  explicit ScopedDir(DIR* dir) : dir_(dir) {}
  ScopedDir(ScopedDir&& other) noexcept
      : dir_(std::exchange(other.dir_, nullptr)) {}
  ScopedDir& operator=(ScopedDir&& other) noexcept {
    if (this != &other) {
      Reset();
      dir_ = std::exchange(other.dir_, nullptr);
    }
    return *this;
  }
  ~ScopedDir() { Reset(); }

  DIR* get() const { return dir_; }
  void Reset() {
    if (dir_ != nullptr) ::closedir(dir_);
    dir_ = nullptr;
  }

 private:
  DIR* dir_;
};

// A record's 260-character buffer holding `text`, cut so that one NUL
// always remains at its end.
std::string FixedBuffer(std::string_view text) {
  std::string buffer(kMaxPath, '\0');
  const size_t n = std::min(text.size(), kMaxPath - 1);
  buffer.replace(0, n, text.substr(0, n));
  return buffer;
}

// The target of the symbolic link `path` (the /proc links among them).
bool ReadLink(const std::string& path, std::string* target) {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      *target = std::move(buffer);
      return true;
    }
    // readlink cuts silently; a full buffer may be a cut one.
    if (buffer.size() >= (size_t{1} << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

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

// The kernel marks the files of mappings and of /proc/PID/exe that were
// deleted after they were opened.
std::string WithoutDeletedMarker(std::string path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() &&
      std::string_view(path).substr(path.size() - kDeleted.size()) ==
          kDeleted) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

// Whether the program file behind `link` (a /proc/PID/exe) was deleted,
// which the kernel shows by adding " (deleted)" to its name `target`. A
// file that bears such a name itself is no deleted one: the name then
// leads to the very file the process runs.
bool ProgramFileDeleted(const std::string& link, const std::string& target) {
  if (WithoutDeletedMarker(target).size() == target.size()) return false;
  struct stat named;
  if (::stat(target.c_str(), &named) != 0) return true;
  struct stat running;
  if (::stat(link.c_str(), &running) != 0) return false;
  return named.st_dev != running.st_dev || named.st_ino != running.st_ino;
}

// Reads a whole file whose size stat cannot tell (the /proc files).
bool ReadProcFile(const std::string& path, std::string* contents) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ScopedFd file(fd);
  std::string result;
  char chunk[4096];
  for (;;) {
    const ssize_t r = ::read(file.get(), chunk, sizeof chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    result.append(chunk, static_cast<size_t>(r));
  }
  *contents = std::move(result);
  return true;
}

// The process ids /proc lists, ascending; nullopt when /proc cannot be
// read.
std::optional<std::vector<uint32_t>> ListProcessIds() {
  ScopedDir proc(::opendir("/proc"));
  if (proc.get() == nullptr) return std::nullopt;
  std::vector<uint32_t> pids;
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string_view name(entry->d_name);
    uint32_t pid = 0;
    const auto [end, ec] =
        std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec == std::errc() && end == name.data() + name.size()) {
      pids.push_back(pid);
    }
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

// The files mapped into this process, the program file first.
std::vector<ModuleEntry> ListOwnModules() {
  std::vector<ModuleEntry> modules;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string path) {
    if (path.empty() || path[0] != '/') return;
    if (!seen.insert(path).second) return;
    modules.push_back(ModuleEntry{FixedBuffer(path)});
  };
  std::string program;
  if (ReadLink("/proc/self/exe", &program)) {
    add(WithoutDeletedMarker(std::move(program)));
  }
  std::string maps;
  if (!ReadProcFile("/proc/self/maps", &maps)) return modules;
  for (std::string& path : MappedPaths(maps)) {
    add(WithoutDeletedMarker(std::move(path)));
  }
  return modules;
}

// /proc/PID/stat's state field shows a process that ended but was not
// reaped.
bool IsZombie(pid_t pid) {
  std::string stat;
  if (!ReadProcFile("/proc/" + std::to_string(pid) + "/stat", &stat)) {
    return false;
  }
  // The program name before the state is in parentheses and may hold any
  // character, so look after the last ')'.
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
  return stat[paren + 2] == 'Z' || stat[paren + 2] == 'X';
}

int PidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(
      ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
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

// Names the held folder hands to the *at() calls: one entry of it, so that
// nothing reaches past it.
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos;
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
        const bool matches = MatchesMask(name, mask);
        entries->push_back({std::move(name), KindOf(type), matches});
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

  Status OpenReadable(const std::string& name,
                      std::unique_ptr<ReadableFile>* file) override {
    if (!IsEntryName(name)) return Status::Error(err::kBadFileName);
    return OpenReadableAt(fd_.get(), name, name, file);
  }

  Status RemedyEntry(const std::string& name, const std::string* new_name,
                     const FileIdentity& identified) override {
    if (!IsEntryName(name) ||
        (new_name != nullptr && !IsEntryName(*new_name))) {
      return Status::Error(err::kBadFileName);
    }
    struct stat st;
    if (const Status s = Stat(name, &st); !s.ok()) return s;
    if (IdentityFromStat(st) != identified) {
      return Status::Error(err::kFileChanged);
    }
    if (new_name != nullptr) return RenameAt(fd_.get(), name, *new_name);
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

// The lists are copied at creation, as toolhelp does; nothing stays open.
class PosixSnapshot final : public Snapshot {
 public:
  PosixSnapshot(std::vector<ProcessEntry> processes,
                std::vector<ModuleEntry> modules)
      : processes_(std::move(processes)), modules_(std::move(modules)) {}

  bool Process32First(ProcessEntry* entry) override {
    next_process_ = 0;
    return Process32Next(entry);
  }
  bool Process32Next(ProcessEntry* entry) override {
    if (next_process_ >= processes_.size()) return false;
    *entry = processes_[next_process_++];
    return true;
  }
  bool Module32First(ModuleEntry* entry) override {
    next_module_ = 0;
    return Module32Next(entry);
  }
  bool Module32Next(ModuleEntry* entry) override {
    if (next_module_ >= modules_.size()) return false;
    *entry = modules_[next_module_++];
    return true;
  }

 private:
  std::vector<ProcessEntry> processes_;
  std::vector<ModuleEntry> modules_;
  size_t next_process_ = 0;
  size_t next_module_ = 0;
};

// PROCESS_TERMINATE, the access right that asks for a process that we may
// end.
constexpr uint32_t kTerminateRight = 0x1;

// A process held by a pidfd: the kernel tells us when it ends, and a pid
// that went to another process meanwhile is never signalled through it.
// Without one (kernels before 5.3) the process is looked at and waited for
// by its pid, but never ended: a kill by number could reach whoever took
// the pid over.
class PosixProcessHandle final : public ProcessHandle {
 public:
  PosixProcessHandle(pid_t pid, ScopedFd pidfd)
      : pid_(pid), pidfd_(std::move(pidfd)) {}

  bool EnumProcessModules(uintptr_t* module) override {
    std::string path;
    if (!ExePath(&path)) return false;
    *module = kMainModule;
    return true;
  }

  uint32_t GetModuleFileNameExA(uintptr_t module,
                                std::string* buffer) override {
    *buffer = std::string(kMaxPath, '\0');
    // Win32 takes a null module as the program file too.
    if (module != kMainModule && module != 0) return 0;
    std::string path;
    if (!ExePath(&path)) return 0;
    *buffer = FixedBuffer(path);
    return static_cast<uint32_t>(std::min(path.size(), kMaxPath - 1));
  }

  // Linux cannot hand `exit_code` to the process; it ends by SIGKILL.
  bool TerminateProcess(uint32_t /*exit_code*/) override {
    if (ended_ || pidfd_.get() < 0) return false;
    return PidfdSendSignal(pidfd_.get(), SIGKILL) == 0;
  }

  Status ProgramFile(std::string* path, std::string* source,
                     bool* deleted) override {
    if (Exited()) return Status::Error(err::kProcessEnded);
    const std::string link = ExeLink();
    std::string target;
    if (!ReadLink(link, &target)) {
      const int error = errno;
      if (Exited()) return Status::Error(err::kProcessEnded);
      // A kernel thread runs no file.
      if (error == ENOENT) return Status::Error(err::kFileNotFound);
      return PosixError(error, link);
    }
    // While the process has not ended its pid is its own: what the link
    // gave was its program.
    if (Exited()) return Status::Error(err::kProcessEnded);
    *deleted = ProgramFileDeleted(link, target);
    *path = std::move(target);
    *source = link;
    return Status::Ok();
  }

  Status ProgramFileIdentity(FileIdentity* identity) override {
    if (Exited()) return Status::Error(err::kFileNotFound);
    // stat() follows the link to the very file the process runs, whatever
    // its name is now; a zombie has none (ENOENT).
    const std::string link = ExeLink();
    struct stat st;
    if (::stat(link.c_str(), &st) != 0) {
      // Gone, or a kernel thread, which runs no file.
      if (errno == ENOENT) return Status::Error(err::kFileNotFound);
      return PosixError(errno, link);
    }
    // The pid may have gone to another process while we looked.
    if (Exited()) return Status::Error(err::kFileNotFound);
    *identity = IdentityFromStat(st);
    return Status::Ok();
  }

  uint32_t WaitForSingleObject(uint32_t milliseconds) override {
    if (ended_) return kWaitObject0;
    const uint32_t result = pidfd_.get() >= 0 ? WaitForPidfd(milliseconds)
                                              : WaitByPolling(milliseconds);
    if (result == kWaitObject0) ended_ = true;
    return result;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // The time left until `deadline`, in whole milliseconds rounded up, for
  // poll(); -1 for no deadline.
  static int MillisecondsLeft(
      const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
  }

  static std::optional<Clock::time_point> Deadline(uint32_t milliseconds) {
    if (milliseconds == kInfinite) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(milliseconds);
  }

  std::string ExeLink() const {
    return "/proc/" + std::to_string(pid_) + "/exe";
  }

  // Whether the process has ended (a zombie has); once it has, its pid may
  // be anyone's and is never looked at again.
  bool Exited() {
    if (ended_) return true;
    if (pidfd_.get() >= 0) {
      struct pollfd fds = {pidfd_.get(), POLLIN, 0};
      int r;
      do {
        r = ::poll(&fds, 1, 0);
      } while (r < 0 && errno == EINTR);
      // The pidfd becomes readable when the process ends.
      ended_ = r > 0;
    } else {
      ended_ = (::kill(pid_, 0) != 0 && errno == ESRCH) || IsZombie(pid_);
    }
    return ended_;
  }

  // Reaps the process when it is our child that has ended, so that it
  // leaves no zombie; true when it was reaped now.
  bool Reap() {
    pid_t r;
    do {
      r = ::waitpid(pid_, nullptr, WNOHANG);
    } while (r < 0 && errno == EINTR);
    return r == pid_;
  }

  bool ExePath(std::string* path) {
    if (Exited()) return false;
    if (!ReadLink(ExeLink(), path)) return false;
    // The pid may have gone to another process while we read.
    return !Exited();
  }

  uint32_t WaitForPidfd(uint32_t milliseconds) {
    const auto deadline = Deadline(milliseconds);
    for (;;) {
      struct pollfd fds = {pidfd_.get(), POLLIN, 0};
      const int r = ::poll(&fds, 1, MillisecondsLeft(deadline));
      if (r < 0) {
        if (errno == EINTR) continue;
        return kWaitFailed;
      }
      if (r == 0) {
        if (MillisecondsLeft(deadline) > 0) continue;
        return kWaitTimeout;
      }
      if ((fds.revents & POLLNVAL) != 0) return kWaitFailed;
      // The pidfd becomes readable when the process ends, zombie or not.
      // Only we can reap our own zombie, so its pid is still this process.
      Reap();
      return kWaitObject0;
    }
  }

  uint32_t WaitByPolling(uint32_t milliseconds) {
    const auto deadline = Deadline(milliseconds);
    for (;;) {
      if (Reap()) return kWaitObject0;
      if (::kill(pid_, 0) != 0 && errno == ESRCH) return kWaitObject0;
      if (IsZombie(pid_)) return kWaitObject0;
      const int left = MillisecondsLeft(deadline);
      if (left == 0) return kWaitTimeout;
      const auto pause =
          left < 0 ? kPollInterval
                   : std::min<std::chrono::milliseconds>(
                         kPollInterval, std::chrono::milliseconds(left));
      struct timespec ts = {};
      ts.tv_nsec = std::chrono::nanoseconds(pause).count();
      ::nanosleep(&ts, nullptr);
    }
  }

  const pid_t pid_;
  ScopedFd pidfd_;
  // Once seen ended the pid may be reused, so it is never touched again.
  bool ended_ = false;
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

// Why a process could not be opened, from the errno of the pidfd or kill
// call.
Status OpenProcessError(int error) {
  // EINVAL: the id of a thread, not of a process.
  if (error == ESRCH || error == EINVAL) {
    return Status::Error(err::kProcessEnded);
  }
  if (error == EPERM) return Status::Error(err::kAccessDenied);
  return PosixError(error, std::string());
}

class PosixSystem final : public EnvBackedSystem {
 public:
  PosixSystem() : EnvBackedSystem(NewNativeEnv()) {}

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
      return EnvBackedSystem::FileLength(path, length);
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
  // point the scan elsewhere.
  uint32_t GetSystemDirectoryA(std::string* buffer, uint32_t size) override {
    *buffer = std::string(size, '\0');
    std::optional<std::string> folder =
        env().EnvironmentVariable("QUIL_SYSTEM_DIR");
    if (!folder || folder->empty()) folder = "/usr/lib";
    if (folder->size() >= size) return 0;
    buffer->replace(0, folder->size(), *folder);
    return static_cast<uint32_t>(folder->size());
  }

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
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
      if (MatchesMask(entry->d_name, mask)) names.emplace_back(entry->d_name);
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

  std::unique_ptr<Snapshot> CreateToolhelp32Snapshot(
      uint32_t flags, uint32_t /*process_id*/) override {
    std::vector<ProcessEntry> processes;
    if ((flags & kSnapProcess) != 0) {
      const std::optional<std::vector<uint32_t>> pids = ListProcessIds();
      if (!pids) return nullptr;
      for (const uint32_t pid : *pids) {
        // Kernel threads and other users' processes give no path.
        std::string exe;
        ReadLink("/proc/" + std::to_string(pid) + "/exe", &exe);
        processes.push_back(ProcessEntry{pid, FixedBuffer(exe)});
      }
    }
    std::vector<ModuleEntry> modules;
    if ((flags & kSnapModule) != 0) modules = ListOwnModules();
    return std::make_unique<PosixSnapshot>(std::move(processes),
                                           std::move(modules));
  }

  std::unique_ptr<ProcessHandle> OpenProcess(uint32_t access, bool /*inherit*/,
                                             uint32_t process_id,
                                             Status* failure) override {
    Status ignored;
    if (failure == nullptr) failure = &ignored;
    *failure = Status::Ok();
    // Pid 0 and pids that turn negative would make kill() signal process
    // groups, or every process we may signal.
    if (process_id == 0 || process_id > static_cast<uint32_t>(INT_MAX)) {
      *failure = Status::Error(err::kProcessEnded);
      return nullptr;
    }
    const bool terminate = (access & kTerminateRight) != 0;
    const pid_t pid = static_cast<pid_t>(process_id);
    const int fd = PidfdOpen(pid);
    if (fd >= 0) {
      ScopedFd pidfd(fd);
      // Signal 0 only checks: EPERM is a process that is not ours to end.
      if (terminate && PidfdSendSignal(pidfd.get(), 0) != 0) {
        *failure = OpenProcessError(errno);
        return nullptr;
      }
      return std::make_unique<PosixProcessHandle>(pid, std::move(pidfd));
    }
    if (errno != ENOSYS) {
      *failure = OpenProcessError(errno);
      return nullptr;
    }
    if (::kill(pid, 0) != 0 && (terminate || errno == ESRCH)) {
      *failure = OpenProcessError(errno);
      return nullptr;
    }
    return std::make_unique<PosixProcessHandle>(pid, ScopedFd(-1));
  }

  uint32_t GetCurrentProcessId() override {
    return static_cast<uint32_t>(::getpid());
  }

  bool MayRunAsProgram(std::string_view head) override {
    return head.starts_with("\177ELF");
  }

  int32_t RegOpenKeyExA(uint32_t /*root*/, const std::string& /*key*/,
                        uint32_t /*access*/,
                        std::unique_ptr<RegistryKey>* opened) override {
    if (opened != nullptr) opened->reset();
    return kErrorFileNotFound;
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

std::unique_ptr<System> NewNativeSystem() {
  return std::make_unique<PosixSystem>();
}

}  // namespace quil
