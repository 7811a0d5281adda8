// The result of a seam call: success, or the run-time error number of the
// failure. Seams never throw; each platform maps its own error codes to these
// numbers in one place, and the fakes return the same numbers.

#ifndef QUIL_BASE_STATUS_H_
#define QUIL_BASE_STATUS_H_

#include <cstdint>
#include <ostream>

#include "base/run_time_error.h"

namespace quil {

class Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  static Status Error(int16_t number) { return Status(number); }

  bool ok() const { return number_ == err::kNone; }
  // 0 on success, else one of the numbers of err::.
  int16_t number() const { return number_; }

  // Raises the failure inside the core, where a trap will take it.
  void ThrowIfError() const {
    if (!ok()) throw RunTimeError(number_);
  }

  friend bool operator==(const Status&, const Status&) = default;

 private:
  explicit Status(int16_t number) : number_(number) {}
  int16_t number_ = err::kNone;
};

// "OK", or the number with its description: "error 53 (file not found)".
// Test failures show a Status so.
inline std::ostream& operator<<(std::ostream& os, const Status& status) {
  if (status.ok()) return os << "OK";
  return os << "error " << status.number() << " ("
            << DescribeError(status.number()) << ")";
}

}  // namespace quil

#endif  // QUIL_BASE_STATUS_H_
