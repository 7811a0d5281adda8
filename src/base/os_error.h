// The mapping from the operating system's error codes to run-time error
// numbers, shared by every seam implementation of one platform so that a
// failure reads the same whichever seam reported it. Implemented once per
// platform, in env_posix.cc and env_win32.cc.

#ifndef QUIL_BASE_OS_ERROR_H_
#define QUIL_BASE_OS_ERROR_H_

#include <cstdint>
#include <string>

#include "base/status.h"

namespace quil {

// The run-time error number for the failure `code` (errno, or
// GetLastError) of a call about `path`. On Linux the path tells a missing
// file (53) from a missing folder on the way (76).
int16_t OsErrorNumber(unsigned long code, const std::string& path);

inline Status OsError(unsigned long code, const std::string& path) {
  return Status::Error(OsErrorNumber(code, path));
}

}  // namespace quil

#endif  // QUIL_BASE_OS_ERROR_H_
