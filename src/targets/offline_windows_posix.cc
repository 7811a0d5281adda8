#include <errno.h>
#include <fcntl.h>
#include <hivex.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "base/posix_file.h"
#include "base/run_time_error.h"
#include "base/scoped_fd_posix.h"
#include "base/text.h"
#include "targets/beneath_root_posix.h"
#include "targets/listing_rules.h"
#include "targets/offline_windows.h"
#include "targets/path_helpers.h"
#include "targets/posix_folder.h"
#include "targets/startup_areas.h"

namespace quil {

namespace {

constexpr char kSoftwareHive[] = "Windows\\System32\\config\\SOFTWARE";
constexpr char kSystemFolder[] = "Windows\\System32";
constexpr char kUserHive[] = "NTUSER.DAT";
constexpr char kCurrentVersionKey[] = "Microsoft\\Windows NT\\CurrentVersion";
constexpr char kProfileListKey[] =
    "Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr char kUserShellFoldersKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
    "Folders";
// hivex reads the whole hive into memory; real SOFTWARE hives stay far
// below this, a larger file is no hive worth the memory.
constexpr int64_t kLargestHive = int64_t{1} << 30;
constexpr uint32_t kRegExpandSz = 2;
constexpr int32_t kErrorInvalidHandle = 6;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorWriteFault = 29;

struct HiveCloser {
  void operator()(hive_h* h) const { hivex_close(h); }
};
using HivePtr = std::unique_ptr<hive_h, HiveCloser>;

struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};
template <typename T>
using Malloced = std::unique_ptr<T, FreeDeleter>;

// The type hivex wrote: a hive may hold any number there, which the enum
// has no name for, so it is read as the number it is.
uint32_t TypeCode(const hive_type& t) {
  static_assert(sizeof(hive_type) == sizeof(uint32_t));
  uint32_t code;
  std::memcpy(&code, &t, sizeof code);
  return code;
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::vector<std::string> SplitWindowsPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::string Reason(int error) {
  switch (error) {
    case ENOENT:
      return "not found";
    case EACCES:
    case EPERM:
      return "access denied";
    case EROFS:
      return "the file system is mounted read-only";
    case ENOSPC:
      return "the disk is full";
    case ENOMEM:
      return "out of memory";
    case EIO:
      return "I/O error";
    case EFBIG:
      return "file too large";
    case EDQUOT:
      return "the disk quota is used up";
    case ENOTDIR:
    case ELOOP:
      return "path not found";
    default:
      return "not a registry hive, or a damaged one";
  }
}

// UTF-16LE of the UTF-8 text `text`, as the hive stores text.
std::string Utf16(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code = c;
    size_t n = 1;
    if (c >= 0xF0) {
      n = 4;
      code = c & 0x07;
    } else if (c >= 0xE0) {
      n = 3;
      code = c & 0x0F;
    } else if (c >= 0xC0) {
      n = 2;
      code = c & 0x1F;
    }
    if (i + n > text.size()) {
      n = 1;
      code = c;
    } else {
      for (size_t k = 1; k < n; ++k) {
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      }
    }
    i += n;
    const auto put = [&out](uint32_t unit) {
      out.push_back(static_cast<char>(unit & 0xFF));
      out.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    if (code >= 0x10000) {
      code -= 0x10000;
      put(0xD800 | (code >> 10));
      put(0xDC00 | (code & 0x3FF));
    } else {
      put(code);
    }
  }
  return out;
}

std::string StampText(const LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  return text;
}

// Holds back the signals that end the program (a second Ctrl+C among
// them) while a hive is written: what is pending arrives once the write
// is done or undone, never half way.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      sigaddset(&held, signal);
    }
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

// The lock on a hive's folder, held while the hive is checked and
// written, so that two scans of one installation write one after the
// other and the later one sees the earlier one's hive.
class HiveFolderLock {
 public:
  explicit HiveFolderLock(int folder) : folder_(folder) {
    // Another writer holds it for one write at most; a lock never given
    // back is no reason to hang the scan.
    for (int tries = 0; tries < 500; ++tries) {
      if (flock(folder_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      usleep(20000);
    }
  }
  HiveFolderLock(const HiveFolderLock&) = delete;
  HiveFolderLock& operator=(const HiveFolderLock&) = delete;
  ~HiveFolderLock() {
    if (held_) flock(folder_, LOCK_UN);
  }
  bool held() const { return held_; }

 private:
  const int folder_;
  bool held_ = false;
};

// The path by which hivex, which opens files by name, reaches the file
// we opened and checked ourselves.
std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Writes all of `bytes` to `fd`; false with errno set.
bool WriteAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t put = write(fd, bytes.data() + at, bytes.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    at += static_cast<size_t>(put);
  }
  return true;
}

// A new file of `folder` under a name no other file has: `prefix` and a
// number. -1 with errno set when none can be made.
int CreateUnique(int folder, const std::string& prefix, std::string* name) {
  static unsigned counter = 0;
  for (int tries = 0; tries < 100; ++tries) {
    *name = prefix + std::to_string(getpid()) + "-" + std::to_string(++counter);
    const int fd =
        openat(folder, name->c_str(),
               O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// One hive file, read whole into memory (a mapping would fault if the file
// shrank under it), and its safe writing. The file is reached beneath the
// installation's root and only when it is a plain file; the descriptor it
// was read from is kept, so that what was loaded can be loaded again and
// copied as the backup, and the folder is kept open for the lock and for
// every file made beside the hive.
class Hive {
 public:
  // Opens the hive `relative` beneath the folder `root`; `shown` names it
  // in lines. Null, with the reason in `*why`, when it cannot be read.
  static std::unique_ptr<Hive> Open(Env& clock, int root,
                                    const std::string& relative,
                                    const std::string& shown,
                                    std::string* why) {
    const size_t slash = relative.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : relative.substr(0, slash);
    const std::string leaf =
        slash == std::string::npos ? relative : relative.substr(slash + 1);
    // O_NONBLOCK: a pipe in the hive's place must not hold the scan.
    ScopedFd fd(
        OpenBeneathRoot(root, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
      *why = "cannot be read (" + Reason(errno) + ")";
      return nullptr;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
      *why = "cannot be read (" + Reason(errno) + ")";
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
      *why = "cannot be read (not a plain file)";
      return nullptr;
    }
    if (st.st_size > kLargestHive) {
      *why = "cannot be read (larger than any registry hive)";
      return nullptr;
    }
    ScopedFd dir(OpenBeneathRoot(root, folder, O_RDONLY | O_DIRECTORY));
    if (dir.get() < 0) {
      *why = "cannot be read (" + Reason(errno) + ")";
      return nullptr;
    }
    std::unique_ptr<Hive> hive(
        new Hive(clock, shown, leaf, std::move(dir), std::move(fd), st));
    if (!hive->Load(why)) return nullptr;
    return hive;
  }

  const std::string& path() const { return path_; }
  // Null once the hive could not be loaded again after a failed write:
  // nothing of it is read then.
  hive_h* h() const { return h_.get(); }

  // Gives `name` of `node` the type `type` and the data `data` (UTF-16LE
  // for text), on disk too. On failure the hive stays as it was, in memory
  // and on disk, and `*why` says why.
  bool SetValue(hive_node_h node, const std::string& name, uint32_t type,
                const std::string& data, std::string* told, std::string* why) {
    if (h() == nullptr) {
      *why = "the hive could not be read again after a failed write";
      return false;
    }
    const SignalsHeld held;
    const HiveFolderLock lock(folder_.get());
    if (!lock.held()) {
      *why = "another program is writing the hive";
      return false;
    }
    if (!Unchanged(why)) return false;
    if (!Writable(why)) return false;
    if (!BackUp(told, why)) return false;
    std::string key = name;
    std::string value = data;
    hive_set_value v{key.data(), static_cast<hive_type>(type), value.size(),
                     value.data()};
    if (hivex_node_set_value(h(), node, &v, 0) != 0) {
      *why = "the hive cannot be changed (" + Reason(errno) + ")";
      Reload(why);
      return false;
    }
    if (!Commit(why)) {
      Reload(why);
      return false;
    }
    return true;
  }

 private:
  Hive(Env& clock, std::string path, std::string leaf, ScopedFd folder,
       ScopedFd loaded, const struct stat& st)
      : clock_(clock),
        path_(std::move(path)),
        leaf_(std::move(leaf)),
        folder_(std::move(folder)),
        loaded_(std::move(loaded)),
        identity_(IdentityFromStat(st)),
        mode_(st.st_mode & 07777),
        uid_(st.st_uid),
        gid_(st.st_gid) {}

  bool Load(std::string* why) {
    errno = 0;
    hive_h* h =
        hivex_open(DescriptorPath(loaded_.get()).c_str(), HIVEX_OPEN_WRITE);
    if (h == nullptr) {
      *why = "cannot be read (" + Reason(errno) + ")";
      return false;
    }
    h_.reset(h);
    return true;
  }

  // Undoes a change that did not reach the disk by loading the file that
  // was loaded before; should even that fail, the hive is read no further
  // and `*why` says so.
  void Reload(std::string* why) {
    h_.reset();
    std::string reason;
    if (!Load(&reason)) {
      *why += "; the hive " + reason + " again and is read no further";
    }
  }

  // Whether the hive's name still leads to the very file that was loaded,
  // as it was: another program (another scan) may have written it since,
  // and writing what is in memory would undo that.
  bool Unchanged(std::string* why) {
    struct stat st;
    if (fstatat(folder_.get(), leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      *why = "the hive cannot be read (" + Reason(errno) + ")";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      *why = "the hive is not a plain file";
      return false;
    }
    if (IdentityFromStat(st) != identity_) {
      *why = "the hive changed during the scan";
      return false;
    }
    return true;
  }

  // Refuses a hive that Windows may still change: the two sequence numbers
  // of its base block differ while transaction logs wait to be applied
  // (also after hibernation or Fast Startup). hivex does not show them.
  bool Writable(std::string* why) {
    unsigned char base[12] = {};
    if (pread(loaded_.get(), base, sizeof base, 0) !=
        static_cast<ssize_t>(sizeof base)) {
      *why = "the hive cannot be read (" + Reason(errno) + ")";
      return false;
    }
    const auto le32 = [&base](int at) {
      return uint32_t{base[at]} | uint32_t{base[at + 1]} << 8 |
             uint32_t{base[at + 2]} << 16 | uint32_t{base[at + 3]} << 24;
    };
    if (le32(4) != le32(8)) {
      *why =
          "Windows left the hive dirty (changes wait in its transaction "
          "logs: Windows hibernated, shut down with Fast Startup or "
          "crashed); start Windows and shut it down fully first";
      return false;
    }
    struct statvfs vfs;
    if (fstatvfs(folder_.get(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0) {
      *why = "the file system is mounted read-only";
      return false;
    }
    if (faccessat(folder_.get(), ".", W_OK, AT_EACCESS) != 0) {
      *why = "its folder cannot be written (" + Reason(errno) + ")";
      return false;
    }
    return true;
  }

  // Copies the hive as it was loaded beside it, once: written whole under
  // a temporary name first, so that a backup that carries the name is
  // always a whole one.
  bool BackUp(std::string* told, std::string* why) {
    if (backed_up_) return true;
    std::string bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t got = pread(loaded_.get(), buffer, sizeof buffer, at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *why = "no backup could be made (" + Reason(errno) + ")";
        return false;
      }
      if (got == 0) break;
      bytes.append(buffer, static_cast<size_t>(got));
      at += got;
    }
    std::string temp;
    ScopedFd out(CreateUnique(folder_.get(), leaf_ + ".quil-new-", &temp));
    if (out.get() < 0) {
      *why = "no backup could be made (" + Reason(errno) + ")";
      return false;
    }
    int error = 0;
    if (!WriteAll(out.get(), bytes) || fsync(out.get()) != 0) error = errno;
    if (out.Reset() != 0 && error == 0) error = errno;
    bool done = error == 0;
    const std::string base = leaf_ + ".quil-backup-" + StampText(clock_.Now());
    for (int n = 1; done && n < 100; ++n) {
      const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
      const Status s = RenameInFolder(folder_.get(), temp, name);
      if (s.number() == err::kFileAlreadyExists) continue;
      if (!s.ok()) {
        error = EIO;
        done = false;
        break;
      }
      backed_up_ = true;
      *told = path_ + "\tbackup kept as " + FolderOf(path_, '/') + name;
      return true;
    }
    unlinkat(folder_.get(), temp.c_str(), 0);
    *why =
        "no backup could be made (" +
        (done ? std::string("too many backups of this time") : Reason(error)) +
        ")";
    return false;
  }

  // The new hive goes to a temporary file of the same folder, reaches the
  // disk and only then takes the old one's name: a crash or a full disk
  // leaves the old hive or the new one, never half of one, and a failure
  // leaves no temporary file behind.
  bool Commit(std::string* why) {
    std::string temp;
    ScopedFd fd(CreateUnique(folder_.get(), leaf_ + ".quil-new-", &temp));
    if (fd.get() < 0) {
      *why = "no new hive could be written (" + Reason(errno) + ")";
      return false;
    }
    const auto fail = [&](int error) {
      unlinkat(folder_.get(), temp.c_str(), 0);
      *why = "no new hive could be written (" + Reason(error) + ")";
      return false;
    };
    errno = 0;
    if (hivex_commit(h(), DescriptorPath(fd.get()).c_str(), 0) != 0) {
      return fail(errno);
    }
    // Best effort: the mode and owner of the old hive.
    (void)fchmod(fd.get(), mode_);
    (void)fchown(fd.get(), uid_, gid_);
    if (fsync(fd.get()) != 0) return fail(errno);
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return fail(errno);
    if (renameat(folder_.get(), temp.c_str(), folder_.get(), leaf_.c_str()) !=
        0) {
      return fail(errno);
    }
    (void)fsync(folder_.get());
    // What is on disk now is what is in memory.
    loaded_ = std::move(fd);
    identity_ = IdentityFromStat(st);
    return true;
  }

  Env& clock_;
  const std::string path_;
  const std::string leaf_;
  ScopedFd folder_;
  ScopedFd loaded_;
  FileIdentity identity_;
  const mode_t mode_;
  const uid_t uid_;
  const gid_t gid_;
  HivePtr h_;
  bool backed_up_ = false;
};

// The node at the key path `parts` below `node`; 0 when missing. hivex
// compares key names without case, as Windows does.
hive_node_h FindNode(hive_h* h, hive_node_h node,
                     const std::vector<std::string>& parts, size_t first = 0) {
  if (h == nullptr) return 0;
  for (size_t i = first; i < parts.size() && node != 0; ++i) {
    node = hivex_node_get_child(h, node, parts[i].c_str());
  }
  return node;
}

// The text of `name` in `node`: nullopt when missing or no text.
std::optional<std::string> TextValue(hive_h* h, hive_node_h node,
                                     const char* name) {
  if (h == nullptr || node == 0) return std::nullopt;
  const hive_value_h value = hivex_node_get_value(h, node, name);
  if (value == 0) return std::nullopt;
  hive_type type;
  size_t length = 0;
  if (hivex_value_type(h, value, &type, &length) != 0 ||
      (TypeCode(type) != kRegSz && TypeCode(type) != kRegExpandSz)) {
    return std::nullopt;
  }
  Malloced<char> text(hivex_value_string(h, value));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

// GetFileAttributesA's bits for an entry named `name` whose target's stat
// is `st`; `link` when the entry itself is a link.
uint32_t AttributeBits(const struct stat& st, bool link,
                       const std::string& name) {
  constexpr uint32_t kReadOnly = 0x01;
  constexpr uint32_t kHidden = 0x02;
  constexpr uint32_t kNormal = 0x80;
  uint32_t attributes = S_ISDIR(st.st_mode) ? kFileAttributeDirectory : kNormal;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    attributes |= kReadOnly;
  }
  // Windows marks folder links as reparse points; the walk enters none.
  if (link) attributes |= kFileAttributeReparsePoint;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") {
    attributes |= kHidden;
  }
  return attributes;
}

bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos;
}

// A folder of an installation, walked through its handle as any folder,
// whose entries that are links are followed beneath the installation's
// root, as Windows would follow them, never out of it: a file of the
// Startup folder that is a link to this machine's files is not read.
// `relative` is where the walk found the folder, from the root.
class RootedFolder final : public Folder {
 public:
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
      if (errno == ELOOP || errno == ENOTDIR) {
        return Status::Error(err::kFolderChanged);
      }
      return PosixError(errno, std::string());
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return PosixError(errno, std::string());
    if (static_cast<uint64_t>(st.st_dev) != expected.volume ||
        static_cast<uint64_t>(st.st_ino) != expected.index) {
      return Status::Error(err::kFolderChanged);
    }
    *folder = std::make_unique<RootedFolder>(root_, relative_ + "/" + name,
                                             std::move(fd));
    return Status::Ok();
  }

  Status FileLength(const std::string& name, int64_t* length) override {
    struct stat st;
    bool link = false;
    if (const Status s = StatEntry(name, &st, &link); !s.ok()) return s;
    *length = static_cast<int64_t>(st.st_size);
    return Status::Ok();
  }

  Status IdentityOf(const std::string& name, FileIdentity* identity) override {
    struct stat st;
    bool link = false;
    if (const Status s = StatEntry(name, &st, &link); !s.ok()) return s;
    *identity = IdentityFromStat(st);
    return Status::Ok();
  }

  Status OpenReadable(const std::string& name,
                      std::unique_ptr<ReadableFile>* file) override {
    struct stat st;
    bool link = false;
    if (const Status s = StatEntry(name, &st, &link); !s.ok()) return s;
    if (!S_ISREG(st.st_mode)) return Status::Error(err::kPathFileAccess);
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
                     const FileIdentity& identified) override {
    if (!IsEntryName(name) ||
        (new_name != nullptr && !IsEntryName(*new_name))) {
      return Status::Error(err::kBadFileName);
    }
    struct stat st;
    bool link = false;
    if (const Status s = StatEntry(name, &st, &link); !s.ok()) return s;
    if (IdentityFromStat(st) != identified) {
      return Status::Error(err::kFileChanged);
    }
    if (new_name != nullptr) return RenameInFolder(fd_.get(), name, *new_name);
    int r;
    do {
      r = unlinkat(fd_.get(), name.c_str(), 0);
    } while (r < 0 && errno == EINTR);
    if (r != 0) return PosixError(errno, std::string());
    return Status::Ok();
  }

 private:
  // The stat of what the entry `name` leads to: itself, or for a link its
  // target beneath the root.
  Status StatEntry(const std::string& name, struct stat* st, bool* link) {
    if (!IsEntryName(name)) return Status::Error(err::kBadFileName);
    if (fstatat(fd_.get(), name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? Status::Error(err::kFileNotFound)
                             : PosixError(errno, std::string());
    }
    *link = S_ISLNK(st->st_mode);
    if (!*link) return Status::Ok();
    ScopedFd target(OpenBeneathRoot(root_, relative_ + "/" + name, O_PATH));
    if (target.get() < 0 || fstat(target.get(), st) != 0) {
      return errno == ENOENT ? Status::Error(err::kFileNotFound)
                             : PosixError(errno, std::string());
    }
    return Status::Ok();
  }

  const int root_;
  const std::string relative_;
  ScopedFd fd_;
  std::unique_ptr<Folder> listing_;
};

class OfflineWindows;

// A listing read whole when the search starts, as the native one.
class NameSearch final : public FileSearch {
 public:
  explicit NameSearch(std::vector<std::string> names)
      : names_(std::move(names)) {}

  bool FindNextFileA(FindData* data) override {
    if (next_ >= names_.size()) return false;
    const std::string& name = names_[next_++];
    data->cFileName.assign(kMaxPath, '\0');
    data->cFileName.replace(0, std::min(name.size(), kMaxPath - 1), name, 0,
                            kMaxPath - 1);
    return true;
  }

 private:
  std::vector<std::string> names_;
  size_t next_ = 0;
};

// An open key of one of the installation's hives.
class OfflineKey final : public RegistryKey {
 public:
  // `startup_view`: the shell folders key of a profile, whose "Startup"
  // comes from User Shell Folders when Shell Folders lacks it, mapped
  // under the root. `hive` and `owner` outlive the key.
  OfflineKey(OfflineWindows& owner, Hive& hive, std::string shown,
             hive_node_h node, hive_node_h fallback, bool startup_view)
      : owner_(owner),
        hive_(hive),
        shown_(std::move(shown)),
        node_(node),
        fallback_(fallback),
        startup_view_(startup_view) {}

  int32_t RegQueryValueExA(const std::string& name, uint32_t* type,
                           std::string* data, uint32_t* data_length) override;

  int32_t RegEnumValueA(uint32_t index, std::string* name,
                        uint32_t* name_length, uint32_t* type,
                        std::string* data, uint32_t* data_length) override {
    if (closed_) return kErrorInvalidHandle;
    if (hive_.h() == nullptr) return kErrorRegistryCorrupt;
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
    const uint32_t room = *data_length;
    *data_length = static_cast<uint32_t>(bytes.size());
    if (bytes.size() > room) return kErrorMoreData;
    *data = std::string(room, ' ');
    data->replace(0, bytes.size(), bytes);
    return kErrorSuccess;
  }

  OfflineWindows& owner_;
  Hive& hive_;
  const std::string shown_;
  hive_node_h node_;
  hive_node_h fallback_;
  const bool startup_view_;
  bool closed_ = false;
};

class OfflineWindows final : public OfflineSystem,
                             public EnvBackedFileSystem,
                             public RegistryAccess {
 public:
  // Holds the root folder open from now on: every path of the
  // installation is reached beneath it, whatever the root's path leads to
  // later.
  OfflineWindows(const System& native, std::string root, OfflineLog log)
      : EnvBackedFileSystem(native.files),
        native_(native.files),
        processes_(native.processes.GetCurrentProcessId()),
        root_(WithoutTrailingSlashes(std::move(root))),
        log_(std::move(log)),
        root_fd_(open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
        root_error_(root_fd_.get() < 0 ? errno : 0) {}

  bool Open(std::string* why) {
    if (root_fd_.get() < 0) {
      *why = "the folder cannot be opened (" + Reason(root_error_) + ")";
      return false;
    }
    const std::optional<std::string> software = Map(kSoftwareHive);
    std::string reason;
    if (software) software_ = OpenHive(*software, &reason);
    if (!software_) {
      *why = "the SOFTWARE hive " +
             (software ? reason : std::string("cannot be read (not found)"));
      return false;
    }
    const hive_node_h version =
        FindNode(software_->h(), hivex_root(software_->h()),
                 SplitWindowsPath(kCurrentVersionKey));
    if (const auto system_root =
            TextValue(software_->h(), version, "SystemRoot");
        system_root && system_root->size() >= 2 && (*system_root)[1] == ':') {
      system_drive_ = system_root->substr(0, 2);
    }
    FindProfiles();
    return true;
  }

  // Maps the Windows path `path` (variables of the system drive expanded)
  // to the path under the root: nullopt for another drive or a way out.
  std::optional<std::string> Map(std::string path,
                                 const std::string& profile = {}) {
    path = Expand(path, profile);
    if (path.size() >= 2 && path[1] == ':') {
      if (!EqualNoCase(path.substr(0, 2), system_drive_)) return std::nullopt;
      path.erase(0, 2);
    }
    std::string mapped = root_;
    bool looking = true;
    for (const std::string& part : SplitWindowsPath(path)) {
      if (part == ".") continue;
      if (part == "..") return std::nullopt;
      std::string name = part;
      if (looking) {
        if (const auto found = FindNoCase(mapped, part)) {
          name = *found;
        } else {
          looking = false;
        }
      }
      mapped += "/" + name;
    }
    return mapped;
  }

  void Tell(const std::string& line) {
    if (log_) log_(line);
  }

  // OfflineSystem.
  System seams() override { return {*this, processes_, *this}; }
  const std::string& Root() const override { return root_; }
  std::string InstallationRoot() const override { return root_; }
  const std::vector<std::string>& Profiles() const override {
    return profiles_;
  }
  std::string ProfileHive(size_t index) const override {
    return profile_hives_.at(index);
  }
  std::optional<std::string> MapWindowsPath(const std::string& path) override {
    return Map(path);
  }
  Status SelectProfile(size_t index, std::string* why) override {
    user_.reset();
    user_windows_path_.clear();
    std::string reason;
    user_ = OpenHive(profile_hives_.at(index), &reason);
    if (!user_) {
      *why = "the user hive " + reason;
      return Status::Error(err::kPathFileAccess);
    }
    user_windows_path_ = profile_windows_paths_.at(index);
    return Status::Ok();
  }

  // RegistryAccess: the registry from the hives.
  uint32_t GetSystemDirectoryA(std::string* buffer, uint32_t size) override {
    *buffer = std::string(size, '\0');
    const std::optional<std::string> folder = Map(kSystemFolder);
    if (!folder || !DirExists(*this, *folder) || folder->size() >= size) {
      return 0;
    }
    buffer->replace(0, folder->size(), *folder);
    return static_cast<uint32_t>(folder->size());
  }

  int32_t RegOpenKeyExA(uint32_t root, const std::string& key,
                        uint32_t /*access*/,
                        std::unique_ptr<RegistryKey>* opened) override {
    opened->reset();
    const std::vector<std::string> parts = SplitWindowsPath(key);
    if (root == kHkeyLocalMachine) {
      if (parts.empty() || !EqualNoCase(parts[0], "Software")) {
        return kErrorFileNotFound;
      }
      if (software_->h() == nullptr) return kErrorRegistryCorrupt;
      const hive_node_h node = FindNode(
          software_->h(), hivex_root(software_->h()), parts, /*first=*/1);
      if (node == 0) return kErrorFileNotFound;
      *opened = std::make_unique<OfflineKey>(
          *this, *software_, "HKEY_LOCAL_MACHINE\\" + key, node, 0, false);
      return kErrorSuccess;
    }
    if (root != kHkeyCurrentUser || !user_) return kErrorFileNotFound;
    hive_h* h = user_->h();
    if (h == nullptr) return kErrorRegistryCorrupt;
    const hive_node_h node = FindNode(h, hivex_root(h), parts);
    hive_node_h fallback = 0;
    const bool startup_view = EqualNoCase(key, kShellFoldersKey);
    if (startup_view) {
      fallback =
          FindNode(h, hivex_root(h), SplitWindowsPath(kUserShellFoldersKey));
    }
    if (node == 0 && fallback == 0) return kErrorFileNotFound;
    *opened =
        std::make_unique<OfflineKey>(*this, *user_, "HKEY_CURRENT_USER\\" + key,
                                     node, fallback, startup_view);
    return kErrorSuccess;
  }

  const std::string& user_windows_path() const { return user_windows_path_; }

  // FileSystem: the files of the installation, every path reached beneath the
  // root; a path whose text does not lie under the root's is refused,
  // never reached natively.
  std::unique_ptr<FileSearch> FindFirstFileA(const std::string& pattern,
                                             FindData* data,
                                             Status* failure) override {
    Status ignored;
    if (failure == nullptr) failure = &ignored;
    const size_t slash = pattern.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : pattern.substr(0, slash);
    const std::string mask =
        slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    ScopedFd fd(-1);
    *failure =
        OpenUnder(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK, &fd, true);
    if (!failure->ok()) return nullptr;
    std::vector<FolderEntry> entries;
    *failure = NewPosixFolder(std::move(fd))->List(mask, &entries);
    if (!failure->ok()) return nullptr;
    std::vector<std::string> names;
    for (const char* dots : {".", ".."}) {
      if (MatchesMask(dots, mask)) names.emplace_back(dots);
    }
    for (FolderEntry& entry : entries) {
      if (entry.matches) names.push_back(std::move(entry.name));
    }
    if (names.empty()) return nullptr;
    std::sort(names.begin(), names.end(), ListingOrder);
    auto search = std::make_unique<NameSearch>(std::move(names));
    search->FindNextFileA(data);
    return search;
  }

  uint32_t GetFileAttributesA(const std::string& path,
                              Status* failure) override {
    Status ignored;
    if (failure == nullptr) failure = &ignored;
    *failure = Status::Ok();
    // The entry itself tells whether it is a link; its target, found
    // beneath the root, whether it is a folder.
    bool link = false;
    ScopedFd folder(-1);
    std::string leaf;
    if (OpenContaining(path, &folder, &leaf).ok()) {
      struct stat own;
      if (fstatat(folder.get(), leaf.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
        *failure = Failure(errno, /*folder=*/false);
        return kInvalidFileAttributes;
      }
      link = S_ISLNK(own.st_mode);
    }
    struct stat st;
    if (const Status s = StatUnder(path, &st); !s.ok()) {
      *failure = s;
      return kInvalidFileAttributes;
    }
    return AttributeBits(st, link, leaf);
  }

  Status Rename(const std::string& from, const std::string& to) override {
    ScopedFd folder(-1);
    std::string leaf;
    if (const Status s = OpenContaining(from, &folder, &leaf); !s.ok()) {
      return s;
    }
    const std::string new_leaf = InSameFolder(from, to);
    if (new_leaf.empty()) return Status::Error(err::kBadFileName);
    return RenameInFolder(folder.get(), leaf, new_leaf);
  }

  Status OpenFolder(const std::string& path,
                    std::unique_ptr<Folder>* folder) override {
    ScopedFd fd(-1);
    if (const Status s =
            OpenUnder(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK, &fd, true);
        !s.ok()) {
      return s;
    }
    std::string relative;
    Relative(path, &relative);
    *folder =
        std::make_unique<RootedFolder>(root_fd_.get(), relative, std::move(fd));
    return Status::Ok();
  }

  // Acts on the entry in its folder, reached beneath the root: a link is
  // renamed or deleted itself, never its target.
  Status RemedyFile(const std::string& path, const std::string* new_path,
                    const FileIdentity& identified) override {
    ScopedFd folder(-1);
    std::string leaf;
    std::string parent;
    if (const Status s = OpenContaining(path, &folder, &leaf, &parent);
        !s.ok()) {
      return s;
    }
    RootedFolder held(root_fd_.get(), parent, std::move(folder));
    if (new_path == nullptr) return held.RemedyEntry(leaf, nullptr, identified);
    const std::string new_leaf = InSameFolder(path, *new_path);
    if (new_leaf.empty()) return Status::Error(err::kBadFileName);
    return held.RemedyEntry(leaf, &new_leaf, identified);
  }

  Status CurrentFolderOfDrive(const std::string& path,
                              std::string* folder) override {
    return native_.CurrentFolderOfDrive(path, folder);
  }

  // The installation's folders never become this process's current
  // folder: this only tells whether `path` is a folder that can be
  // entered.
  Status ChangeFolder(const std::string& path) override {
    ScopedFd fd(-1);
    if (const Status s = OpenUnder(path, O_PATH | O_DIRECTORY, &fd, true);
        !s.ok()) {
      return s;
    }
    if (faccessat(fd.get(), ".", X_OK, AT_EACCESS) != 0) {
      return Failure(errno, /*folder=*/true);
    }
    return Status::Ok();
  }

  Status FullPath(const std::string& path, std::string* full) override {
    return native_.FullPath(path, full);
  }

  Status FileLength(const std::string& path, int64_t* length) override {
    struct stat st;
    if (const Status s = StatUnder(path, &st); !s.ok()) return s;
    *length = static_cast<int64_t>(st.st_size);
    return Status::Ok();
  }

  Status ModifiedTime(const std::string& path, LocalTime* time) override {
    struct stat st;
    if (const Status s = StatUnder(path, &st); !s.ok()) return s;
    struct tm tm;
    const time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    *time = LocalTime{};
    time->year = tm.tm_year + 1900;
    time->month = tm.tm_mon + 1;
    time->day = tm.tm_mday;
    time->hour = tm.tm_hour;
    time->minute = tm.tm_min;
    time->second = tm.tm_sec;
    return Status::Ok();
  }

  // A rescue scan sets no file's time, creates no file by name and
  // replaces none: the hives are written by their own careful way.
  Status SetModifiedTime(const std::string& /*path*/,
                         const LocalTime& /*time*/) override {
    return Status::Error(err::kPathFileAccess);
  }
  Status CreateWritable(const std::string& /*path*/,
                        std::unique_ptr<WritableFile>* /*file*/) override {
    return Status::Error(err::kPathFileAccess);
  }
  Status CreateNewWritable(const std::string& /*path*/,
                           std::unique_ptr<WritableFile>* /*file*/) override {
    return Status::Error(err::kPathFileAccess);
  }
  Status LockFolderOf(const std::string& /*path*/,
                      std::unique_ptr<FolderLock>* /*lock*/) override {
    return Status::Error(err::kPathFileAccess);
  }
  Status RenameReplacing(const std::string& /*from*/,
                         const std::string& /*to*/) override {
    return Status::Error(err::kPathFileAccess);
  }

  Status IdentityOf(const std::string& path, FileIdentity* identity) override {
    struct stat st;
    if (const Status s = StatUnder(path, &st); !s.ok()) return s;
    *identity = IdentityFromStat(st);
    return Status::Ok();
  }

  // Only a regular file is opened for reading, and the open never waits
  // on a pipe.
  Status OpenReadable(const std::string& path,
                      std::unique_ptr<ReadableFile>* file) override {
    struct stat st;
    if (const Status s = StatUnder(path, &st); !s.ok()) return s;
    if (!S_ISREG(st.st_mode)) return Status::Error(err::kPathFileAccess);
    ScopedFd fd(-1);
    if (const Status s =
            OpenUnder(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, &fd, false);
        !s.ok()) {
      return s;
    }
    return ReadableFromDescriptor(std::move(fd), path, file);
  }

  Status RemoveFile(const std::string& path) override {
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

 private:
  static std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }

  // `path` relative to the root, when its text lies under the root's.
  bool Relative(const std::string& path, std::string* relative) const {
    if (root_ == "/") {
      if (path.empty() || path[0] != '/') return false;
      *relative = path.substr(1);
    } else {
      if (path.compare(0, root_.size(), root_) != 0) return false;
      if (path.size() > root_.size() && path[root_.size()] != '/') {
        return false;
      }
      *relative = path.substr(std::min(path.size(), root_.size() + 1));
    }
    if (relative->empty()) *relative = ".";
    return true;
  }

  // The status of the errno `error` of a path beneath the root; ENOENT of
  // a folder is a path not found, as on Windows. No path is passed on:
  // the error mapping must not look the path up natively.
  static Status Failure(int error, bool folder) {
    if (error == ENOENT) {
      return Status::Error(folder ? err::kPathNotFound : err::kFileNotFound);
    }
    return PosixError(error, std::string());
  }

  // Opens `path` beneath the root with `flags`.
  Status OpenUnder(const std::string& path, int flags, ScopedFd* fd,
                   bool folder) {
    std::string relative;
    if (!Relative(path, &relative)) return Status::Error(err::kPathFileAccess);
    *fd = ScopedFd(OpenBeneathRoot(root_fd_.get(), relative, flags));
    if (fd->get() < 0) return Failure(errno, folder);
    return Status::Ok();
  }

  // The stat of what `path` leads to beneath the root.
  Status StatUnder(const std::string& path, struct stat* st) {
    ScopedFd fd(-1);
    if (const Status s = OpenUnder(path, O_PATH, &fd, false); !s.ok()) {
      return s;
    }
    if (fstat(fd.get(), st) != 0) return Failure(errno, false);
    return Status::Ok();
  }

  // The folder that holds the last part of `path`, opened beneath the
  // root, and that part's name: an entry of it, never "." or "..".
  Status OpenContaining(const std::string& path, ScopedFd* folder,
                        std::string* leaf,
                        std::string* parent_shown = nullptr) {
    std::string relative;
    if (!Relative(path, &relative)) return Status::Error(err::kPathFileAccess);
    while (relative.size() > 1 && relative.back() == '/') relative.pop_back();
    const size_t slash = relative.find_last_of('/');
    *leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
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

  // The name `to` has in the folder of `from`; empty when it names a file
  // of another folder.
  static std::string InSameFolder(const std::string& from,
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

  std::unique_ptr<Hive> OpenHive(const std::string& path, std::string* why) {
    std::string relative;
    if (!Relative(path, &relative)) {
      *why = "cannot be read (outside the installation)";
      return nullptr;
    }
    return Hive::Open(native_, root_fd_.get(), relative, path, why);
  }

  // The entry of `folder` named `name` without case: the exact name when
  // it is there, else the first that differs only by case.
  std::optional<std::string> FindNoCase(const std::string& folder,
                                        const std::string& name) {
    if (name.find_first_of("*?") != std::string::npos) return std::nullopt;
    FindData data;
    std::unique_ptr<FileSearch> search =
        FindFirstFileA(folder + "/" + name, &data, nullptr);
    std::optional<std::string> found;
    for (bool more = search != nullptr; more;
         more = search->FindNextFileA(&data)) {
      std::string entry = TrimNull(data.cFileName);
      if (entry == name) return entry;
      if (!found && EqualNoCase(entry, name)) found = std::move(entry);
    }
    return found;
  }

  // %SystemDrive%, %SystemRoot%, %windir% and %USERPROFILE% (the profile's
  // Windows path) expanded, names without case; others stay.
  std::string Expand(const std::string& text, const std::string& profile) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
      const size_t open = text.find('%', at);
      const size_t close =
          open == std::string::npos ? open : text.find('%', open + 1);
      if (close == std::string::npos) {
        out += text.substr(at);
        break;
      }
      out += text.substr(at, open - at);
      const std::string name = text.substr(open + 1, close - open - 1);
      if (EqualNoCase(name, "SystemDrive")) {
        out += system_drive_;
      } else if (EqualNoCase(name, "SystemRoot") ||
                 EqualNoCase(name, "windir")) {
        out += system_drive_ + "\\Windows";
      } else if (EqualNoCase(name, "USERPROFILE") && !profile.empty()) {
        out += profile;
      } else {
        out += text.substr(open, close - open + 1);
        at = close + 1;
        continue;
      }
      at = close + 1;
    }
    return out;
  }

  // The folder `folder` as a profile when it holds an NTUSER.DAT that was
  // not seen before.
  void AddProfile(const std::string& folder, const std::string& windows_path,
                  std::set<std::pair<uint64_t, uint64_t>>* seen) {
    const std::optional<std::string> hive = FindNoCase(folder, kUserHive);
    if (!hive) return;
    const std::string file = folder + "/" + *hive;
    if (!FileExists(*this, file)) return;
    FileIdentity id;
    if (IdentityOf(file, &id).ok() &&
        !seen->insert({id.volume, id.index}).second) {
      return;
    }
    profiles_.push_back(folder);
    profile_hives_.push_back(file);
    profile_windows_paths_.push_back(windows_path);
  }

  // The profiles of ProfileList; with none of them there, the folders of
  // Users and Documents and Settings that hold a user hive.
  void FindProfiles() {
    std::set<std::pair<uint64_t, uint64_t>> seen;
    hive_h* h = software_->h();
    const hive_node_h list =
        h == nullptr
            ? 0
            : FindNode(h, hivex_root(h), SplitWindowsPath(kProfileListKey));
    if (list != 0) {
      Malloced<hive_node_h> children(hivex_node_children(h, list));
      for (size_t i = 0; children && children.get()[i] != 0; ++i) {
        const auto image = TextValue(h, children.get()[i], "ProfileImagePath");
        if (!image) continue;
        const std::string windows_path = Expand(*image, {});
        if (const auto folder = Map(windows_path)) {
          AddProfile(*folder, windows_path, &seen);
        }
      }
    }
    if (!profiles_.empty()) return;
    for (const char* parent : {"Users", "Documents and Settings"}) {
      const std::optional<std::string> folder = Map(parent);
      if (!folder) continue;
      FindData data;
      std::unique_ptr<FileSearch> search =
          FindFirstFileA(*folder + "/*", &data, nullptr);
      std::vector<std::string> names;
      for (bool more = search != nullptr; more;
           more = search->FindNextFileA(&data)) {
        const std::string name = TrimNull(data.cFileName);
        if (name != "." && name != "..") names.push_back(name);
      }
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        if (DirExists(*this, *folder + "/" + name)) {
          AddProfile(*folder + "/" + name,
                     system_drive_ + "\\" + parent + "\\" + name, &seen);
        }
      }
    }
  }

  FileSystem& native_;
  NoProcesses processes_;
  const std::string root_;
  OfflineLog log_;
  const ScopedFd root_fd_;
  const int root_error_;
  std::string system_drive_ = "C:";
  std::unique_ptr<Hive> software_;
  std::unique_ptr<Hive> user_;
  std::string user_windows_path_;
  std::vector<std::string> profiles_;
  std::vector<std::string> profile_hives_;
  std::vector<std::string> profile_windows_paths_;
};

int32_t OfflineKey::RegQueryValueExA(const std::string& name, uint32_t* type,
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
  if (!path) path = TextValue(h, fallback_, name.c_str());
  if (!path) return kErrorFileNotFound;
  const std::optional<std::string> mapped =
      owner_.Map(*path, owner_.user_windows_path());
  if (!mapped) return kErrorFileNotFound;
  return Fill(kRegSz, *mapped + std::string(1, '\0'), type, data, data_length);
}

int32_t OfflineKey::RegSetValueExA(const std::string& name, uint32_t type,
                                   std::string_view data) {
  if (closed_) return kErrorInvalidHandle;
  if (node_ == 0) return kErrorFileNotFound;
  std::string bytes(data);
  if (type == kRegSz || type == kRegExpandSz) bytes = Utf16(bytes);
  std::string told;
  std::string why;
  const bool done = hive_.SetValue(node_, name, type, bytes, &told, &why);
  if (!told.empty()) owner_.Tell(told);
  const std::string place = shown_ + "\\" + name;
  if (!done) {
    owner_.Tell(place + "\tvalue not blanked: " + why);
    return why.find("access denied") != std::string::npos ? kErrorAccessDenied
                                                          : kErrorWriteFault;
  }
  owner_.Tell(place + "\tvalue blanked in " + hive_.path());
  return kErrorSuccess;
}

// A mount point as mountinfo writes it: blanks, tabs, line ends and
// backslashes as octal escapes.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
        field[i + 1] <= '3') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 +
                                      (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

class NativeFinder final : public InstallationFinder {
 public:
  explicit NativeFinder(const System& native) : native_(native) {}

  std::vector<std::string> Roots() override {
    if (const auto named =
            native_.files.EnvironmentVariable("QUIL_WINDOWS_ROOT");
        named && !named->empty()) {
      return {*named};
    }
    std::vector<std::string> roots;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (const std::string& mount : MountPoints()) {
      OfflineWindows probe(native_, mount, nullptr);
      const std::optional<std::string> hive = probe.Map(kSoftwareHive);
      if (!hive || !FileExists(probe, *hive)) continue;
      FileIdentity id;
      if (native_.files.IdentityOf(mount, &id).ok() &&
          !seen.insert({id.volume, id.index}).second) {
        continue;
      }
      roots.push_back(mount);
    }
    return roots;
  }

  Status Open(const std::string& root, OfflineLog log,
              std::unique_ptr<OfflineSystem>* opened,
              std::string* why) override {
    auto sys = std::make_unique<OfflineWindows>(native_, root, std::move(log));
    if (!sys->Open(why)) return Status::Error(err::kPathFileAccess);
    *opened = std::move(sys);
    return Status::Ok();
  }

 private:
  std::vector<std::string> MountPoints() {
    std::unique_ptr<ReadableFile> file;
    if (!native_.files.OpenReadable("/proc/self/mountinfo", &file).ok())
      return {};
    std::string text;
    char buffer[4096];
    for (;;) {
      size_t got = 0;
      if (!file->Read(buffer, sizeof buffer, &got).ok() || got == 0) break;
      text.append(buffer, got);
    }
    std::vector<std::string> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::vector<std::string> f;
      std::string field;
      while (fields >> field) f.push_back(field);
      // id parent major:minor root mount-point options ... - type source
      size_t dash = 0;
      while (dash < f.size() && f[dash] != "-") ++dash;
      if (f.size() < 5 || dash + 1 >= f.size()) continue;
      if (PseudoFileSystemType(f[dash + 1])) continue;
      mounts.push_back(Unescape(f[4]));
    }
    return mounts;
  }

  System native_;
};

}  // namespace

std::unique_ptr<InstallationFinder> NewNativeInstallationFinder(
    const System& native) {
  return std::make_unique<NativeFinder>(native);
}

}  // namespace quil
