// The three seams for tests: folders and files passed to another
// FileSystem (the native one, on a temporary folder) with failures to
// script, and processes and registry in memory (fake_processes.h,
// fake_registry.h).

#ifndef QUIL_TESTING_FAKE_SYSTEM_H_
#define QUIL_TESTING_FAKE_SYSTEM_H_

#include <map>
#include <optional>
#include <set>
#include <string>

#include "targets/system.h"
#include "testing/fake_processes.h"
#include "testing/fake_registry.h"

namespace quil::testing {

// Real folders and files, but for the failures scripted here.
class PassThroughFiles : public EnvBackedFileSystem {
 public:
  // `files` must outlive this object.
  explicit PassThroughFiles(FileSystem& files)
      : EnvBackedFileSystem(files), files_(files) {}

  // Folders (with their trailing separator) whose searches fail, as for a
  // folder the user may not read.
  std::set<std::string> unreadable_folders;
  // Paths whose attributes cannot be read (path/file access error).
  std::set<std::string> unreadable_attributes;
  // Environment variables that replace the real ones; a name mapped to
  // nullopt is unset.
  std::map<std::string, std::optional<std::string>> variables;

  std::optional<std::string> EnvironmentVariable(
      const std::string& name) override;
  std::unique_ptr<FileSearch> FindFirstFileA(const std::string& pattern,
                                             FindData* data,
                                             Status* failure) override;
  uint32_t GetFileAttributesA(const std::string& path,
                              Status* failure) override;
  Status Rename(const std::string& from, const std::string& to) override {
    return files_.Rename(from, to);
  }
  Status CurrentFolderOfDrive(const std::string& path,
                              std::string* folder) override {
    return files_.CurrentFolderOfDrive(path, folder);
  }
  Status ChangeFolder(const std::string& path) override {
    return files_.ChangeFolder(path);
  }
  Status FullPath(const std::string& path, std::string* full) override {
    return files_.FullPath(path, full);
  }

 private:
  FileSystem& files_;
};

// The fakes of the three seams over the native folders and files.
class FakeSystem {
 public:
  // `native` must outlive this object.
  explicit FakeSystem(const System& native)
      : files(native.files), processes(files, &native.processes) {}
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  operator System() { return {files, processes, registry}; }

  PassThroughFiles files;
  FakeProcessTable processes;
  FakeRegistry registry;
};

}  // namespace quil::testing

#endif  // QUIL_TESTING_FAKE_SYSTEM_H_
