// The folders and files of a Windows installation mounted on Linux, as
// that installation sees them: every path is reached beneath its root
// folder, held open from the start (beneath_root_posix.h), links and ".."
// resolved as the installation would resolve them and never out of it; a
// path whose text is not under the root is refused, never reached
// natively. Folders opened through it follow their links the same way.
// Nothing is created, replaced or given a time by name. Linux only.

#ifndef QUIL_TARGETS_ROOTED_FILE_SYSTEM_POSIX_H_
#define QUIL_TARGETS_ROOTED_FILE_SYSTEM_POSIX_H_

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/scoped_fd_posix.h"
#include "base/status.h"
#include "targets/file_system.h"

namespace quil {

class RootedFileSystem final : public EnvBackedFileSystem {
 public:
  // Opens the folder `root` now; clock, environment and the current
  // folder are `native`'s, which must outlive this object.
  RootedFileSystem(FileSystem& native, std::string root);

  // The root as given, without trailing slashes.
  const std::string& root() const { return root_; }
  // The root folder held open; -1 when it could not be opened, and
  // root_error() is then the errno.
  int root_fd() const { return root_fd_.get(); }
  int root_error() const { return root_error_; }

  // `path` relative to the root, when its text lies under the root's.
  bool Relative(const std::string& path, std::string* relative) const;

  std::unique_ptr<FileSearch> FindFirstFileA(const std::string& pattern,
                                             FindData* data,
                                             Status* failure) override;

  uint32_t GetFileAttributesA(const std::string& path,
                              Status* failure) override;

  Status Rename(const std::string& from, const std::string& to) override;

  Status OpenFolder(const std::string& path,
                    std::unique_ptr<Folder>* folder) override;

  // Acts on the entry in its folder, reached beneath the root: a link is
  // renamed or deleted itself, never its target.
  Status RemedyFile(const std::string& path, const std::string* new_path,
                    const FileIdentity& identified,
                    std::string* renamed_to) override;

  Status CurrentFolderOfDrive(const std::string& path,
                              std::string* folder) override;

  // The installation's folders never become this process's current
  // folder: this only tells whether `path` is a folder that can be
  // entered.
  Status ChangeFolder(const std::string& path) override;

  Status FullPath(const std::string& path, std::string* full) override;

  Status FileLength(const std::string& path, int64_t* length) override;

  Status ModifiedTime(const std::string& path, LocalTime* time) override;

  // A rescue scan sets no file's time, creates no file by name and
  // replaces none: the hives are written by their own careful way.
  Status SetModifiedTime(const std::string& /*path*/,
                         const LocalTime& /*time*/) override;

  Status CreateWritable(const std::string& /*path*/,
                        std::unique_ptr<WritableFile>* /*file*/) override;

  Status CreateNewWritable(const std::string& /*path*/,
                           std::unique_ptr<WritableFile>* /*file*/) override;

  Status LockFolderOf(const std::string& /*path*/,
                      std::unique_ptr<FolderLock>* /*lock*/) override;

  Status RenameReplacing(const std::string& /*from*/,
                         const std::string& /*to*/) override;

  Status IdentityOf(const std::string& path, FileIdentity* identity) override;

  // Only a regular file is opened for reading, and the open never waits
  // on a pipe.
  Status OpenReadable(const std::string& path,
                      std::unique_ptr<ReadableFile>* file) override;

  Status RemoveFile(const std::string& path) override;

 private:
  static std::string WithoutTrailingSlashes(std::string path);

  // The status of the errno `error` of a path beneath the root; ENOENT of
  // a folder is a path not found, as on Windows. No path is passed on:
  // the error mapping must not look the path up natively.
  static Status Failure(int error, bool folder);

  // Opens `path` beneath the root with `flags`.
  Status OpenUnder(const std::string& path, int flags, ScopedFd* fd,
                   bool folder);

  // The stat of what `path` leads to beneath the root.
  Status StatUnder(const std::string& path, struct stat* st);

  // The folder that holds the last part of `path`, opened beneath the
  // root, and that part's name: an entry of it, never "." or "..".
  Status OpenContaining(const std::string& path, ScopedFd* folder,
                        std::string* leaf, std::string* parent_shown = nullptr);

  // The name `to` has in the folder of `from`; empty when it names a file
  // of another folder.
  static std::string InSameFolder(const std::string& from,
                                  const std::string& to);

  FileSystem& native_;
  const std::string root_;
  const ScopedFd root_fd_;
  const int root_error_;
};

}  // namespace quil

#endif  // QUIL_TARGETS_ROOTED_FILE_SYSTEM_POSIX_H_
