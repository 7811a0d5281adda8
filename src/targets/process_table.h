// The processes seam: the process list, our own modules, and a process
// held from the moment it is opened (its handle on Windows, a pidfd on
// Linux), so that what is asked and ended is never a process that took
// over its id. Windows: the toolhelp calls and psapi (looked up at first
// use); Linux: /proc and signals. An offline installation has none.

#ifndef QUIL_TARGETS_PROCESS_TABLE_H_
#define QUIL_TARGETS_PROCESS_TABLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/status.h"
#include "targets/file_system.h"

namespace quil {

// A process as the process list shows it. `szExeFile` is the 260-character
// buffer of the program file (a full path on Linux and the 9x family, a
// bare name on the NT family), cut where the path is longer.
struct ProcessEntry {
  uint32_t th32ProcessID = 0;
  std::string szExeFile;
};

// A module of the calling process. `szExePath` is the 260-character buffer
// of its full path.
struct ModuleEntry {
  std::string szExePath;
};

// A toolhelp snapshot of the processes and of the calling process's
// modules; CloseHandle on destruction.
class Snapshot {
 public:
  Snapshot() = default;
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  virtual ~Snapshot() = default;

  // Each reads the first or next entry into the record and returns true, or
  // returns false when none is left.
  virtual bool Process32First(ProcessEntry* entry) = 0;
  virtual bool Process32Next(ProcessEntry* entry) = 0;
  virtual bool Module32First(ModuleEntry* entry) = 0;
  virtual bool Module32Next(ModuleEntry* entry) = 0;
};

// An open process handle; CloseHandle on destruction.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  virtual ~ProcessHandle() = default;

  // psapi's EnumProcessModules with room for one module: the handle of the
  // first module (the program file) in `*module`. False on failure, also
  // when psapi.dll is missing.
  virtual bool EnumProcessModules(uintptr_t* module) = 0;

  // psapi's GetModuleFileNameExA into a 260-character buffer filled with
  // NULs beforehand. Returns the number of characters written (0 on
  // failure, also when psapi.dll is missing); `*buffer` is the whole
  // buffer.
  virtual uint32_t GetModuleFileNameExA(uintptr_t module,
                                        std::string* buffer) = 0;

  // Asks the process to end with `exit_code`. False when that was refused.
  virtual bool TerminateProcess(uint32_t exit_code) = 0;

  // Waits up to `milliseconds` (0xFFFFFFFF: for ever) for the process to
  // end: kWaitObject0 when it has ended, kWaitTimeout when it has not,
  // kWaitFailed on failure.
  virtual uint32_t WaitForSingleObject(uint32_t milliseconds) = 0;

  // The program file the process runs, asked through this handle: in
  // `*path` its full path, never cut (Windows: QueryFullProcessImageNameW;
  // Linux: what /proc/PID/exe leads to, with the " (deleted)" the kernel
  // adds for a deleted file); in `*source` a path that reads that very
  // file whatever its name
  // leads to now (Linux: /proc/PID/exe), or empty where `*path` itself is
  // read (Windows, where a running program's file can be neither deleted
  // nor replaced); `*deleted` tells whether the file was deleted after the
  // process started, so that its name leads to another file or to none.
  // Needs kProcessQueryLimited at least. Fails with err::kProcessEnded once
  // the process has ended, err::kAccessDenied when it may not be asked
  // (another user's process), and err::kFileNotFound when it runs no file
  // (a kernel thread, the System process).
  virtual Status ProgramFile(std::string* path, std::string* source,
                             bool* deleted) = 0;

  // The identity (volume and index, with the size and time IdentityOf
  // gives) of the program file the process runs. Asked through this
  // handle, so it is never that of a process that took over the id. Linux:
  // the file /proc/PID/exe leads to, also when it was deleted or renamed.
  // Windows: the file at the path the system gives for the process's
  // image. Needs a handle opened with kProcessQueryLimited at least. Fails
  // with err::kFileNotFound once the process has ended, and with the
  // file's error when it cannot be reached.
  virtual Status ProgramFileIdentity(FileIdentity* identity) = 0;
};

inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 0x102;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;

// Access rights and snapshot flags the scanner passes.
inline constexpr uint32_t kProcessQueryAndRead = 0x410;
inline constexpr uint32_t kProcessSynchronizeAndTerminate = 0x100001;
inline constexpr uint32_t kSnapshotAll = 15;
// What the remedies open every process with to find those that run an
// identified file: PROCESS_QUERY_LIMITED_INFORMATION, the least a process
// grants, alone or with SYNCHRONIZE and PROCESS_TERMINATE.
inline constexpr uint32_t kProcessQueryLimited = 0x1000;
inline constexpr uint32_t kProcessQueryAndTerminate = 0x101001;
inline constexpr uint32_t kSnapshotProcesses = 2;

class ProcessTable {
 public:
  ProcessTable() = default;
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;
  virtual ~ProcessTable() = default;

  // CreateToolhelp32Snapshot(flags, process_id); null on failure.
  virtual std::unique_ptr<Snapshot> CreateToolhelp32Snapshot(
      uint32_t flags, uint32_t process_id) = 0;

  // OpenProcess(access, inherit, process_id); null on failure, and then
  // `*failure` (when given) says why: err::kProcessEnded when no such
  // process runs (any more), err::kAccessDenied when it is not ours to
  // open so. The handle reaches the process it was opened for, never one
  // that takes over its id later.
  virtual std::unique_ptr<ProcessHandle> OpenProcess(uint32_t access,
                                                     bool inherit,
                                                     uint32_t process_id,
                                                     Status* failure) = 0;
  std::unique_ptr<ProcessHandle> OpenProcess(uint32_t access, bool inherit,
                                             uint32_t process_id) {
    return OpenProcess(access, inherit, process_id, nullptr);
  }

  // Whether a file that begins with `head` (its first bytes, up to four)
  // can be the program file of a process here: an ELF file on Linux (a
  // script's process runs its interpreter), a PE image ("MZ") on Windows.
  // False lets the remedies pass over the process list for a file no
  // process can run. Test doubles inherit "any file can".
  virtual bool MayRunAsProgram(std::string_view head);

  // The id of the calling process.
  virtual uint32_t GetCurrentProcessId() = 0;
};

// A process table with no processes, as an installation at rest has:
// every snapshot fails and every id has ended.
class NoProcesses final : public ProcessTable {
 public:
  // `own_id` is what GetCurrentProcessId answers.
  explicit NoProcesses(uint32_t own_id) : own_id_(own_id) {}

  std::unique_ptr<Snapshot> CreateToolhelp32Snapshot(uint32_t,
                                                     uint32_t) override {
    return nullptr;
  }
  using ProcessTable::OpenProcess;
  std::unique_ptr<ProcessHandle> OpenProcess(uint32_t, bool, uint32_t,
                                             Status* failure) override;
  uint32_t GetCurrentProcessId() override { return own_id_; }

 private:
  uint32_t own_id_;
};

// The processes of the platform this program was built for.
std::unique_ptr<ProcessTable> NewNativeProcessTable();

}  // namespace quil

#endif  // QUIL_TARGETS_PROCESS_TABLE_H_
