// Any bytes as the SOFTWARE hive of an installation scanned offline,
// through the offline System as a rescue scan uses it: opened, its profiles
// looked for, its RunOnce keys enumerated to the end. hivex reads the file;
// the System must neither crash nor loop, and a hive it refuses must come
// with a reason.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "targets/offline_windows.h"
#include "targets/startup_areas.h"
#include "targets/system.h"

namespace {

namespace fs = std::filesystem;

// One installation folder for the whole run, removed at its end; each
// input replaces its hive.
struct Installation {
  Installation() {
    path = (fs::temp_directory_path() / "quil-offline-fuzz-XXXXXX").string();
    if (mkdtemp(path.data()) == nullptr) abort();
    fs::create_directories(path + "/Windows/System32/config");
  }
  ~Installation() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string path;
};

const std::string& Root() {
  static const Installation installation;
  return installation.path;
}

void Enumerate(quil::RegistryAccess& sys, uint32_t root,
               const std::string& key) {
  std::unique_ptr<quil::RegistryKey> opened;
  if (sys.RegOpenKeyExA(root, key, quil::kKeyAllAccess, &opened) !=
      quil::kErrorSuccess) {
    return;
  }
  for (uint32_t index = 0;; ++index) {
    std::string name, data;
    uint32_t name_length = 100, data_length = 100, type = 0;
    const int32_t status = opened->RegEnumValueA(index, &name, &name_length,
                                                 &type, &data, &data_length);
    // As the RunOnce pass: only the end or a failure of the whole key
    // ends it; a value that cannot be read is passed by.
    if (status == quil::kErrorNoMoreItems ||
        quil::KeyCannotBeEnumerated(status)) {
      break;
    }
    QUIL_FUZZ_CHECK(index < 1000000, "the enumeration does not end");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const quil::NativeSystem native;
  static std::unique_ptr<quil::InstallationFinder> finder =
      quil::NewNativeInstallationFinder(native.get());
  {
    std::ofstream out(Root() + "/Windows/System32/config/SOFTWARE",
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data),
              static_cast<std::streamsize>(size));
  }
  std::unique_ptr<quil::OfflineSystem> sys;
  std::string why;
  if (!finder->Open(Root(), nullptr, &sys, &why).ok()) {
    QUIL_FUZZ_CHECK(!why.empty(), "a refused hive without a reason");
    return 0;
  }
  Enumerate(sys->seams().registry, quil::kHkeyLocalMachine, quil::kRunOnceKey);
  Enumerate(sys->seams().registry, quil::kHkeyLocalMachine,
            quil::kRunOnceWow64Key);
  for (size_t i = 0; i < sys->Profiles().size(); ++i) {
    std::string reason;
    if (sys->SelectProfile(i, &reason).ok()) {
      Enumerate(sys->seams().registry, quil::kHkeyCurrentUser,
                quil::kShellFoldersKey);
    }
  }
  return 0;
}
