// An Env that passes every call to another Env but fails chosen calls with
// chosen error numbers, to test how the core handles failures that real
// files rarely produce: any call of the Env or of the files it opens, by
// its number among the calls of its kind.

#ifndef QUIL_TESTING_ERROR_ENV_H_
#define QUIL_TESTING_ERROR_ENV_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/env.h"

namespace quil::testing {

// The calls that return a Status: the Env's and its files'.
enum class EnvCall {
  kFileLength,
  kModifiedTime,
  kSetModifiedTime,
  kIdentityOf,
  kOpenReadable,
  kCreateWritable,
  kCreateNewWritable,
  kLockFolderOf,
  kRenameReplacing,
  kRemoveFile,
  kRead,          // ReadableFile
  kSeek,          // ReadableFile
  kLength,        // ReadableFile
  kFileIdentity,  // ReadableFile::Identity
  kAppend,        // WritableFile
  kFlush,         // WritableFile
  kSync,          // WritableFile
  kClose,         // WritableFile
  kCount,
};

class ErrorEnv final : public EnvWrapper {
 public:
  // `base` must outlive this object.
  explicit ErrorEnv(Env& base) : EnvWrapper(base) {}

  // Calls of `call` number `from` to `to` (counted from 1 since this Env
  // was made, across all its files; `to` 0: every one from `from` on) fail
  // with `number` and do not reach the Env below. One fault per kind of
  // call; a later one replaces it, and number 0 clears it.
  void Fail(EnvCall call, int16_t number, int from = 1, int to = 0);

  // How many calls of `call` were made, failed ones too.
  int Calls(EnvCall call) const { return calls_[Index(call)]; }

  // Shortcuts that older tests set directly. Non-zero: OpenReadable fails
  // with this number.
  int16_t open_error = 0;
  // Non-zero: the Length (and the Identity) of an opened file fails with
  // this number.
  int16_t length_error = 0;
  // Non-zero: the length of opened files is reported as this value.
  int64_t fake_length = 0;
  // Each Read of an opened file returns at most this many bytes (0: no
  // limit), so a test can aim a failure at one byte.
  size_t read_limit = 0;
  // Read calls from `read_error_from` to `read_error_to` fail with
  // `read_error`.
  int read_error_from = 0;
  int read_error_to = 0;
  int16_t read_error = err::kIoError;
  // Non-zero: ModifiedTime fails with this number.
  int16_t modified_time_error = 0;
  // Non-zero: RenameReplacing fails with this number, from its call number
  // `rename_error_from` on (0 and 1 fail every call).
  int16_t rename_error = 0;
  int rename_error_from = 0;
  // Environment variables that replace the real ones.
  std::map<std::string, std::string> variables;

  int read_calls() const { return Calls(EnvCall::kRead); }
  int rename_calls() const { return Calls(EnvCall::kRenameReplacing); }

  Status FileLength(const std::string& path, int64_t* length) override;
  Status ModifiedTime(const std::string& path, LocalTime* time) override;
  Status SetModifiedTime(const std::string& path,
                         const LocalTime& time) override;
  Status IdentityOf(const std::string& path, FileIdentity* identity) override;
  Status OpenReadable(const std::string& path,
                      std::unique_ptr<ReadableFile>* file) override;
  Status CreateWritable(const std::string& path,
                        std::unique_ptr<WritableFile>* file) override;
  Status CreateNewWritable(const std::string& path,
                           std::unique_ptr<WritableFile>* file) override;
  Status LockFolderOf(const std::string& path,
                      std::unique_ptr<FolderLock>* lock) override;
  Status RenameReplacing(const std::string& from,
                         const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  std::optional<std::string> EnvironmentVariable(
      const std::string& name) override;

 private:
  friend class ErrorFile;
  friend class ErrorWritableFile;

  struct Fault {
    int16_t number = 0;
    int from = 0;
    int to = 0;
  };

  static size_t Index(EnvCall call) { return static_cast<size_t>(call); }

  // Counts a call of `call`; its fault's failure when it hits this one.
  Status Count(EnvCall call);

  std::array<int, static_cast<size_t>(EnvCall::kCount)> calls_{};
  std::array<Fault, static_cast<size_t>(EnvCall::kCount)> faults_{};
};

}  // namespace quil::testing

#endif  // QUIL_TESTING_ERROR_ENV_H_
