#include "testing/fake_system.h"

#include <cstdio>

#include "base/run_time_error.h"

namespace quil::testing {

namespace {

std::string Padded(const std::string& text) {
  std::string out = text.substr(0, kMaxPath - 1);
  out.resize(kMaxPath, '\0');
  return out;
}

class FakeSnapshot final : public Snapshot {
 public:
  FakeSnapshot(std::vector<FakeSystem::Process> processes,
               std::vector<std::string> modules)
      : processes_(std::move(processes)), modules_(std::move(modules)) {}

  bool Process32First(ProcessEntry* entry) override {
    next_process_ = 0;
    return Process32Next(entry);
  }
  bool Process32Next(ProcessEntry* entry) override {
    if (next_process_ >= processes_.size()) return false;
    const FakeSystem::Process& p = processes_[next_process_++];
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
  std::vector<FakeSystem::Process> processes_;
  std::vector<std::string> modules_;
  size_t next_process_ = 0;
  size_t next_module_ = 0;
};

class FakeProcessHandle final : public ProcessHandle {
 public:
  FakeProcessHandle(FakeSystem& sys, uint32_t id, int generation)
      : sys_(sys), id_(id), generation_(generation) {}

  bool EnumProcessModules(uintptr_t* module) override {
    FakeSystem::Process* p = sys_.FindRunning(id_, generation_);
    if (!sys_.psapi_available || p == nullptr || !p->readable) return false;
    *module = 1;
    return true;
  }
  uint32_t GetModuleFileNameExA(uintptr_t, std::string* buffer) override {
    *buffer = std::string(kMaxPath, '\0');
    FakeSystem::Process* p = sys_.FindRunning(id_, generation_);
    if (!sys_.psapi_available || p == nullptr) return 0;
    const std::string path = p->module_path.substr(0, kMaxPath - 1);
    buffer->replace(0, path.size(), path);
    return static_cast<uint32_t>(path.size());
  }
  bool TerminateProcess(uint32_t) override {
    FakeSystem::Process* p = sys_.FindRunning(id_, generation_);
    if (p == nullptr) return false;
    sys_.terminated.push_back(id_);
    if (p->ends_when_terminated) p->alive = false;
    return true;
  }
  uint32_t WaitForSingleObject(uint32_t) override {
    return sys_.FindRunning(id_, generation_) == nullptr ? kWaitObject0
                                                         : kWaitTimeout;
  }
  Status ProgramFile(std::string* path, std::string* source,
                     bool* deleted) override {
    FakeSystem::Process* p = sys_.FindRunning(id_, generation_);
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
    FakeSystem::Process* p = sys_.FindRunning(id_, generation_);
    if (p == nullptr) return Status::Error(err::kFileNotFound);
    const std::string& program = !p->deleted_source.empty() ? p->deleted_source
                                 : !p->module_path.empty()  ? p->module_path
                                                            : p->exe_file;
    return sys_.IdentityOf(program, identity);
  }

 private:
  FakeSystem& sys_;
  uint32_t id_;
  int generation_;
};

class FakeRegistryKey final : public RegistryKey {
 public:
  explicit FakeRegistryKey(std::vector<FakeSystem::Value>& values)
      : values_(values) {}

  int32_t RegQueryValueExA(const std::string& name, uint32_t* type,
                           std::string* data, uint32_t* data_length) override {
    if (closed_) return kErrorInvalidHandle;
    for (const FakeSystem::Value& v : values_) {
      if (v.name != name) continue;
      return Fill(v, type, data, data_length);
    }
    return kErrorFileNotFound;
  }

  int32_t RegEnumValueA(uint32_t index, std::string* name,
                        uint32_t* name_length, uint32_t* type,
                        std::string* data, uint32_t* data_length) override {
    if (closed_) return kErrorInvalidHandle;
    if (index >= values_.size()) return kErrorNoMoreItems;
    const FakeSystem::Value& v = values_[index];
    if (v.enum_status != kErrorSuccess) return v.enum_status;
    const uint32_t name_room = *name_length;
    *name = std::string(name_room, '\0');
    if (v.name.size() + 1 > name_room) return kErrorMoreData;
    name->replace(0, v.name.size(), v.name);
    *name_length = static_cast<uint32_t>(v.name.size());
    return Fill(v, type, data, data_length);
  }

  int32_t RegSetValueExA(const std::string& name, uint32_t type,
                         std::string_view data) override {
    if (closed_) return kErrorInvalidHandle;
    for (FakeSystem::Value& v : values_) {
      if (v.name == name) {
        v.type = type;
        v.data = std::string(data);
        return kErrorSuccess;
      }
    }
    values_.push_back({name, type, std::string(data)});
    return kErrorSuccess;
  }

  int32_t RegCloseKey() override {
    if (closed_) return kErrorInvalidHandle;
    closed_ = true;
    return kErrorSuccess;
  }

 private:
  static int32_t Fill(const FakeSystem::Value& v, uint32_t* type,
                      std::string* data, uint32_t* data_length) {
    const uint32_t room = *data_length;
    // The whole buffer comes back, as from the platform.
    *data = std::string(room, '\0');
    *type = v.type;
    *data_length = static_cast<uint32_t>(v.data.size());
    if (v.data.size() > room) return kErrorMoreData;
    data->replace(0, v.data.size(), v.data);
    return kErrorSuccess;
  }

  std::vector<FakeSystem::Value>& values_;
  bool closed_ = false;
};

}  // namespace

std::string FakeSystem::KeyName(uint32_t root, const std::string& key) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(root));
  return std::string(buf) + "\\" + key;
}

FakeSystem::Process* FakeSystem::FindProcess(uint32_t id) {
  for (Process& p : processes) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

FakeSystem::Process* FakeSystem::FindRunning(uint32_t id, int generation) {
  Process* p = FindProcess(id);
  return p != nullptr && p->alive && p->generation == generation ? p : nullptr;
}

std::optional<std::string> FakeSystem::EnvironmentVariable(
    const std::string& name) {
  if (const auto it = variables.find(name); it != variables.end()) {
    return it->second;
  }
  return EnvBackedSystem::EnvironmentVariable(name);
}

uint32_t FakeSystem::GetSystemDirectoryA(std::string* buffer, uint32_t size) {
  *buffer = std::string(size, '\0');
  if (system_directory.empty() || system_directory.size() >= size) return 0;
  buffer->replace(0, system_directory.size(), system_directory);
  return static_cast<uint32_t>(system_directory.size());
}

std::unique_ptr<FileSearch> FakeSystem::FindFirstFileA(
    const std::string& pattern, FindData* data, Status* failure) {
  const size_t sep = pattern.find_last_of(std::string("/") + PathSeparator());
  if (sep != std::string::npos &&
      unreadable_folders.count(pattern.substr(0, sep + 1)) != 0) {
    if (failure != nullptr) *failure = Status::Error(err::kAccessDenied);
    return nullptr;
  }
  return files_.FindFirstFileA(pattern, data, failure);
}

uint32_t FakeSystem::GetFileAttributesA(const std::string& path,
                                        Status* failure) {
  if (unreadable_attributes.count(path) != 0) {
    if (failure != nullptr) *failure = Status::Error(err::kPathFileAccess);
    return kInvalidFileAttributes;
  }
  return files_.GetFileAttributesA(path, failure);
}

std::unique_ptr<Snapshot> FakeSystem::CreateToolhelp32Snapshot(uint32_t,
                                                               uint32_t) {
  if (snapshot_fails) return nullptr;
  std::vector<Process> alive;
  for (const Process& p : processes) {
    if (p.alive) alive.push_back(p);
  }
  return std::make_unique<FakeSnapshot>(std::move(alive), modules);
}

std::unique_ptr<ProcessHandle> FakeSystem::OpenProcess(uint32_t access, bool,
                                                       uint32_t process_id,
                                                       Status* failure) {
  opened.push_back(process_id);
  Process* p = FindProcess(process_id);
  Status refused;
  if (process_id == 0 || p == nullptr || !p->alive) {
    refused = Status::Error(err::kProcessEnded);
  } else if (!p->can_open || (access & p->denied_access) != 0) {
    refused = Status::Error(err::kAccessDenied);
  }
  if (failure != nullptr) *failure = refused;
  if (!refused.ok()) return nullptr;
  return std::make_unique<FakeProcessHandle>(*this, process_id, p->generation);
}

bool FakeSystem::Wow64SystemFolders(std::string* native, std::string* wow64) {
  if (wow64_directory.empty()) return false;
  *native = native_directory;
  *wow64 = wow64_directory;
  return true;
}

int32_t FakeSystem::RegOpenKeyExA(uint32_t root, const std::string& key,
                                  uint32_t access,
                                  std::unique_ptr<RegistryKey>* opened_key) {
  std::string name = key;
  // The 32-bit view of HKEY_LOCAL_MACHINE\Software, as Windows redirects it.
  constexpr char kSoftware[] = "Software\\";
  if ((access & kKeyWow64View32) != 0 && root == kHkeyLocalMachine &&
      name.rfind(kSoftware, 0) == 0) {
    name.insert(sizeof kSoftware - 1, "WOW6432Node\\");
  }
  const auto it = registry.find(KeyName(root, name));
  if (it == registry.end()) return kErrorFileNotFound;
  *opened_key = std::make_unique<FakeRegistryKey>(it->second);
  return kErrorSuccess;
}

}  // namespace quil::testing
