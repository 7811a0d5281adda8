// Wrappers of the three system-call seams that pass every call on but fail
// chosen ones with a chosen code, as ErrorEnv does for an Env: to test how
// the core meets failures that real systems rarely produce on demand. A
// call is chosen by its kind and its number among the calls of that kind.
// The code is what the failing call tells: a run-time error number where
// it answers a Status, the Win32 status where it answers one, the result
// of WaitForSingleObject; calls that tell no reason only fail.

#ifndef QUIL_TESTING_ERROR_SEAMS_H_
#define QUIL_TESTING_ERROR_SEAMS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "targets/file_system.h"
#include "targets/process_table.h"
#include "targets/registry_access.h"

namespace quil::testing {

// Which calls of each kind fail, and how many were made.
template <typename Call>
class FaultPlan {
 public:
  // Calls of `call` number `from` to `to` (counted from 1; `to` 0: every
  // one from `from` on) fail with `code`; code 0 clears it. One fault per
  // kind of call; a later one replaces it.
  void Fail(Call call, int32_t code, int from = 1, int to = 0) {
    faults_[Index(call)] = {code, from, to};
  }

  // How many calls of `call` were made, failed ones too.
  int Calls(Call call) const { return calls_[Index(call)]; }

  // Counts a call of `call`: the code to fail it with, or 0.
  int32_t Count(Call call) {
    const int n = ++calls_[Index(call)];
    const Fault& f = faults_[Index(call)];
    if (f.code == 0 || n < f.from || (f.to != 0 && n > f.to)) return 0;
    return f.code;
  }

 private:
  struct Fault {
    int32_t code = 0;
    int from = 0;
    int to = 0;
  };
  static size_t Index(Call call) { return static_cast<size_t>(call); }

  std::array<int, static_cast<size_t>(Call::kCount)> calls_{};
  std::array<Fault, static_cast<size_t>(Call::kCount)> faults_{};
};

enum class FilesCall {
  kFindFirstFileA,
  kGetFileAttributesA,
  kRename,
  kOpenFolder,
  kRemedyFile,
  kCurrentFolderOfDrive,
  kChangeFolder,
  kFullPath,
  kList,           // Folder
  kAttributes,     // Folder
  kOpenSubfolder,  // Folder::OpenFolder
  kEntryLength,    // Folder::FileLength
  kEntryIdentity,  // Folder::IdentityOf
  kOpenEntry,      // Folder::OpenReadable
  kRemedyEntry,    // Folder
  kCount,
};

// Folders and files; the Env calls go to the wrapped FileSystem unfailed
// (ErrorEnv fails those).
class ErrorFiles final : public EnvForwarder<FileSystem> {
 public:
  // `base` must outlive this object and the folders it opens.
  explicit ErrorFiles(FileSystem& base)
      : EnvForwarder<FileSystem>(base), base_(base) {}

  FaultPlan<FilesCall> faults;

  std::unique_ptr<FileSearch> FindFirstFileA(const std::string& pattern,
                                             FindData* data,
                                             Status* failure) override;
  uint32_t GetFileAttributesA(const std::string& path,
                              Status* failure) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status OpenFolder(const std::string& path,
                    std::unique_ptr<Folder>* folder) override;
  Status RemedyFile(const std::string& path, const std::string* new_path,
                    const FileIdentity& identified,
                    std::string* renamed_to) override;
  std::string SystemPath(const std::string& path) override {
    return base_.SystemPath(path);
  }
  Status ReachingPath(const std::string& path, std::string* reaching) override {
    return base_.ReachingPath(path, reaching);
  }
  Status CurrentFolderOfDrive(const std::string& path,
                              std::string* folder) override;
  Status ChangeFolder(const std::string& path) override;
  Status FullPath(const std::string& path, std::string* full) override;
  std::optional<std::string> PseudoFileSystemOf(uint64_t volume) override {
    return base_.PseudoFileSystemOf(volume);
  }

 private:
  FileSystem& base_;
};

enum class ProcessCall {
  kCreateToolhelp32Snapshot,
  kOpenProcess,
  kEnumProcessModules,
  kGetModuleFileNameExA,
  kTerminateProcess,
  kWaitForSingleObject,
  kProgramFile,
  kProgramFileIdentity,
  kCount,
};

class ErrorProcesses final : public ProcessTable {
 public:
  // `base` must outlive this object and the handles it opens.
  explicit ErrorProcesses(ProcessTable& base) : base_(base) {}

  FaultPlan<ProcessCall> faults;

  std::unique_ptr<Snapshot> CreateToolhelp32Snapshot(
      uint32_t flags, uint32_t process_id) override;
  std::unique_ptr<ProcessHandle> OpenProcess(uint32_t access, bool inherit,
                                             uint32_t process_id,
                                             Status* failure) override;
  bool MayRunAsProgram(std::string_view head) override {
    return base_.MayRunAsProgram(head);
  }
  uint32_t GetCurrentProcessId() override {
    return base_.GetCurrentProcessId();
  }

 private:
  ProcessTable& base_;
};

enum class RegistryCall {
  kGetSystemDirectoryA,  // fails with 0 and a buffer of NULs
  kRegOpenKeyExA,
  kRegQueryValueExA,
  kRegEnumValueA,
  kRegSetValueExA,
  kRegCloseKey,
  kCount,
};

class ErrorRegistry final : public RegistryAccess {
 public:
  // `base` must outlive this object and the keys it opens.
  explicit ErrorRegistry(RegistryAccess& base) : base_(base) {}

  FaultPlan<RegistryCall> faults;

  uint32_t GetSystemDirectoryA(std::string* buffer, uint32_t size) override;
  bool Wow64SystemFolders(std::string* native, std::string* wow64) override {
    return base_.Wow64SystemFolders(native, wow64);
  }
  int32_t RegOpenKeyExA(uint32_t root, const std::string& key, uint32_t access,
                        std::unique_ptr<RegistryKey>* opened) override;

 private:
  RegistryAccess& base_;
};

}  // namespace quil::testing

#endif  // QUIL_TESTING_ERROR_SEAMS_H_
