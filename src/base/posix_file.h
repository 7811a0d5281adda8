// What the Linux seams share about files beyond Env: the error of an
// errno, the identity a stat gives, and opening for reading relative to a
// held folder. Linux only;
// implemented in env_posix.cc.

#ifndef QUIL_BASE_POSIX_FILE_H_
#define QUIL_BASE_POSIX_FILE_H_

#include <sys/stat.h>

#include <memory>
#include <string>

#include "base/env.h"
#include "base/os_error.h"
#include "base/scoped_fd_posix.h"
#include "base/status.h"

namespace quil {

// The run-time error of the errno `error` of a call about `path`.
inline Status PosixError(int error, const std::string& path) {
  return OsError(static_cast<unsigned long>(error), path);
}

// The FileIdentity of what `st` describes.
FileIdentity IdentityFromStat(const struct stat& st);

// How sure the caller is of what a name leads to before it is opened.
enum class NameLook {
  kUnseen,       // look at it by name first
  kSeenRegular,  // a stat by name has just shown a regular file
};

// Env::OpenReadable for `name` relative to the folder `folder` (AT_FDCWD:
// the current one), links followed: only regular files open, and the open
// never waits on a pipe. Unless `look` says a stat has just been made, the
// name is looked at before the open too, lest a device be opened. `shown`
// names the file in errors.
Status OpenReadableAt(int folder, const std::string& name,
                      const std::string& shown,
                      std::unique_ptr<ReadableFile>* file,
                      NameLook look = NameLook::kUnseen);

// The file `fd`, opened read-only with O_NONBLOCK (lest a pipe block the
// open) as its only status flag, as a ReadableFile when it is a regular
// file: anything else fails with err::kPathFileAccess and is closed. The
// stat that checks the type gives the file's Length and Identity. `shown`
// names it in errors.
Status ReadableFromDescriptor(ScopedFd fd, const std::string& shown,
                              std::unique_ptr<ReadableFile>* file);

}  // namespace quil

#endif  // QUIL_BASE_POSIX_FILE_H_
