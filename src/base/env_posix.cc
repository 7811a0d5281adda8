#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/env.h"
#include "base/os_error.h"
#include "base/posix_file.h"
#include "base/scoped_fd_posix.h"

namespace quil {

namespace {

LocalTime FromTimeT(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  LocalTime r;
  r.year = tm.tm_year + 1900;
  r.month = tm.tm_mon + 1;
  r.day = tm.tm_mday;
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  r.second = tm.tm_sec;
  return r;
}

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, std::string path, const struct stat& opened)
      : fd_(fd), path_(std::move(path)), opened_(opened) {}

  Status Read(void* buf, size_t n, size_t* got) override {
    *got = 0;
    ssize_t r;
    do {
      r = ::read(fd_.get(), buf, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return PosixError(errno, path_);
    *got = static_cast<size_t>(r);
    return Status::Ok();
  }

  Status Seek(int64_t offset) override {
    if (offset < 0) return Status::Error(err::kBadRecordLength);
    if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
      return PosixError(errno, path_);
    }
    return Status::Ok();
  }

  Status Length(int64_t* length) override {
    *length = static_cast<int64_t>(opened_.st_size);
    return Status::Ok();
  }

  Status Identity(FileIdentity* identity) override {
    *identity = IdentityFromStat(opened_);
    return Status::Ok();
  }

 private:
  ScopedFd fd_;
  std::string path_;
  const struct stat opened_;  // taken on the open file, when it was opened
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string path)
      : fd_(fd), path_(std::move(path)) {}

  Status Append(std::string_view data) override {
    if (fd_.get() < 0) return Status::Error(err::kBadFileNameOrNumber);
    while (!data.empty()) {
      const ssize_t r = ::write(fd_.get(), data.data(), data.size());
      if (r < 0) {
        if (errno == EINTR) continue;
        return PosixError(errno, path_);
      }
      data.remove_prefix(static_cast<size_t>(r));
    }
    return Status::Ok();
  }

  // Writes go straight to the kernel, so there is nothing to hand over.
  Status Flush() override {
    if (fd_.get() < 0) return Status::Error(err::kBadFileNameOrNumber);
    return Status::Ok();
  }

  Status Sync() override {
    if (fd_.get() < 0) return Status::Error(err::kBadFileNameOrNumber);
    if (::fdatasync(fd_.get()) != 0) return PosixError(errno, path_);
    return Status::Ok();
  }

  Status Close() override {
    if (fd_.get() < 0) return Status::Error(err::kBadFileNameOrNumber);
    if (fd_.Reset() != 0) return PosixError(errno, path_);
    return Status::Ok();
  }

 private:
  ScopedFd fd_;
  std::string path_;
};

}  // namespace

FileIdentity IdentityFromStat(const struct stat& st) {
  FileIdentity id;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<int64_t>(st.st_size);
  id.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                static_cast<int64_t>(st.st_mtim.tv_nsec);
  return id;
}

// A pipe without a writer would block a plain open, and opening a device
// can have effects of its own: the type is checked before the open, and
// again on the open file in case the name was swapped meanwhile.
Status OpenReadableAt(int folder, const std::string& name,
                      const std::string& shown,
                      std::unique_ptr<ReadableFile>* file, NameLook look) {
  if (look == NameLook::kUnseen) {
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, 0) != 0) {
      return PosixError(errno, shown);
    }
    if (!S_ISREG(st.st_mode)) return Status::Error(err::kPathFileAccess);
  }
  int raw;
  do {
    raw = ::openat(folder, name.c_str(),
                   O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return PosixError(errno, shown);
  return ReadableFromDescriptor(ScopedFd(raw), shown, file);
}

Status ReadableFromDescriptor(ScopedFd fd, const std::string& shown,
                              std::unique_ptr<ReadableFile>* file) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return PosixError(errno, shown);
  if (!S_ISREG(st.st_mode)) return Status::Error(err::kPathFileAccess);
  // O_NONBLOCK was the only status flag: clearing them all clears it
  // without asking for them first.
  if (::fcntl(fd.get(), F_SETFL, 0) != 0) return PosixError(errno, shown);
  *file = std::make_unique<PosixReadableFile>(fd.Release(), shown, st);
  return Status::Ok();
}

namespace {

class PosixFolderLock final : public FolderLock {
 public:
  explicit PosixFolderLock(int fd) : fd_(fd) {}

 private:
  ScopedFd fd_;  // closing it releases the lock
};

class PosixEnv final : public Env {
 public:
  Status FileLength(const std::string& path, int64_t* length) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return PosixError(errno, path);
    *length = static_cast<int64_t>(st.st_size);
    return Status::Ok();
  }

  Status ModifiedTime(const std::string& path, LocalTime* time) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return PosixError(errno, path);
    *time = FromTimeT(st.st_mtime);
    return Status::Ok();
  }

  Status SetModifiedTime(const std::string& path,
                         const LocalTime& time) override {
    struct tm tm = {};
    tm.tm_year = time.year - 1900;
    tm.tm_mon = time.month - 1;
    tm.tm_mday = time.day;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    tm.tm_isdst = -1;
    const time_t t = ::mktime(&tm);
    // -1 is also the second before 1970 in UTC: only a time that does not
    // come back as asked for is a failure.
    if (t == static_cast<time_t>(-1) && !(FromTimeT(t) == time)) {
      return Status::Error(err::kInvalidCall);
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
      return PosixError(errno, path);
    }
    return Status::Ok();
  }

  Status IdentityOf(const std::string& path, FileIdentity* identity) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return PosixError(errno, path);
    *identity = IdentityFromStat(st);
    return Status::Ok();
  }

  Status OpenReadable(const std::string& path,
                      std::unique_ptr<ReadableFile>* file) override {
    return OpenReadableAt(AT_FDCWD, path, path, file);
  }

  // Log files are often written into the folder being scanned, by an
  // administrator: a link planted under the name, symbolic or hard, must
  // not lead the write to another file, and a pipe or device there must
  // not block or be written to. The file is emptied only once the open
  // file has shown to be a plain file of its own.
  Status CreateWritable(const std::string& path,
                        std::unique_ptr<WritableFile>* file) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return Status::Error(err::kPathFileAccess);
    }
    int raw;
    do {
      raw = ::open(
          path.c_str(),
          O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
          0644);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return PosixError(errno, path);
    ScopedFd fd(raw);
    if (::fstat(fd.get(), &st) != 0) return PosixError(errno, path);
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
      return Status::Error(err::kPathFileAccess);
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      return PosixError(errno, path);
    }
    int r;
    do {
      r = ::ftruncate(fd.get(), 0);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return PosixError(errno, path);
    *file = std::make_unique<PosixWritableFile>(fd.Release(), path);
    return Status::Ok();
  }

  Status CreateNewWritable(const std::string& path,
                           std::unique_ptr<WritableFile>* file) override {
    int raw;
    do {
      raw = ::open(
          path.c_str(),
          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
          0644);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return PosixError(errno, path);
    *file = std::make_unique<PosixWritableFile>(raw, path);
    return Status::Ok();
  }

  // flock on the folder itself: no lock file to leave behind, and the
  // kernel drops the lock with the process.
  Status LockFolderOf(const std::string& path,
                      std::unique_ptr<FolderLock>* lock) override {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                            : path.substr(0, slash);
    int raw;
    do {
      raw = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return PosixError(errno, folder + "/");
    ScopedFd fd(raw);
    int r;
    do {
      r = ::flock(fd.get(), LOCK_EX);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return PosixError(errno, folder + "/");
    *lock = std::make_unique<PosixFolderLock>(fd.Release());
    return Status::Ok();
  }

  Status RenameReplacing(const std::string& from,
                         const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return PosixError(errno, from);
    }
    return Status::Ok();
  }

  Status RemoveFile(const std::string& path) override {
    int r;
    do {
      r = ::unlink(path.c_str());
    } while (r < 0 && errno == EINTR);
    // A folder fails with EISDIR and stays.
    if (r != 0) return PosixError(errno, path);
    return Status::Ok();
  }

  LocalTime Now() override { return FromTimeT(::time(nullptr)); }

  std::optional<std::string> EnvironmentVariable(
      const std::string& name) override {
    const char* v = ::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  }

  std::string ProgramFile() override {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    return std::string(buf, static_cast<size_t>(n));
  }

  char PathSeparator() const override { return '/'; }
};

}  // namespace

// The one place where errno becomes a run-time error number. `path` lets
// ENOENT tell a missing file from a missing folder on the way to it.
int16_t OsErrorNumber(unsigned long code, const std::string& path) {
  const int error = static_cast<int>(code);
  switch (error) {
    case ENOENT: {
      const size_t slash = path.find_last_of('/');
      if (slash == std::string::npos || slash == 0) return err::kFileNotFound;
      struct stat st;
      const std::string parent = path.substr(0, slash);
      if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return err::kFileNotFound;
      }
      return err::kPathNotFound;
    }
    case ENOTDIR:
    case ELOOP:
      return err::kPathNotFound;
    case EACCES:
    case EPERM:
      return err::kAccessDenied;
    case EEXIST:
    case ENOTEMPTY:
      return err::kFileAlreadyExists;
    case EIO:
      return err::kIoError;
    case EMFILE:
    case ENFILE:
      return err::kTooManyFiles;
    case ENAMETOOLONG:
    case EINVAL:
      return err::kBadFileName;
    case ENXIO:
    case ENODEV:
      return err::kDeviceUnavailable;
    case ENOSPC:
      return err::kDiskFull;
    case EOVERFLOW:
      return err::kOverflow;
    default:
      return err::kPathFileAccess;
  }
}

std::unique_ptr<Env> NewNativeEnv() { return std::make_unique<PosixEnv>(); }

}  // namespace quil
