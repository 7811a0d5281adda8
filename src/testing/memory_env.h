// An Env whose files live in memory, so that a fuzz target or a test can
// hand the code under test a file of any contents and any modification
// time without touching the disk, under a fixed clock.

#ifndef QUIL_TESTING_MEMORY_ENV_H_
#define QUIL_TESTING_MEMORY_ENV_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/env.h"

namespace quil::testing {

class MemoryEnv final : public Env {
 public:
  // Creates or replaces the file `path`.
  void PutFile(const std::string& path, std::string_view contents,
               const LocalTime& modified);
  // Makes `path` a folder: files may be put in it, and it opens as no
  // file. A folder also exists while files lie in it, and names without a
  // separator lie in the current one.
  void AddFolder(const std::string& path);
  // Sets the environment variable `name`; unset variables answer nullopt.
  void SetVariable(const std::string& name, const std::string& value);
  // Each Read of a file opened from now on returns at most `n` bytes (0: no
  // limit), as the contract allows: callers must not take a short read for
  // the end of the file.
  void set_read_limit(size_t n) { read_limit_ = n; }
  // Call number `n` (from 1; 0: none) of Read on each file opened from now
  // on fails with err::kIoError. Counting calls, not offsets, keeps the
  // failures independent of how much each read asks for.
  void set_failing_read(int n) { failing_read_ = n; }
  // Files opened from now on report a length (and identity size) `n` bytes
  // more than they hold, as a file cut short while it is read.
  void set_length_excess(int64_t n) { length_excess_ = n; }

  // Files opened and reads failed so far.
  int open_count() const { return opens_; }
  int failed_read_count() const { return failed_reads_; }

  // Missing files answer err::kFileNotFound, or err::kPathNotFound when
  // their folder is missing too, as the native Envs do.
  Status FileLength(const std::string& path, int64_t* length) override;
  Status ModifiedTime(const std::string& path, LocalTime* time) override;
  Status SetModifiedTime(const std::string& path,
                         const LocalTime& time) override;
  Status IdentityOf(const std::string& path, FileIdentity* identity) override;
  // Readers get a copy of the contents as they were when opened.
  Status OpenReadable(const std::string& path,
                      std::unique_ptr<ReadableFile>* file) override;
  // The contents become visible on Close() or destruction.
  Status CreateWritable(const std::string& path,
                        std::unique_ptr<WritableFile>* file) override;
  // The file keeps its contents, time and identity under the new name.
  Status CreateNewWritable(const std::string& path,
                           std::unique_ptr<WritableFile>* file) override;
  // One process, one thread: the lock is always free.
  Status LockFolderOf(const std::string& path,
                      std::unique_ptr<FolderLock>* lock) override;
  Status RenameReplacing(const std::string& from,
                         const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  // A fixed time: the code under test must not depend on the clock.
  LocalTime Now() override;
  std::optional<std::string> EnvironmentVariable(
      const std::string& name) override;
  std::string ProgramFile() override;
  char PathSeparator() const override;

 private:
  struct File {
    std::string contents;
    LocalTime modified;
    uint64_t index = 0;
  };
  // The error for a file that `path` does not name.
  Status Missing(const std::string& path) const;
  bool IsFolder(const std::string& path) const;

  std::map<std::string, File> files_;
  std::set<std::string> folders_;
  std::map<std::string, std::string> variables_;
  uint64_t next_index_ = 1;
  size_t read_limit_ = 0;
  int failing_read_ = 0;
  int opens_ = 0;
  int failed_reads_ = 0;
  int64_t length_excess_ = 0;
};

// The files of in-memory seams. A reader of `contents` whose length and
// identity are `identity`'s; `read_limit`, `failing_read` as for MemoryEnv,
// failures counted in `*failed_reads` (when given).
std::unique_ptr<ReadableFile> NewMemoryReadableFile(
    std::string contents, FileIdentity identity, size_t read_limit = 0,
    int failing_read = 0, int* failed_reads = nullptr);
// A writer that hands what was written to `store` on Sync and Close.
std::unique_ptr<WritableFile> NewMemoryWritableFile(
    std::function<Status(std::string_view contents)> store);

}  // namespace quil::testing

#endif  // QUIL_TESTING_MEMORY_ENV_H_
