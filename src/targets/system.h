// The three system-call seams the scan goes through, bundled for the code
// that needs them all: folders and files, processes, registry. Each has its
// own interface header and implementations; this holds references only.

#ifndef QUIL_TARGETS_SYSTEM_H_
#define QUIL_TARGETS_SYSTEM_H_

#include <memory>

#include "targets/file_system.h"
#include "targets/process_table.h"
#include "targets/registry_access.h"

namespace quil {

// The seams one scan uses; they must outlive it.
struct System {
  FileSystem& files;
  ProcessTable& processes;
  RegistryAccess& registry;
};

// The seams of the platform this program was built for, owned; only the
// programs' main files and tests on the real system make them.
struct NativeSystem {
  NativeSystem();

  System get() const { return {*files, *processes, *registry}; }

  std::unique_ptr<FileSystem> files;
  std::unique_ptr<ProcessTable> processes;
  std::unique_ptr<RegistryAccess> registry;
};

}  // namespace quil

#endif  // QUIL_TARGETS_SYSTEM_H_
