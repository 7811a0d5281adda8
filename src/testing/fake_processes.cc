/*
 * Plays the Windows process calls from a scripted list. A snapshot copies the running processes
 * and the modules when it is made, so later changes to the table don't show in it. A handle refers
 * back to the table instead and looks its process up by id and generation on each call, so a test
 * can end or replace a process under an open handle. Ending a process through a handle changes the
 * table's own entry, which later waits, opens and snapshots then see.
 */
#include "testing/fake_processes.h"

#include "base/run_time_error.h"

namespace quil::testing {

namespace {

// Gives exactly kMaxPath characters, like a fixed buffer: at most kMaxPath - 1 of the text, then
// NULs. Even an overlong name thus ends in a NUL, and readers must cut at the first one.
std::string Padded(const std::string& text) {
  std::string out = text.substr(0, kMaxPath - 1);
  out.resize(kMaxPath, '\0');
  return out;
}

class FakeSnapshot final : public Snapshot {
 public:
  FakeSnapshot(std::vector<FakeProcessTable::Process> processes,
               std::vector<std::string> modules)
      : processes_(std::move(processes)), modules_(std::move(modules)) {}

  bool Process32First(ProcessEntry* entry) override {
    next_process_ = 0;
    return Process32Next(entry);
  }
  bool Process32Next(ProcessEntry* entry) override {
    // At the end the entry is left as it was and the position stays, so further calls keep
    // answering false.
    if (next_process_ >= processes_.size()) return false;
    const FakeProcessTable::Process& p = processes_[next_process_++];
    entry->th32ProcessID = p.id;
    entry->szExeFile = Padded(p.exe_file);
    return true;
  }
  bool Module32First(ModuleEntry* entry) override {
    next_module_ = 0;
    return Module32Next(entry);
  }
  bool Module32Next(ModuleEntry* entry) override {
    if (next_module_ >= modules_.size()) return false;
    entry->szExePath = Padded(modules_[next_module_++]);
    return true;
  }

 private:
  std::vector<FakeProcessTable::Process> processes_;
  std::vector<std::string> modules_;
  size_t next_process_ = 0;
  size_t next_module_ = 0;
};

class FakeProcessHandle final : public ProcessHandle {
 public:
  FakeProcessHandle(FakeProcessTable& sys, uint32_t id, int generation)
      : sys_(sys), id_(id), generation_(generation) {}

  bool EnumProcessModules(uintptr_t* module) override {
    FakeProcessTable::Process* p = sys_.FindRunning(id_, generation_);
    if (!sys_.psapi_available || p == nullptr || !p->readable) return false;
    *module = 1;
    return true;
  }
  uint32_t GetModuleFileNameExA(uintptr_t, std::string* buffer) override {
    *buffer = std::string(kMaxPath, '\0');
    // The buffer is already kMaxPath NULs here, also when the call fails. The result counts the
    // path without its NUL, so an empty module_path answers 0 just as a failure does.
    FakeProcessTable::Process* p = sys_.FindRunning(id_, generation_);
    if (!sys_.psapi_available || p == nullptr) return 0;
    const std::string path = p->module_path.substr(0, kMaxPath - 1);
    buffer->replace(0, path.size(), path);
    return static_cast<uint32_t>(path.size());
  }
  bool TerminateProcess(uint32_t) override {
    FakeProcessTable::Process* p = sys_.FindRunning(id_, generation_);
    if (p == nullptr) return false;
    // Recorded even if the process survives: with ends_when_terminated false the call still
    // answers true, but a wait goes on answering kWaitTimeout.
    sys_.terminated.push_back(id_);
    if (p->ends_when_terminated) p->alive = false;
    return true;
  }
  // Never blocks: the time to wait is ignored and the answer is the state at this moment.
  uint32_t WaitForSingleObject(uint32_t) override {
    return sys_.FindRunning(id_, generation_) == nullptr ? kWaitObject0
                                                         : kWaitTimeout;
  }
  Status ProgramFile(std::string* path, std::string* source,
                     bool* deleted) override {
    FakeProcessTable::Process* p = sys_.FindRunning(id_, generation_);
    if (p == nullptr) return Status::Error(err::kProcessEnded);
    if (!p->readable) return Status::Error(err::kAccessDenied);
    *deleted = !p->deleted_source.empty();
    *source = p->deleted_source;
    *path = !p->module_path.empty() ? p->module_path : p->exe_file;
    if (path->rfind("\\??\\", 0) == 0) path->erase(0, 4);
    if (path->empty()) return Status::Error(err::kFileNotFound);
    return Status::Ok();
  }
  Status ProgramFileIdentity(FileIdentity* identity) override {
    FakeProcessTable::Process* p = sys_.FindRunning(id_, generation_);
    if (p == nullptr) return Status::Error(err::kFileNotFound);
    const std::string& program = !p->deleted_source.empty() ? p->deleted_source
                                 : !p->module_path.empty()  ? p->module_path
                                                            : p->exe_file;
    return sys_.files().IdentityOf(program, identity);
  }

 private:
  // The table must outlive its handles.
  FakeProcessTable& sys_;
  uint32_t id_;
  int generation_;
};

}  // namespace

// The first entry with this id counts, even one that has ended, so a process taking over an id
// must replace the old entry, not follow it. The pointer leads into `list` and goes bad when the
// list is resized.
FakeProcessTable::Process* FakeProcessTable::FindProcess(uint32_t id) {
  for (Process& p : list) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

FakeProcessTable::Process* FakeProcessTable::FindRunning(uint32_t id,
                                                         int generation) {
  Process* p = FindProcess(id);
  return p != nullptr && p->alive && p->generation == generation ? p : nullptr;
}

std::unique_ptr<Snapshot> FakeProcessTable::CreateToolhelp32Snapshot(uint32_t,
                                                                     uint32_t) {
  if (snapshot_fails) return nullptr;
  std::vector<Process> alive;
  for (const Process& p : list) {
    if (p.alive) alive.push_back(p);
  }
  return std::make_unique<FakeSnapshot>(std::move(alive), modules);
}

std::unique_ptr<ProcessHandle> FakeProcessTable::OpenProcess(
    uint32_t access, bool, uint32_t process_id, Status* failure) {
  // Noted before the checks, so refused attempts are in `opened` too.
  opened.push_back(process_id);
  Process* p = FindProcess(process_id);
  Status refused;
  if (process_id == 0 || p == nullptr || !p->alive) {
    refused = Status::Error(err::kProcessEnded);
  } else if (!p->can_open || (access & p->denied_access) != 0) {
    refused = Status::Error(err::kAccessDenied);
  }
  // Written on success too, so an old error in the caller's variable is cleared.
  if (failure != nullptr) *failure = refused;
  if (!refused.ok()) return nullptr;
  return std::make_unique<FakeProcessHandle>(*this, process_id, p->generation);
}

}  // namespace quil::testing
