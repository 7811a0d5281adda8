#include "targets/hive_store_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/posix_file.h"
#include "targets/beneath_root_posix.h"
#include "targets/path_helpers.h"
#include "targets/posix_folder.h"
#include "targets/registry_access.h"

namespace quil {

namespace {

// hivex reads the whole hive into memory; real SOFTWARE hives stay far
// below this, a larger file is no hive worth the memory.
constexpr int64_t kLargestHive = int64_t{1} << 30;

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

}  // namespace

uint32_t TypeCode(const hive_type& t) {
  static_assert(sizeof(hive_type) == sizeof(uint32_t));
  uint32_t code;
  std::memcpy(&code, &t, sizeof code);
  return code;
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

hive_node_h FindNode(hive_h* h, hive_node_h node,
                     const std::vector<std::string>& parts, size_t first) {
  if (h == nullptr) return 0;
  for (size_t i = first; i < parts.size() && node != 0; ++i) {
    node = hivex_node_get_child(h, node, parts[i].c_str());
  }
  return node;
}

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

std::unique_ptr<Hive> Hive::Open(Env& clock, int root,
                                 const std::string& relative,
                                 const std::string& shown, std::string* why) {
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

Hive::Hive(Env& clock, std::string path, std::string leaf, ScopedFd folder,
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

bool Hive::Load(std::string* why) {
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

void Hive::Reload(std::string* why) {
  h_.reset();
  std::string reason;
  if (!Load(&reason)) {
    *why += "; the hive " + reason + " again and is read no further";
  }
}

bool Hive::Unchanged(std::string* why) {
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
bool Hive::Writable(std::string* why) {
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
bool Hive::BackUp(std::string* told, std::string* why) {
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
  *why = "no backup could be made (" +
         (done ? std::string("too many backups of this time") : Reason(error)) +
         ")";
  return false;
}

// The new hive goes to a temporary file of the same folder, reaches the
// disk and only then takes the old one's name: a crash or a full disk
// leaves the old hive or the new one, never half of one, and a failure
// leaves no temporary file behind.
bool Hive::Commit(std::string* why) {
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

bool Hive::SetValue(hive_node_h node, const std::string& name, uint32_t type,
                    const std::string& data, std::string* told,
                    std::string* why) {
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

}  // namespace quil
