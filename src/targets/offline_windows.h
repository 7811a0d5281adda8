// A Windows installation scanned offline: its system drive mounted on this
// machine at a root folder, its registry read from the hive files under it.
// The default-areas scan runs on such an installation as on a live system,
// with its folders reached beneath the root, its hives as the registry and
// no processes.

#ifndef QUIL_TARGETS_OFFLINE_WINDOWS_H_
#define QUIL_TARGETS_OFFLINE_WINDOWS_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "engine/scan_window.h"
#include "targets/startup_areas.h"
#include "targets/system.h"
#include "targets/walker.h"

namespace quil {

inline constexpr char kRunOnceWow64Key[] =
    "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The seams of an installation: a registry over its hive files:
// HKEY_LOCAL_MACHINE\Software from Windows/System32/config/SOFTWARE and
// HKEY_CURRENT_USER from the NTUSER.DAT of the profile selected. Paths read
// from the registry (Shell Folders "Startup") come back mapped under the
// root, each name matched without case. Every file call takes a path under
// the root and reaches it beneath the root folder held open, links and ".."
// resolved as the installation sees them, never out of it (a path whose
// text is not under the root fails); folders it opens follow their links
// the same way. There are no processes (CreateToolhelp32Snapshot fails).
//
// RegSetValueExA writes the hive, under a lock on its folder and only while
// the file on disk is still the one loaded: a backup beside it first (once
// for each hive and object, written whole under a temporary name), then the
// new hive in a temporary file of the same folder, flushed and renamed over
// the old one; the signals that end the program wait meanwhile. A hive left
// dirty by Windows or on a read-only mount is not written. Every write and
// refusal is told through the log function with the reason.
class OfflineSystem {
 public:
  OfflineSystem() = default;
  OfflineSystem(const OfflineSystem&) = delete;
  OfflineSystem& operator=(const OfflineSystem&) = delete;
  virtual ~OfflineSystem() = default;

  // The installation's seams: its folders, no processes, its hives.
  virtual System seams() = 0;

  // The root folder, as given.
  virtual const std::string& Root() const = 0;

  // The user profiles found: the folders holding their NTUSER.DAT.
  virtual const std::vector<std::string>& Profiles() const = 0;

  // Makes the profile `index` HKEY_CURRENT_USER. Fails with a reason in
  // `*why` when its hive cannot be read; HKEY_CURRENT_USER is then missing.
  virtual Status SelectProfile(size_t index, std::string* why) = 0;

  // The file of the profile `index`'s hive.
  virtual std::string ProfileHive(size_t index) const = 0;

  // A Windows path, variables of the installation expanded, as a path
  // under the root; nullopt for another drive or what cannot be resolved.
  virtual std::optional<std::string> MapWindowsPath(
      const std::string& path) = 0;
};

// Receives the lines an offline System has to tell (hive writes).
using OfflineLog = std::function<void(const std::string& line)>;

// Finds and opens the installations a rescue scan covers.
class InstallationFinder {
 public:
  InstallationFinder() = default;
  InstallationFinder(const InstallationFinder&) = delete;
  InstallationFinder& operator=(const InstallationFinder&) = delete;
  virtual ~InstallationFinder() = default;

  // The roots to scan: the folder in QUIL_WINDOWS_ROOT when that is set,
  // else every mounted file system whose root holds
  // Windows/System32/config/SOFTWARE (names compared without case), each
  // installation once. Empty when none is found.
  virtual std::vector<std::string> Roots() = 0;

  // Opens the installation at `root`. Fails, with the reason in `*why`,
  // when its SOFTWARE hive is missing or cannot be read. `log` must stay
  // callable while the System lives.
  virtual Status Open(const std::string& root, OfflineLog log,
                      std::unique_ptr<OfflineSystem>* opened,
                      std::string* why) = 0;
};

// The finder of this platform, whose clock, environment and process id are
// `native`'s (which must outlive it); null where installations are not
// scanned offline (Windows scans its own live registry).
std::unique_ptr<InstallationFinder> NewNativeInstallationFinder(
    const System& native);

// Where the RunOnce entries of the installation `sys` find their programs:
// a bare name in `SystemDir`; the variables Windows sets from its registry
// (SystemDrive, SystemRoot, windir, the program folders); a full path
// mapped under the root, never a network path or another drive. `sys` must
// outlive the result.
ProgramPlaces InstallationPlaces(OfflineSystem& sys,
                                 const std::string& SystemDir);

// The default-areas scan of one installation: one line for the process
// pass that an offline installation has none for, the Startup folder of
// every profile, the RunOnce entries of both registry views resolved
// against its system folder (the 32-bit view's against SysWOW64 when the
// installation has one), and the "*.dll" files of those folders.
void ScanOfflineInstallation(OfflineSystem& sys, ScanWindow& window,
                             DirectoryQueue& List2, std::string& StartupDir);

}  // namespace quil

#endif  // QUIL_TARGETS_OFFLINE_WINDOWS_H_
