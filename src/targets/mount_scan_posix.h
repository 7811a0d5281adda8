// The mount points of this machine that may hold a Windows installation:
// every file system /proc/self/mountinfo lists but the kernel's pseudo
// ones. Linux only.

#ifndef QUIL_TARGETS_MOUNT_SCAN_POSIX_H_
#define QUIL_TARGETS_MOUNT_SCAN_POSIX_H_

#include <string>
#include <vector>

#include "targets/file_system.h"

namespace quil {

// The mount points, in mountinfo's order, read through `files`; empty when
// mountinfo cannot be read.
std::vector<std::string> MountPoints(FileSystem& files);

}  // namespace quil

#endif  // QUIL_TARGETS_MOUNT_SCAN_POSIX_H_
