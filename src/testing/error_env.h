// An Env that passes every call to another Env but fails chosen calls with
// chosen error numbers, to test how the core handles failures that real
// files rarely produce.

#ifndef QUIL_TESTING_ERROR_ENV_H_
#define QUIL_TESTING_ERROR_ENV_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/env.h"

namespace quil::testing {

class ErrorEnv final : public EnvWrapper {
 public:
  // `base` must outlive this object.
  explicit ErrorEnv(Env& base) : EnvWrapper(base) {}

  // Non-zero: OpenReadable fails with this number.
  int16_t open_error = 0;
  // Non-zero: the Length of an opened file fails with this number.
  int16_t length_error = 0;
  // Non-zero: the length of opened files is reported as this value.
  int64_t fake_length = 0;
  // Each Read of an opened file returns at most this many bytes (0: no
  // limit), so a test can aim a failure at one byte.
  size_t read_limit = 0;
  // Read calls of opened files counted from 1 across all files; calls
  // from `read_error_from` to `read_error_to` fail with `read_error`.
  int read_error_from = 0;
  int read_error_to = 0;
  int16_t read_error = err::kIoError;
  // Non-zero: ModifiedTime fails with this number.
  int16_t modified_time_error = 0;
  // Non-zero: RenameReplacing fails with this number, from its call number
  // `rename_error_from` on (counted from 1; 0 and 1 fail every call).
  int16_t rename_error = 0;
  int rename_error_from = 0;
  // Environment variables that replace the real ones.
  std::map<std::string, std::string> variables;

  int read_calls() const { return read_calls_; }
  int rename_calls() const { return rename_calls_; }

  Status ModifiedTime(const std::string& path, LocalTime* time) override;
  Status OpenReadable(const std::string& path,
                      std::unique_ptr<ReadableFile>* file) override;
  Status RenameReplacing(const std::string& from,
                         const std::string& to) override;
  std::optional<std::string> EnvironmentVariable(
      const std::string& name) override;

 private:
  friend class ErrorFile;
  int read_calls_ = 0;
  int rename_calls_ = 0;
};

}  // namespace quil::testing

#endif  // QUIL_TESTING_ERROR_ENV_H_
