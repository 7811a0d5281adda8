// Folders and files in memory behind the FileSystem seam: listings with the
// Windows mask rules in the order the walker expects, attributes, reads,
// renames that never replace, deletes, a current folder; folders opened
// through it are reached by their paths each time. It records what was
// read, renamed and removed. No links, no devices, no other volumes, one
// process: what a test needs of these it takes from a real folder.

#ifndef QUIL_TESTING_MEMORY_FILE_SYSTEM_H_
#define QUIL_TESTING_MEMORY_FILE_SYSTEM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "targets/file_system.h"

namespace quil::testing {

class MemoryFileSystem final : public FileSystem {
 public:
  // Paths are separated by `separator`, and by '/' too. With '\\' an
  // absolute path begins with a drive ("C:\..."), and the drive C: exists;
  // with '/' it begins with '/'. Names compare with their case. The
  // current folder is the root of C: or "/".
  explicit MemoryFileSystem(char separator = '/');
  ~MemoryFileSystem() override;

  // Setting up, as another program would (nothing is recorded): makes the
  // folder `path` and those on the way to it; false when a file is in the
  // way.
  bool MakeFolders(const std::string& path);
  // Creates or replaces the file `path`, making its folders; false when a
  // folder is in the way.
  bool PutFile(const std::string& path, std::string_view contents);
  // Moves the entry `from` (a file or a folder) to `to`; false when it
  // cannot be moved (missing, `to` taken or in no folder).
  bool Move(const std::string& from, const std::string& to);
  // The contents of the file `path`; nullopt when it is none.
  std::optional<std::string> Contents(const std::string& path);
  // Whether `path` names a file or a folder.
  bool Exists(const std::string& path);
  void SetVariable(const std::string& name, const std::string& value);
  void set_program_file(std::string path) { program_file_ = std::move(path); }

  // What was done through the seam.
  struct Renamed {
    std::string from;
    std::string to;
  };
  std::vector<std::string> read;  // files opened for reading
  std::vector<Renamed> renamed;
  std::vector<std::string> removed;

  // FileSystem.
  std::unique_ptr<FileSearch> FindFirstFileA(const std::string& pattern,
                                             FindData* data,
                                             Status* failure) override;
  uint32_t GetFileAttributesA(const std::string& path,
                              Status* failure) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status CurrentFolderOfDrive(const std::string& path,
                              std::string* folder) override;
  Status ChangeFolder(const std::string& path) override;
  Status FullPath(const std::string& path, std::string* full) override;

  // Env. Missing entries answer err::kFileNotFound, or err::kPathNotFound
  // when their folder is missing too; a folder is no file to measure, read
  // or write (err::kPathFileAccess) nor to remove (err::kAccessDenied).
  Status FileLength(const std::string& path, int64_t* length) override;
  Status ModifiedTime(const std::string& path, LocalTime* time) override;
  Status SetModifiedTime(const std::string& path,
                         const LocalTime& time) override;
  Status IdentityOf(const std::string& path, FileIdentity* identity) override;
  // Readers get the contents as they were when opened.
  Status OpenReadable(const std::string& path,
                      std::unique_ptr<ReadableFile>* file) override;
  // The file is there, empty, at once; what is written shows on Sync and
  // Close.
  Status CreateWritable(const std::string& path,
                        std::unique_ptr<WritableFile>* file) override;
  Status CreateNewWritable(const std::string& path,
                           std::unique_ptr<WritableFile>* file) override;
  // One process: the lock is always free.
  Status LockFolderOf(const std::string& path,
                      std::unique_ptr<FolderLock>* lock) override;
  Status RenameReplacing(const std::string& from,
                         const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  // A fixed time: the code under test must not depend on the clock.
  LocalTime Now() override;
  std::optional<std::string> EnvironmentVariable(
      const std::string& name) override;
  std::string ProgramFile() override { return program_file_; }
  char PathSeparator() const override { return separator_; }

 private:
  struct Node;

  // The parts of `path` made absolute against the current folder, "." and
  // ".." resolved; nullopt for an empty path.
  std::optional<std::vector<std::string>> Parts(const std::string& path) const;
  // The entry `path` names; null with `*failure` set when there is none.
  Node* Find(const std::string& path, Status* failure);
  // The folder that holds the last part of `path`, and that part; null
  // with err::kPathNotFound when that folder is missing.
  Node* Parent(const std::string& path, std::string* leaf, Status* failure);
  bool MakeFolders(const std::vector<std::string>& parts);
  // Sets the contents of the file `path` (made when missing).
  Status Store(const std::string& path, std::string_view contents);
  bool IsAbsolute(const std::string& path) const;
  std::string Text(const std::vector<std::string>& parts) const;

  const char separator_;
  std::unique_ptr<Node> root_;
  std::vector<std::string> current_;
  std::map<std::string, std::string> variables_;
  std::string program_file_;
  uint64_t next_index_ = 1;
};

}  // namespace quil::testing

#endif  // QUIL_TESTING_MEMORY_FILE_SYSTEM_H_
