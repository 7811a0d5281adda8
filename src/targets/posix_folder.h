// What the Linux folder seam lends to other Linux code that reaches
// folders its own way (an installation's, beneath its root, and /proc): a
// Folder on a descriptor already open, the rename that never replaces, a
// directory stream's owner. Linux only; implemented in file_system_posix.cc.

#ifndef QUIL_TARGETS_POSIX_FOLDER_H_
#define QUIL_TARGETS_POSIX_FOLDER_H_

#include <dirent.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/scoped_fd_posix.h"
#include "base/status.h"
#include "targets/file_system.h"

namespace quil {

// Owns an open directory stream.
class ScopedDir {
 public:
  explicit ScopedDir(DIR* dir) : dir_(dir) {}
  ScopedDir(ScopedDir&& other) noexcept
      : dir_(std::exchange(other.dir_, nullptr)) {}
  ScopedDir& operator=(ScopedDir&& other) noexcept {
    if (this != &other) {
      Reset();
      dir_ = std::exchange(other.dir_, nullptr);
    }
    return *this;
  }
  ~ScopedDir() { Reset(); }

  DIR* get() const { return dir_; }
  void Reset() {
    if (dir_ != nullptr) ::closedir(dir_);
    dir_ = nullptr;
  }

 private:
  DIR* dir_;
};

// A record's 260-character buffer holding `text`, cut so that one NUL
// always remains at its end.
std::string FixedBuffer(std::string_view text);

// The folder open as `fd` (O_RDONLY | O_DIRECTORY), which it owns from now
// on: everything below it is reached through it as through the folders of
// System::OpenFolder.
std::unique_ptr<Folder> NewPosixFolder(ScopedFd fd);

// Whether a file system of the type `type` (as /proc/self/mountinfo names
// it) is one of the kernel's pseudo file systems (proc, sysfs, cgroup...),
// which hold no files to scan and no Windows installation.
bool PseudoFileSystemType(const std::string& type);

// Whether `name` is one entry of a folder, as the *at() calls of a held
// folder take it: nothing that reaches past the folder ("", ".", "..", a
// name with '/').
bool IsEntryName(const std::string& name);

// Renames the entry `from` of the folder `folder` to `to` in it, never
// replacing an existing `to` (err::kFileAlreadyExists).
Status RenameInFolder(int folder, const std::string& from,
                      const std::string& to);

}  // namespace quil

#endif  // QUIL_TARGETS_POSIX_FOLDER_H_
