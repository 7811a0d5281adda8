/*
 * Stands between the core and the file, process and registry seams, and makes planned calls fail.
 * A wrapped call asks the FaultPlan of its seam for a code first: 0 passes it on, and any other
 * code is turned into the failure form of that call without reaching the base. Folders, process
 * handles and registry keys that open successfully are wrapped with a reference to the same plan,
 * so calls are numbered across all objects of a seam. The plan therefore has to outlive those
 * objects.
 */
#include "testing/error_seams.h"

#include <utility>

namespace quil::testing {

namespace {

// Run-time error numbers are 16 bits wide, so a code planned for a call that answers a Status must
// fit in an int16_t.
Status Failed(int32_t code) {
  return Status::Error(static_cast<int16_t>(code));
}

// Wraps a folder at any depth. Since each level shares one plan, a kList fault from 2 to 2 lets
// the top folder be listed and fails the next listing, whichever folder it is made on.
class ErrorFolder final : public Folder {
 public:
  ErrorFolder(FaultPlan<FilesCall>& faults, std::unique_ptr<Folder> base)
      : faults_(faults), base_(std::move(base)) {}

  Status List(const std::string& mask,
              std::vector<FolderEntry>* entries) override {
    if (const int32_t code = faults_.Count(FilesCall::kList)) {
      return Failed(code);
    }
    return base_->List(mask, entries);
  }

  uint32_t Attributes(const std::string& name, FileIdentity* identity,
                      Status* failure) override {
    if (const int32_t code = faults_.Count(FilesCall::kAttributes)) {
      // The caller may pass null when it does not want the reason; the invalid attributes alone
      // then tell of the failure.
      if (failure != nullptr) *failure = Failed(code);
      return kInvalidFileAttributes;
    }
    return base_->Attributes(name, identity, failure);
  }

  Status OpenFolder(const std::string& name, const FileIdentity& expected,
                    std::unique_ptr<Folder>* folder) override {
    // Opening a subfolder has its own kind, so its numbers do not mix with those of folders opened
    // by path under kOpenFolder.
    if (const int32_t code = faults_.Count(FilesCall::kOpenSubfolder)) {
      return Failed(code);
    }
    std::unique_ptr<Folder> opened;
    const Status s = base_->OpenFolder(name, expected, &opened);
    // The subfolder is wrapped again so that faults reach the whole tree. On failure the caller's
    // pointer is left untouched.
    if (s.ok())
      *folder = std::make_unique<ErrorFolder>(faults_, std::move(opened));
    return s;
  }

  Status FileLength(const std::string& name, int64_t* length) override {
    if (const int32_t code = faults_.Count(FilesCall::kEntryLength)) {
      return Failed(code);
    }
    return base_->FileLength(name, length);
  }

  Status IdentityOf(const std::string& name, FileIdentity* identity) override {
    if (const int32_t code = faults_.Count(FilesCall::kEntryIdentity)) {
      return Failed(code);
    }
    return base_->IdentityOf(name, identity);
  }

  Status OpenReadable(const std::string& name,
                      std::unique_ptr<ReadableFile>* file) override {
    if (const int32_t code = faults_.Count(FilesCall::kOpenEntry)) {
      return Failed(code);
    }
    // The file is handed on unwrapped, so its reads are not counted by this plan.
    return base_->OpenReadable(name, file);
  }

  Status RemedyEntry(const std::string& name, const std::string* new_name,
                     const FileIdentity& identified,
                     std::string* renamed_to) override {
    if (const int32_t code = faults_.Count(FilesCall::kRemedyEntry)) {
      return Failed(code);
    }
    return base_->RemedyEntry(name, new_name, identified, renamed_to);
  }

  // This answers a plain string with no way to tell of a failure, so it passes straight through
  // uncounted.
  std::string SystemName(const std::string& name) override {
    return base_->SystemName(name);
  }

  Status RenameBack(const std::string& name, const std::string& new_name,
                    const FileIdentity& identified) override {
    // Passed on without a count, so a fault planned for kRemedyEntry does not affect the renaming
    // back.
    return base_->RenameBack(name, new_name, identified);
  }

  std::string ShownName(const std::string& name) override {
    return base_->ShownName(name);
  }

 private:
  FaultPlan<FilesCall>& faults_;
  std::unique_ptr<Folder> base_;
};

class ErrorProcessHandle final : public ProcessHandle {
 public:
  ErrorProcessHandle(FaultPlan<ProcessCall>& faults,
                     std::unique_ptr<ProcessHandle> base)
      : faults_(faults), base_(std::move(base)) {}

  bool EnumProcessModules(uintptr_t* module) override {
    // This answers only yes or no, so any non-zero code has the same effect, and the caller's
    // module value is left unwritten.
    if (faults_.Count(ProcessCall::kEnumProcessModules) != 0) return false;
    return base_->EnumProcessModules(module);
  }

  uint32_t GetModuleFileNameExA(uintptr_t module,
                                std::string* buffer) override {
    // A length of 0 is how this call fails; the buffer is left as the caller passed it.
    if (faults_.Count(ProcessCall::kGetModuleFileNameExA) != 0) return 0;
    return base_->GetModuleFileNameExA(module, buffer);
  }

  bool TerminateProcess(uint32_t exit_code) override {
    // The base is not asked, so the planned failure leaves the real process running.
    if (faults_.Count(ProcessCall::kTerminateProcess) != 0) return false;
    return base_->TerminateProcess(exit_code);
  }

  uint32_t WaitForSingleObject(uint32_t milliseconds) override {
    // The code itself becomes the wait result: 258, which is WAIT_TIMEOUT, makes the process seem
    // to be still running without any waiting. Code 0 means no fault, so WAIT_OBJECT_0 cannot be
    // planned this way.
    if (const int32_t code = faults_.Count(ProcessCall::kWaitForSingleObject)) {
      return static_cast<uint32_t>(code);
    }
    return base_->WaitForSingleObject(milliseconds);
  }

  Status ProgramFile(std::string* path, std::string* source,
                     bool* deleted) override {
    // On a planned failure none of the three outputs is written.
    if (const int32_t code = faults_.Count(ProcessCall::kProgramFile)) {
      return Failed(code);
    }
    return base_->ProgramFile(path, source, deleted);
  }

  Status ProgramFileIdentity(FileIdentity* identity) override {
    if (const int32_t code = faults_.Count(ProcessCall::kProgramFileIdentity)) {
      return Failed(code);
    }
    return base_->ProgramFileIdentity(identity);
  }

 private:
  FaultPlan<ProcessCall>& faults_;
  std::unique_ptr<ProcessHandle> base_;
};

// Registry calls answer a Win32 status directly, so the planned code is returned at its full 32
// bits and is not turned into a Status. Code 5, for example, reaches the caller as
// ERROR_ACCESS_DENIED.
class ErrorKey final : public RegistryKey {
 public:
  ErrorKey(FaultPlan<RegistryCall>& faults, std::unique_ptr<RegistryKey> base)
      : faults_(faults), base_(std::move(base)) {}

  int32_t RegQueryValueExA(const std::string& name, uint32_t* type,
                           std::string* data, uint32_t* data_length) override {
    if (const int32_t code = faults_.Count(RegistryCall::kRegQueryValueExA)) {
      return code;
    }
    return base_->RegQueryValueExA(name, type, data, data_length);
  }

  int32_t RegEnumValueA(uint32_t index, std::string* name,
                        uint32_t* name_length, uint32_t* type,
                        std::string* data, uint32_t* data_length) override {
    // The count goes by calls and not by index: a fault at number 3 hits the third enumeration
    // call over all keys, whatever index it asks for. Code 259, ERROR_NO_MORE_ITEMS, makes a list
    // seem to end early.
    if (const int32_t code = faults_.Count(RegistryCall::kRegEnumValueA)) {
      return code;
    }
    return base_->RegEnumValueA(index, name, name_length, type, data,
                                data_length);
  }

  int32_t RegSetValueExA(const std::string& name, uint32_t type,
                         std::string_view data) override {
    if (const int32_t code = faults_.Count(RegistryCall::kRegSetValueExA)) {
      return code;
    }
    return base_->RegSetValueExA(name, type, data);
  }

  int32_t RegCloseKey() override {
    // A planned failure does not close the base key; it stays with this wrapper, which still owns
    // it.
    if (const int32_t code = faults_.Count(RegistryCall::kRegCloseKey)) {
      return code;
    }
    return base_->RegCloseKey();
  }

 private:
  FaultPlan<RegistryCall>& faults_;
  std::unique_ptr<RegistryKey> base_;
};

}  // namespace

std::unique_ptr<FileSearch> ErrorFiles::FindFirstFileA(
    const std::string& pattern, FindData* data, Status* failure) {
  if (const int32_t code = faults.Count(FilesCall::kFindFirstFileA)) {
    if (failure != nullptr) *failure = Failed(code);
    return nullptr;
  }
  // The search is returned unwrapped, so only its start can be failed here.
  return base_.FindFirstFileA(pattern, data, failure);
}

uint32_t ErrorFiles::GetFileAttributesA(const std::string& path,
                                        Status* failure) {
  if (const int32_t code = faults.Count(FilesCall::kGetFileAttributesA)) {
    if (failure != nullptr) *failure = Failed(code);
    return kInvalidFileAttributes;
  }
  return base_.GetFileAttributesA(path, failure);
}

Status ErrorFiles::Rename(const std::string& from, const std::string& to) {
  if (const int32_t code = faults.Count(FilesCall::kRename)) {
    return Failed(code);
  }
  return base_.Rename(from, to);
}

Status ErrorFiles::OpenFolder(const std::string& path,
                              std::unique_ptr<Folder>* folder) {
  if (const int32_t code = faults.Count(FilesCall::kOpenFolder)) {
    return Failed(code);
  }
  std::unique_ptr<Folder> opened;
  const Status s = base_.OpenFolder(path, &opened);
  // From here on the folder's own calls are counted in the same plan, under the Folder kinds.
  if (s.ok())
    *folder = std::make_unique<ErrorFolder>(faults, std::move(opened));
  return s;
}

Status ErrorFiles::RemedyFile(const std::string& path,
                              const std::string* new_path,
                              const FileIdentity& identified,
                              std::string* renamed_to) {
  if (const int32_t code = faults.Count(FilesCall::kRemedyFile)) {
    // Returning before the base is called means the file is neither changed nor renamed, and
    // renamed_to is left unwritten.
    return Failed(code);
  }
  return base_.RemedyFile(path, new_path, identified, renamed_to);
}

Status ErrorFiles::CurrentFolderOfDrive(const std::string& path,
                                        std::string* folder) {
  if (const int32_t code = faults.Count(FilesCall::kCurrentFolderOfDrive)) {
    return Failed(code);
  }
  return base_.CurrentFolderOfDrive(path, folder);
}

Status ErrorFiles::ChangeFolder(const std::string& path) {
  if (const int32_t code = faults.Count(FilesCall::kChangeFolder)) {
    return Failed(code);
  }
  return base_.ChangeFolder(path);
}

Status ErrorFiles::FullPath(const std::string& path, std::string* full) {
  if (const int32_t code = faults.Count(FilesCall::kFullPath)) {
    return Failed(code);
  }
  return base_.FullPath(path, full);
}

std::unique_ptr<Snapshot> ErrorProcesses::CreateToolhelp32Snapshot(
    uint32_t flags, uint32_t process_id) {
  // Null is the whole answer, so the value of the code is lost and only its being non-zero
  // matters.
  if (faults.Count(ProcessCall::kCreateToolhelp32Snapshot) != 0) return nullptr;
  return base_.CreateToolhelp32Snapshot(flags, process_id);
}

std::unique_ptr<ProcessHandle> ErrorProcesses::OpenProcess(uint32_t access,
                                                           bool inherit,
                                                           uint32_t process_id,
                                                           Status* failure) {
  if (const int32_t code = faults.Count(ProcessCall::kOpenProcess)) {
    if (failure != nullptr) *failure = Failed(code);
    return nullptr;
  }
  std::unique_ptr<ProcessHandle> opened =
      base_.OpenProcess(access, inherit, process_id, failure);
  // A real failure stays null, with the reason as the base gave it. Wrapping it would give the
  // caller a non-null handle with nothing behind it.
  if (opened == nullptr) return nullptr;
  return std::make_unique<ErrorProcessHandle>(faults, std::move(opened));
}

uint32_t ErrorRegistry::GetSystemDirectoryA(std::string* buffer,
                                            uint32_t size) {
  // The buffer is still filled to the size asked for, so a caller that ignores the 0 finds NULs
  // and not its earlier text.
  if (faults.Count(RegistryCall::kGetSystemDirectoryA) != 0) {
    *buffer = std::string(size, '\0');
    return 0;
  }
  return base_.GetSystemDirectoryA(buffer, size);
}

int32_t ErrorRegistry::RegOpenKeyExA(uint32_t root, const std::string& key,
                                     uint32_t access,
                                     std::unique_ptr<RegistryKey>* opened) {
  // Clearing comes before the count, so a planned failure cannot leave a key from an earlier call
  // in the caller's pointer.
  opened->reset();
  if (const int32_t code = faults.Count(RegistryCall::kRegOpenKeyExA)) {
    return code;
  }
  std::unique_ptr<RegistryKey> key_opened;
  const int32_t status = base_.RegOpenKeyExA(root, key, access, &key_opened);
  // The test is on the key and not on the status, so the wrapper is made exactly when there is a
  // key to hold; the base's status is returned unchanged either way.
  if (key_opened != nullptr) {
    *opened = std::make_unique<ErrorKey>(faults, std::move(key_opened));
  }
  return status;
}

}  // namespace quil::testing
