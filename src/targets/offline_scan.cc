/*
 * Scans one offline installation through the seams of its OfflineSystem, in a fixed order: the
 * Startup folder of each profile, then the system folder, the RunOnce keys of both registry views
 * and last the DLLs. Selecting a profile changes what HKEY_CURRENT_USER means for the calls that
 * follow, so each profile is scanned before the next is selected. Areas that cannot be read are
 * logged and marked in the window as not examined, and the scan goes on where it can.
 * InstallationPlaces supplies the variables and path mapping used to resolve RunOnce commands.
 */
#include <algorithm>
#include <map>
#include <memory>

#include "base/text.h"
#include "targets/offline_windows.h"
#include "targets/path_helpers.h"
#include "targets/startup_areas.h"

namespace quil {

namespace {

constexpr char kWindowsNtVersionKey[] =
    "Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char kWindowsVersionKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), AsciiLower);
  return text;
}

// The text of `name` in the HKEY_LOCAL_MACHINE key `key`; nullopt when it
// is missing or no text.
std::optional<std::string> MachineText(RegistryAccess& sys, const char* key,
                                       const std::string& name) {
  std::unique_ptr<RegistryKey> opened;
  if (sys.RegOpenKeyExA(kHkeyLocalMachine, key, kKeyAllAccess, &opened) !=
      kErrorSuccess) {
    return std::nullopt;
  }
  uint32_t type = 0;
  uint32_t length = kMaxPath;
  std::string data(length, ' ');
  int32_t status = opened->RegQueryValueExA(name, &type, &data, &length);
  // The first call leaves the needed size in `length`, so the second gets a buffer that fits a
  // value longer than kMaxPath.
  if (status == kErrorMoreData) {
    data.assign(length, ' ');
    status = opened->RegQueryValueExA(name, &type, &data, &length);
  }
  constexpr uint32_t kRegExpandSz = 2;
  // Expandable text is accepted too, but variables inside it are not expanded here.
  if (status != kErrorSuccess || (type != kRegSz && type != kRegExpandSz)) {
    return std::nullopt;
  }
  // Past `length` the buffer still holds the blanks it was filled with.
  return TrimNull(data.substr(0, length));
}

// The variables a RunOnce entry of the installation may hold, as Windows
// sets them from its own registry; names compared without case.
std::map<std::string, std::string> InstallationVariables(RegistryAccess& sys) {
  std::string root = MachineText(sys, kWindowsNtVersionKey, "SystemRoot")
                         .value_or("C:\\Windows");
  // "D:\WINNT" gives "D:"; a root without a drive letter falls back to "C:".
  const std::string drive =
      root.size() >= 2 && root[1] == ':' ? root.substr(0, 2) : "C:";
  // The names are in lower case because the lookup folds the name it is asked for. These entries
  // exist even when the registry has none of the values.
  std::map<std::string, std::string> v = {
      {"systemdrive", drive},
      {"systemroot", root},
      {"windir", root},
      {"programfiles", drive + "\\Program Files"},
  };
  const struct {
    const char* variable;
    const char* value;
  } kFolders[] = {
      {"programfiles", "ProgramFilesDir"},
      {"programfiles(x86)", "ProgramFilesDir (x86)"},
      {"programw6432", "ProgramW6432Dir"},
      {"commonprogramfiles", "CommonFilesDir"},
      {"commonprogramfiles(x86)", "CommonFilesDir (x86)"},
  };
  for (const auto& f : kFolders) {
    // A registry value replaces the default for programfiles. The other folder variables have no
    // default and stay undefined when their value is missing.
    if (auto text = MachineText(sys, kWindowsVersionKey, f.value)) {
      v[f.variable] = std::move(*text);
    }
  }
  return v;
}

}  // namespace

ProgramPlaces InstallationPlaces(OfflineSystem& sys,
                                 const std::string& SystemDir) {
  // Copies of the ProgramPlaces share this one map, which is filled once, so the registry is not
  // read again for each variable.
  auto vars = std::make_shared<const std::map<std::string, std::string>>(
      InstallationVariables(sys.seams().registry));
  return {SystemDir,
          [vars](const std::string& name) -> std::optional<std::string> {
            const auto it = vars->find(Lower(name));
            if (it == vars->end()) return std::nullopt;
            return it->second;
          },
          [&sys](const std::string& path,
                 std::string* why) -> std::optional<std::string> {
            // Refused before mapping, so that the reason given is the network path and not a place
            // outside the installation.
            if (path.starts_with("\\\\") || path.starts_with("//")) {
              *why = "a network path";
              return std::nullopt;
            }
            std::optional<std::string> mapped = sys.MapWindowsPath(path);
            if (!mapped) *why = "it lies outside the installation";
            return mapped;
          }};
}

void ScanOfflineInstallation(OfflineSystem& sys, ScanWindow& window,
                             DirectoryQueue& List2, std::string& StartupDir) {
  const System seams = sys.seams();
  const std::string& root = sys.Root();
  window.AddLog(LogName(root) +
                "\tprocesses: none run in an offline installation");
  window.SetTerminateVirEnabled(false);
  Registry registry(seams.registry, window);

  // Having no profiles does not end the scan: the machine's RunOnce keys and system folders are
  // still covered below.
  if (sys.Profiles().empty()) {
    window.AddLog(LogName(root) + "\terror: no user profile found");
    window.NotExamined();
  }
  for (size_t i = 0; i < sys.Profiles().size(); ++i) {
    std::string why;
    // On failure HKEY_CURRENT_USER is missing, so there is nothing to scan for this profile; the
    // next one is still tried.
    if (!sys.SelectProfile(i, &why).ok()) {
      window.AddLog(LogName(sys.ProfileHive(i)) + "\terror: " + why);
      window.NotExamined();
      continue;
    }
    // Asked quietly first: a profile without the key (a service's) is no
    // reason for message boxes in the middle of the scan.
    std::unique_ptr<RegistryKey> probe;
    if (seams.registry.RegOpenKeyExA(kHkeyCurrentUser, kShellFoldersKey,
                                     kKeyAllAccess, &probe) != kErrorSuccess) {
      window.AddLog(LogName(sys.ProfileHive(i)) +
                    "\tno Startup folder registered");
      continue;
    }
    // The probe is closed before the real scan step starts.
    probe.reset();
    ScanStartupFolder(seams, window, registry, List2, StartupDir);
  }

  std::string buffer;
  // Both the RunOnce entries and the DLL scan need this folder, so the scan ends here without it.
  // The profiles have been covered by then.
  if (seams.registry.GetSystemDirectoryA(&buffer, kMaxPath) == 0) {
    window.AddLog(LogName(root) + "\terror: no Windows" +
                  seams.files.PathSeparator() + "System32 folder");
    window.NotExamined();
    return;
  }
  const std::string SystemDir = TrimNull(buffer);
  // A 64-bit installation keeps the 32-bit programs' files in SysWOW64.
  std::string wow64;
  const ProgramPlaces places = InstallationPlaces(sys, SystemDir);
  // With SystemRoot "C:\Windows" this looks for "C:\Windows\SysWOW64" under the root. `wow64`
  // stays empty unless that folder exists.
  if (const auto folder = sys.MapWindowsPath(
          places.variable("SystemRoot").value_or("") + "\\SysWOW64");
      folder && DirExists(seams.files, *folder)) {
    wow64 = *folder;
  }
  // The folders are held by reference, so `wow64` must have its final value before this table is
  // built.
  const struct {
    const char* key;
    const std::string& folder;
  } kViews[] = {{kRunOnceKey, SystemDir},
                {kRunOnceWow64Key, wow64.empty() ? SystemDir : wow64}};
  for (const auto& view : kViews) {
    std::unique_ptr<RegistryKey> probe;
    const int32_t status = seams.registry.RegOpenKeyExA(
        kHkeyLocalMachine, view.key, kKeyAllAccess, &probe);
    // A missing key means no entries, as in a 32-bit installation without the WOW6432Node view,
    // and is no error.
    if (status == kErrorFileNotFound) continue;
    if (status != kErrorSuccess) {
      // A hive that could not be read again after a failed write.
      window.AddLog("HKEY_LOCAL_MACHINE\\" + std::string(view.key) +
                    "\terror: the key cannot be read (error " +
                    std::to_string(status) + ")");
      window.NotExamined();
      continue;
    }
    probe.reset();
    // A copy for each view, so that a bare program name is looked up in that view's folder and
    // `places` stays unchanged.
    ProgramPlaces in_view = places;
    in_view.SystemDir = view.folder;
    ScanRunOnce(seams, window, registry, in_view, view.key);
  }
  SucheDatein(seams.files, window, List2, SystemDir, "*.dll", /*Rek=*/false);
  // Skipped without a SysWOW64 folder; the fallback to SystemDir above is for the RunOnce view,
  // and that folder has just been listed.
  if (!wow64.empty()) {
    SucheDatein(seams.files, window, List2, wow64, "*.dll", /*Rek=*/false);
  }
}

}  // namespace quil
