// A process table for tests: scripted processes and modules, in memory.
// Records the processes opened and terminated.

#ifndef QUIL_TESTING_FAKE_PROCESSES_H_
#define QUIL_TESTING_FAKE_PROCESSES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "targets/process_table.h"

namespace quil::testing {

// A process runs the real file its `deleted_source`, else its
// `module_path`, else its `exe_file` names, as far as ProgramFile and
// ProgramFileIdentity tell (asked of `files`). A handle reaches the process
// it was opened for: one put in its place under the same id with another
// `generation` (an id taken over) is another process to it.
class FakeProcessTable final : public ProcessTable {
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

  // `files` (which must outlive this) tells program files' identities;
  // `native` (when given, likewise) whether a file may run as a program
  // once `any_file_runs` is false.
  explicit FakeProcessTable(Env& files, ProcessTable* native = nullptr)
      : files_(files), native_(native) {}

  std::vector<Process> list;
  std::vector<std::string> modules;
  bool snapshot_fails = false;
  bool psapi_available = true;
  // Whether any file may be a program file, as the scripted processes run
  // any file; else the native rule.
  bool any_file_runs = true;
  uint32_t current_process_id = 4242;

  // What was done.
  std::vector<uint32_t> terminated;
  std::vector<uint32_t> opened;

  Process* FindProcess(uint32_t id);
  // The process `id` of `generation`, while it runs; null once it ended or
  // another process took over its id.
  Process* FindRunning(uint32_t id, int generation);
  Env& files() { return files_; }

  std::unique_ptr<Snapshot> CreateToolhelp32Snapshot(
      uint32_t flags, uint32_t process_id) override;
  using ProcessTable::OpenProcess;
  std::unique_ptr<ProcessHandle> OpenProcess(uint32_t access, bool inherit,
                                             uint32_t process_id,
                                             Status* failure) override;
  uint32_t GetCurrentProcessId() override { return current_process_id; }
  bool MayRunAsProgram(std::string_view head) override {
    return any_file_runs || native_ == nullptr ||
           native_->MayRunAsProgram(head);
  }

 private:
  Env& files_;
  ProcessTable* native_;
};

}  // namespace quil::testing

#endif  // QUIL_TESTING_FAKE_PROCESSES_H_
