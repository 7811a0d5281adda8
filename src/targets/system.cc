/*
 * Builds the platform's seams and supplies fallback answers for process and registry calls.
 */
#include "targets/system.h"

#include "base/run_time_error.h"

namespace quil {

// Members initialize in declaration order, so `files` must stay declared before `registry`, which
// is built from it.
NativeSystem::NativeSystem()
    : files(NewNativeFileSystem()),
      processes(NewNativeProcessTable()),
      registry(NewNativeRegistryAccess(*files)) {}

bool ProcessTable::MayRunAsProgram(std::string_view /*head*/) { return true; }

std::unique_ptr<ProcessHandle> NoProcesses::OpenProcess(uint32_t, bool,
                                                        uint32_t,
                                                        Status* failure) {
  // An installation at rest runs nothing.
  if (failure != nullptr) *failure = Status::Error(err::kProcessEnded);
  return nullptr;
}

// On false both strings are left untouched, so callers must check the result first.
bool RegistryAccess::Wow64SystemFolders(std::string* /*native*/,
                                        std::string* /*wow64*/) {
  return false;
}

}  // namespace quil
