/*
 * Finds Windows installations on the mounted file systems and opens them for the offline scan.
 * NativeFinder probes each mount point with a short-lived OfflineWindows, and its Open builds
 * another that loads the SOFTWARE hive, learns the system drive and collects the profiles. Within
 * an OfflineWindows the file system, the path mapper and the registry work on the same root. User
 * hives are loaded one at a time, when a profile is selected.
 */
#include <errno.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/run_time_error.h"
#include "targets/hive_registry_posix.h"
#include "targets/hive_store_posix.h"
#include "targets/installation_paths.h"
#include "targets/installation_profiles_posix.h"
#include "targets/mount_scan_posix.h"
#include "targets/offline_windows.h"
#include "targets/path_helpers.h"
#include "targets/rooted_file_system_posix.h"

namespace quil {

namespace {

constexpr char kSoftwareHive[] = "Windows\\System32\\config\\SOFTWARE";
// Has no leading "Software" because the root of the SOFTWARE hive already stands for that key.
constexpr char kCurrentVersionKey[] = "Microsoft\\Windows NT\\CurrentVersion";

// An installation: its folders beneath the root, no processes, the
// registry of its hives.
class OfflineWindows final : public OfflineSystem {
 public:
  // Holds the root folder open from now on: every path of the
  // installation is reached beneath it, whatever the root's path leads to
  // later.
  OfflineWindows(const System& native, std::string root, OfflineLog log)
      : native_(native.files),
        files_(native.files, std::move(root)),
        processes_(native.processes.GetCurrentProcessId()),
        paths_(files_, files_.root()),
        registry_(files_, paths_, files_.root(), std::move(log)) {}

  // The order matters: the hive gives the system drive, and the drive must be set before
  // FindProfiles resolves folders through the same `paths_`.
  bool Open(std::string* why) {
    if (files_.root_fd() < 0) {
      *why =
          "the folder cannot be opened (" + Reason(files_.root_error()) + ")";
      return false;
    }
    const std::optional<std::string> software = paths_.Map(kSoftwareHive);
    std::string reason;
    if (software) registry_.SetSoftware(OpenHive(*software, &reason));
    Hive* hive = registry_.software();
    // Covers both a hive file that was not found, where `reason` is still empty, and one that
    // could not be opened.
    if (hive == nullptr) {
      *why = "the SOFTWARE hive " +
             (software ? reason : std::string("cannot be read (not found)"));
      return false;
    }
    const hive_node_h version = FindNode(hive->h(), hivex_root(hive->h()),
                                         SplitWindowsPath(kCurrentVersionKey));
    // "D:\Windows" sets the drive to "D:". Without a usable value the mapper keeps the drive it
    // started with.
    if (const auto system_root = TextValue(hive->h(), version, "SystemRoot");
        system_root && system_root->size() >= 2 && (*system_root)[1] == ':') {
      paths_.set_system_drive(system_root->substr(0, 2));
    }
    for (InstallationProfile& profile :
         FindProfiles(hive->h(), files_, paths_)) {
      // The folder is copied before the profile is moved from. Both lists grow together, so one
      // index fits both.
      profiles_.push_back(profile.folder);
      profiles_found_.push_back(std::move(profile));
    }
    return true;
  }

  // Whether the installation holds its SOFTWARE hive.
  bool HasSoftwareHive() {
    // Needs no earlier Open: it maps the path and checks for the file without loading the hive,
    // which is enough for a probe.
    const std::optional<std::string> hive = paths_.Map(kSoftwareHive);
    return hive && FileExists(files_, *hive);
  }

  System seams() override { return {files_, processes_, registry_}; }
  const std::string& Root() const override { return files_.root(); }
  const std::vector<std::string>& Profiles() const override {
    return profiles_;
  }
  std::string ProfileHive(size_t index) const override {
    return profiles_found_.at(index).hive;
  }
  std::optional<std::string> MapWindowsPath(const std::string& path) override {
    return paths_.Map(path);
  }
  Status SelectProfile(size_t index, std::string* why) override {
    // The previous hive is dropped first, so a failure below cannot leave another profile's keys
    // showing as HKEY_CURRENT_USER.
    registry_.SetUser(nullptr, {});
    const InstallationProfile& profile = profiles_found_.at(index);
    std::string reason;
    std::unique_ptr<Hive> hive = OpenHive(profile.hive, &reason);
    if (!hive) {
      *why = "the user hive " + reason;
      return Status::Error(err::kPathFileAccess);
    }
    registry_.SetUser(std::move(hive), profile.windows_path);
    return Status::Ok();
  }

 private:
  std::unique_ptr<Hive> OpenHive(const std::string& path, std::string* why) {
    std::string relative;
    // The hive is opened relative to the root's descriptor, so a path that cannot be expressed
    // beneath the root is refused.
    if (!files_.Relative(path, &relative)) {
      *why = "cannot be read (outside the installation)";
      return nullptr;
    }
    return Hive::Open(native_, files_.root_fd(), relative, path, why);
  }

  FileSystem& native_;
  // Must stay declared before `paths_` and `registry_`: members are built in this order, and both
  // are constructed from it.
  RootedFileSystem files_;
  NoProcesses processes_;
  InstallationPaths paths_;
  HiveRegistry registry_;
  std::vector<std::string> profiles_;
  std::vector<InstallationProfile> profiles_found_;
};

class NativeFinder final : public InstallationFinder {
 public:
  explicit NativeFinder(const System& native) : native_(native) {}

  std::vector<std::string> Roots() override {
    // A root named this way is returned unchecked and replaces the search of the mounts; a missing
    // hive shows up when it is opened.
    if (const auto named =
            native_.files.EnvironmentVariable("QUIL_WINDOWS_ROOT");
        named && !named->empty()) {
      return {*named};
    }
    std::vector<std::string> roots;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (const std::string& mount : MountPoints(native_.files)) {
      // Gets no log, as the probe just looks for a file and writes no hive.
      OfflineWindows probe(native_, mount, nullptr);
      if (!probe.HasSoftwareHive()) continue;
      FileIdentity id;
      // The same folder mounted at two places has one volume and index pair, so the first mount
      // listed is kept. A root whose identity cannot be read is kept as well.
      if (native_.files.IdentityOf(mount, &id).ok() &&
          !seen.insert({id.volume, id.index}).second) {
        continue;
      }
      roots.push_back(mount);
    }
    return roots;
  }

  Status Open(const std::string& root, OfflineLog log,
              std::unique_ptr<OfflineSystem>* opened,
              std::string* why) override {
    // `*opened` is set on success alone; after a failure the partly opened installation is
    // destroyed on return.
    auto sys = std::make_unique<OfflineWindows>(native_, root, std::move(log));
    if (!sys->Open(why)) return Status::Error(err::kPathFileAccess);
    *opened = std::move(sys);
    return Status::Ok();
  }

 private:
  // Its parts still belong to the caller, who must keep them alive as long as the finder and what
  // it opens.
  System native_;
};

}  // namespace

std::unique_ptr<InstallationFinder> NewNativeInstallationFinder(
    const System& native) {
  return std::make_unique<NativeFinder>(native);
}

}  // namespace quil
