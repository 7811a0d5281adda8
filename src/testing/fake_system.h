// A System for tests with scripted processes, modules, registry and system
// folder. Files and folders are real: those calls go to another System
// (the native one, on a temporary folder). Records what was done to
// processes and registry values.

#ifndef QUIL_TESTING_FAKE_SYSTEM_H_
#define QUIL_TESTING_FAKE_SYSTEM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "targets/system.h"

namespace quil::testing {

// A process runs the real file its `deleted_source`, else its
// `module_path`, else its `exe_file` names, as far as ProgramFile and
// ProgramFileIdentity tell. A handle reaches the process it was opened
// for: one put in its place under the same id with another `generation`
// (an id taken over) is another process to it.
class FakeSystem final : public EnvBackedSystem {
 public:
  struct Process {
    uint32_t id = 0;
    std::string exe_file;     // the process list's program file
    std::string module_path;  // what the first module's path query gives
    bool can_open = true;
    bool ends_when_terminated = true;
    bool alive = true;
    // Not empty: its program file was deleted, and this path still reads
    // it (what ProgramFile gives as the source).
    std::string deleted_source = {};
    // Access rights OpenProcess refuses for it, as for another user's
    // process that may be looked at but not ended.
    uint32_t denied_access = 0;
    // Which process of this id it is.
    int generation = 0;
    // Whether ProgramFile may tell its program file (not: access denied).
    bool readable = true;
  };
  struct Value {
    std::string name;
    uint32_t type = kRegSz;
    std::string data;  // as stored, a text with its NUL
    // Not 0: what enumerating this value answers instead, as for a damaged
    // value (or key).
    int32_t enum_status = 0;
  };

  // `files` must outlive this object.
  explicit FakeSystem(System& files) : EnvBackedSystem(files), files_(files) {}

  std::vector<Process> processes;
  std::vector<std::string> modules;
  bool snapshot_fails = false;
  bool psapi_available = true;
  // Whether any file may be a program file, as the scripted processes run
  // any file; else the native system's rule.
  bool any_file_runs = true;
  uint32_t current_process_id = 4242;
  std::string system_directory =
      "C:\\WINDOWS\\SYSTEM";  // empty: the call fails
  // Wow64SystemFolders(): false while `wow64_directory` is empty (32-bit
  // Windows); else these two.
  std::string native_directory;
  std::string wow64_directory;
  // Keys as "root\key" (root in hexadecimal, "80000002\Software\..."),
  // values in enumeration order.
  std::map<std::string, std::vector<Value>> registry;

  // Folders (with their trailing separator) whose searches fail, as for a
  // folder the user may not read.
  std::set<std::string> unreadable_folders;
  // Paths whose attributes cannot be read (path/file access error).
  std::set<std::string> unreadable_attributes;

  // What was done.
  std::vector<uint32_t> terminated;
  std::vector<uint32_t> opened;

  static std::string KeyName(uint32_t root, const std::string& key);
  Process* FindProcess(uint32_t id);
  // The process `id` of `generation`, while it runs; null once it ended or
  // another process took over its id.
  Process* FindRunning(uint32_t id, int generation);

  // Environment variables come from the real ones unless `variables`
  // holds the name.
  std::optional<std::string> EnvironmentVariable(
      const std::string& name) override;

  // Environment variables that replace the real ones; a name mapped to
  // nullopt is unset.
  std::map<std::string, std::optional<std::string>> variables;

  // System.
  uint32_t GetSystemDirectoryA(std::string* buffer, uint32_t size) override;
  bool Wow64SystemFolders(std::string* native, std::string* wow64) override;
  std::unique_ptr<FileSearch> FindFirstFileA(const std::string& pattern,
                                             FindData* data,
                                             Status* failure) override;
  uint32_t GetFileAttributesA(const std::string& path,
                              Status* failure) override;
  std::unique_ptr<Snapshot> CreateToolhelp32Snapshot(
      uint32_t flags, uint32_t process_id) override;
  using System::OpenProcess;
  std::unique_ptr<ProcessHandle> OpenProcess(uint32_t access, bool inherit,
                                             uint32_t process_id,
                                             Status* failure) override;
  uint32_t GetCurrentProcessId() override { return current_process_id; }
  bool MayRunAsProgram(std::string_view head) override {
    return any_file_runs || files_.MayRunAsProgram(head);
  }
  int32_t RegOpenKeyExA(uint32_t root, const std::string& key, uint32_t access,
                        std::unique_ptr<RegistryKey>* opened) override;
  Status Rename(const std::string& from, const std::string& to) override {
    return files_.Rename(from, to);
  }
  Status RemoveFile(const std::string& path) override {
    return files_.RemoveFile(path);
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
  System& files_;
};

}  // namespace quil::testing

#endif  // QUIL_TESTING_FAKE_SYSTEM_H_
