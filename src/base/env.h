// The seam between the scanner core and the operating system for files,
// the clock and the process environment.
//
// The core never calls the platform directly: it receives an Env and uses
// only what is declared here, so that the same code runs on Windows, on
// Linux and against test doubles. Implementations never throw and never end
// the program; every failure is a Status carrying one of the run-time error
// numbers of base/run_time_error.h, mapped from errno or GetLastError in one
// function per platform. Paths are single-byte text in the system's code
// page and are passed to the platform unchanged.

#ifndef QUIL_BASE_ENV_H_
#define QUIL_BASE_ENV_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/local_time.h"
#include "base/status.h"

namespace quil {

// What tells one file from another put in its place: the volume and the
// file's number on it (device and inode, or the Windows file ID), its length
// and its last-write time in the system's own units.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  int64_t size = 0;
  int64_t modified = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file open for binary reading. It reads files that other processes hold
// open, also for execution. Owned by whoever opened it; closed on
// destruction.
class ReadableFile {
 public:
  ReadableFile() = default;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  virtual ~ReadableFile() = default;

  // Reads up to `n` bytes from the current offset into `buf` and advances
  // the offset by what was read. `*got` is the count; 0 with an ok status
  // means the end of the file. On failure `*got` is 0.
  virtual Status Read(void* buf, size_t n, size_t* got) = 0;

  // Moves the offset to `offset` bytes from the start (0-based). An offset
  // past the end is allowed; reads there find the end of the file.
  virtual Status Seek(int64_t offset) = 0;

  // The length of the open file in bytes, taken no earlier than its
  // opening (the check made on opening it may serve).
  virtual Status Length(int64_t* length) = 0;

  // The identity of the open file, taken no earlier than its opening (the
  // check made on opening it may serve): callers ask right after opening.
  virtual Status Identity(FileIdentity* identity) = 0;
};

// A file open for binary writing, created empty. Owned by whoever created
// it; closed on destruction (Close() reports failures that destruction
// cannot).
class WritableFile {
 public:
  WritableFile() = default;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  virtual ~WritableFile() = default;

  // Writes all of `data` at the end of what was written so far.
  virtual Status Append(std::string_view data) = 0;
  // Hands what was written to the operating system.
  virtual Status Flush() = 0;
  // Hands what was written to the disk itself, so that it outlives a crash
  // of the machine as well as of the program.
  virtual Status Sync() = 0;
  // Closes the file; later calls fail with err::kBadFileNameOrNumber.
  virtual Status Close() = 0;
};

// A lock held while this object lives (see Env::LockFolderOf).
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  virtual ~FolderLock() = default;
};

class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env() = default;

  // Length in bytes of the file at `path`, taken by path (the file is not
  // opened). A missing file is err::kFileNotFound, a missing folder on the
  // way err::kPathNotFound.
  virtual Status FileLength(const std::string& path, int64_t* length) = 0;

  // Last-modified time of `path` in local time, to the second (fractions
  // are cut off). Local time is by the zone's rules in force at that date,
  // not by today's daylight-saving offset.
  virtual Status ModifiedTime(const std::string& path, LocalTime* time) = 0;

  // Sets the last-modified time of `path` to `time`, read as local time by
  // the same rules. Of a local time that occurs twice when the clocks go
  // back, either instant may be taken. One that the clocks skip is read with
  // the offset in force before the change, so it reads back that much later.
  virtual Status SetModifiedTime(const std::string& path,
                                 const LocalTime& time) = 0;

  // The identity of the file `path` names now, links followed.
  virtual Status IdentityOf(const std::string& path,
                            FileIdentity* identity) = 0;

  // Opens `path` for binary reading at offset 0. Only regular files open:
  // anything else (a folder, a pipe, a device) fails with
  // err::kPathFileAccess, and the open itself never waits for a writer.
  virtual Status OpenReadable(const std::string& path,
                              std::unique_ptr<ReadableFile>* file) = 0;

  // Creates `path` empty for binary writing, replacing the contents of an
  // existing file of that name. A name that is not a plain file of its
  // own (a link, a file with other names, a folder, a pipe, a device)
  // fails with err::kPathFileAccess and is left as it is.
  virtual Status CreateWritable(const std::string& path,
                                std::unique_ptr<WritableFile>* file) = 0;

  // Creates `path` for binary writing; no entry of that name may exist:
  // one that does (a file, a link, a folder) fails with
  // err::kFileAlreadyExists and is left as it is. Of two writers that race
  // for one name, only one wins.
  virtual Status CreateNewWritable(const std::string& path,
                                   std::unique_ptr<WritableFile>* file) = 0;

  // Waits for, then holds while `*lock` lives, the lock of the folder that
  // holds `path` (which need not exist). Writers that replace several files
  // of a folder as one set take it, so that two sets never interleave. The
  // lock goes also when the process dies.
  virtual Status LockFolderOf(const std::string& path,
                              std::unique_ptr<FolderLock>* lock) = 0;

  // Renames the file `from` to `to`, replacing a file that `to` names.
  // Whoever opens `to` meanwhile finds the old file or the new one, never
  // none (rename on POSIX, MoveFileExA with MOVEFILE_REPLACE_EXISTING on
  // Windows). The file keeps its contents and modification time. Both
  // names must lie on one volume; a folder at `to` is not replaced. On
  // failure both files stay as they were.
  virtual Status RenameReplacing(const std::string& from,
                                 const std::string& to) = 0;

  // Deletes the file `path` (never a folder). A missing file is
  // err::kFileNotFound.
  virtual Status RemoveFile(const std::string& path) = 0;

  // The local date and time now, to the second.
  virtual LocalTime Now() = 0;

  // The value of the environment variable `name`; nullopt when it is not
  // set.
  virtual std::optional<std::string> EnvironmentVariable(
      const std::string& name) = 0;

  // Full path of the running program's file; empty when it cannot be found.
  virtual std::string ProgramFile() = 0;

  // The folder separator of this platform's paths: '\\' on Windows, '/'
  // elsewhere.
  virtual char PathSeparator() const = 0;
};

// Passes every Env call to another Env, so that an Env (or a seam built on
// Env, `Base`) that changes a few calls overrides only those.
template <typename Base = Env>
class EnvForwarder : public Base {
 public:
  // `target` must outlive this object.
  explicit EnvForwarder(Env& target) : target_(target) {}

  Status FileLength(const std::string& path, int64_t* length) override {
    return target_.FileLength(path, length);
  }
  Status ModifiedTime(const std::string& path, LocalTime* time) override {
    return target_.ModifiedTime(path, time);
  }
  Status SetModifiedTime(const std::string& path,
                         const LocalTime& time) override {
    return target_.SetModifiedTime(path, time);
  }
  Status IdentityOf(const std::string& path, FileIdentity* identity) override {
    return target_.IdentityOf(path, identity);
  }
  Status OpenReadable(const std::string& path,
                      std::unique_ptr<ReadableFile>* file) override {
    return target_.OpenReadable(path, file);
  }
  Status CreateWritable(const std::string& path,
                        std::unique_ptr<WritableFile>* file) override {
    return target_.CreateWritable(path, file);
  }
  Status CreateNewWritable(const std::string& path,
                           std::unique_ptr<WritableFile>* file) override {
    return target_.CreateNewWritable(path, file);
  }
  Status LockFolderOf(const std::string& path,
                      std::unique_ptr<FolderLock>* lock) override {
    return target_.LockFolderOf(path, lock);
  }
  Status RenameReplacing(const std::string& from,
                         const std::string& to) override {
    return target_.RenameReplacing(from, to);
  }
  Status RemoveFile(const std::string& path) override {
    return target_.RemoveFile(path);
  }
  LocalTime Now() override { return target_.Now(); }
  std::optional<std::string> EnvironmentVariable(
      const std::string& name) override {
    return target_.EnvironmentVariable(name);
  }
  std::string ProgramFile() override { return target_.ProgramFile(); }
  char PathSeparator() const override { return target_.PathSeparator(); }

 protected:
  Env& target() const { return target_; }

 private:
  Env& target_;
};

using EnvWrapper = EnvForwarder<Env>;

// The Env of the platform this program was built for. Only main() and tests
// that work on real files create one.
std::unique_ptr<Env> NewNativeEnv();

// Reads the whole file at `path` into `*contents`.
Status ReadWholeFile(Env& env, const std::string& path, std::string* contents);

// Reads the whole file at `path` into `*contents` unless it is longer than
// `max_length` bytes: such a file fails with err::kOverflow, told by the
// length of the opened file before anything is read, or by the reading
// itself if it grows meanwhile.
Status ReadWholeFile(Env& env, const std::string& path, int64_t max_length,
                     std::string* contents);

// Creates `path` and writes `contents` into it, then closes it.
Status WriteWholeFile(Env& env, const std::string& path,
                      std::string_view contents);

}  // namespace quil

#endif  // QUIL_BASE_ENV_H_
