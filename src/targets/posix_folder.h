// What the Linux folder seam lends to other Linux code that reaches
// folders its own way (an installation's, beneath its root): a Folder on
// a descriptor already open, and the rename that never replaces. Linux
// only; implemented in system_posix.cc.

#ifndef QUIL_TARGETS_POSIX_FOLDER_H_
#define QUIL_TARGETS_POSIX_FOLDER_H_

#include <memory>
#include <string>

#include "base/scoped_fd_posix.h"
#include "base/status.h"
#include "targets/system.h"

namespace quil {

// The folder open as `fd` (O_RDONLY | O_DIRECTORY), which it owns from now
// on: everything below it is reached through it as through the folders of
// System::OpenFolder.
std::unique_ptr<Folder> NewPosixFolder(ScopedFd fd);

// Renames the entry `from` of the folder `folder` to `to` in it, never
// replacing an existing `to` (err::kFileAlreadyExists).
Status RenameInFolder(int folder, const std::string& from,
                      const std::string& to);

}  // namespace quil

#endif  // QUIL_TARGETS_POSIX_FOLDER_H_
