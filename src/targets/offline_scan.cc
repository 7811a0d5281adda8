#include "targets/offline_windows.h"
#include "targets/path_helpers.h"
#include "targets/startup_areas.h"

namespace quil {

void ScanOfflineInstallation(OfflineSystem& sys, ScanWindow& window,
                             DirectoryQueue& List2, std::string& StartupDir) {
  const std::string& root = sys.Root();
  window.AddLog(root + "\tprocesses: none run in an offline installation");
  window.SetTerminateVirEnabled(false);
  Registry registry(sys, window);

  if (sys.Profiles().empty()) {
    window.AddLog(root + "\terror: no user profile found");
    window.NotExamined();
  }
  for (size_t i = 0; i < sys.Profiles().size(); ++i) {
    std::string why;
    if (!sys.SelectProfile(i, &why).ok()) {
      window.AddLog(sys.ProfileHive(i) + "\terror: " + why);
      window.NotExamined();
      continue;
    }
    // Asked quietly first: a profile without the key (a service's) is no
    // reason for message boxes in the middle of the scan.
    std::unique_ptr<RegistryKey> probe;
    if (sys.RegOpenKeyExA(kHkeyCurrentUser, kShellFoldersKey, kKeyAllAccess,
                          &probe) != kErrorSuccess) {
      window.AddLog(sys.ProfileHive(i) + "\tno Startup folder registered");
      continue;
    }
    probe.reset();
    ScanStartupFolder(sys, window, registry, List2, StartupDir);
  }

  std::string buffer;
  if (sys.GetSystemDirectoryA(&buffer, kMaxPath) == 0) {
    window.AddLog(root + "\terror: no Windows" + sys.PathSeparator() +
                  "System32 folder");
    window.NotExamined();
    return;
  }
  const std::string SystemDir = TrimNull(buffer);
  // 64-bit Windows keeps the 32-bit programs' entries in a key of their own.
  for (const char* key : {kRunOnceKey, kRunOnceWow64Key}) {
    std::unique_ptr<RegistryKey> probe;
    const int32_t status =
        sys.RegOpenKeyExA(kHkeyLocalMachine, key, kKeyAllAccess, &probe);
    if (status == kErrorFileNotFound) continue;
    if (status != kErrorSuccess) {
      // A hive that could not be read again after a failed write.
      window.AddLog("HKEY_LOCAL_MACHINE\\" + std::string(key) +
                    "\terror: the key cannot be read (error " +
                    std::to_string(status) + ")");
      window.NotExamined();
      continue;
    }
    probe.reset();
    ScanRunOnce(sys, window, registry, SystemDir, key);
  }
  SucheDatein(sys, window, List2, SystemDir, "*.dll", /*Rek=*/false);
}

}  // namespace quil
