#include "targets/offline_windows.h"

namespace quil {

// Windows scans its own registry live; installations of other drives are
// walked as folders.
std::unique_ptr<InstallationFinder> NewNativeInstallationFinder(const System&) {
  return nullptr;
}

}  // namespace quil
