/*
 * Lists the user profiles of an installation, first from the profile list in the hive and, only
 * when that gives none, from the usual parent folders of profiles. Both ways feed one
 * ProfileSearch, which drops folders without a user hive and hives already seen, so the first path
 * to reach a hive is the one kept.
 */
#include "targets/installation_profiles_posix.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "targets/hive_store_posix.h"
#include "targets/path_helpers.h"

namespace quil {

namespace {

constexpr char kUserHive[] = "NTUSER.DAT";
constexpr char kProfileListKey[] =
    "Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

class ProfileSearch {
 public:
  ProfileSearch(FileSystem& files, InstallationPaths& paths)
      : files_(files), paths_(paths) {}

  // The folder `folder` as a profile when it holds an NTUSER.DAT that was
  // not seen before.
  void Add(const std::string& folder, const std::string& windows_path) {
    const std::optional<std::string> hive =
        paths_.FindNoCase(folder, kUserHive);
    if (!hive) return;
    const std::string file = folder + "/" + *hive;
    if (!FileExists(files_, file)) return;
    FileIdentity id;
    // Two folder names leading to one hive file give one profile. When the identity cannot be
    // read, the insert is skipped and the profile is added regardless, so it may then appear
    // twice.
    if (files_.IdentityOf(file, &id).ok() &&
        !seen_.insert({id.volume, id.index}).second) {
      return;
    }
    found.push_back({folder, file, windows_path});
  }

  std::vector<InstallationProfile> found;

 private:
  FileSystem& files_;
  InstallationPaths& paths_;
  std::set<std::pair<uint64_t, uint64_t>> seen_;
};

}  // namespace

std::vector<InstallationProfile> FindProfiles(hive_h* h, FileSystem& files,
                                              InstallationPaths& paths) {
  ProfileSearch search(files, paths);
  const hive_node_h list =
      h == nullptr
          ? 0
          : FindNode(h, hivex_root(h), SplitWindowsPath(kProfileListKey));
  if (list != 0) {
    Malloced<hive_node_h> children(hivex_node_children(h, list));
    // hivex ends the array with a zero and returns null on failure, which skips the loop.
    for (size_t i = 0; children && children.get()[i] != 0; ++i) {
      const auto image = TextValue(h, children.get()[i], "ProfileImagePath");
      if (!image) continue;
      // No profile is known yet, so %USERPROFILE% stays as written.
      const std::string windows_path = paths.Expand(*image, {});
      if (const auto folder = paths.Map(windows_path)) {
        search.Add(*folder, windows_path);
      }
    }
  }
  // A member of a local is not moved implicitly on return; without std::move the vector would be
  // copied.
  if (!search.found.empty()) return std::move(search.found);
  for (const char* parent : {"Users", "Documents and Settings"}) {
    const std::optional<std::string> folder = paths.Map(parent);
    if (!folder) continue;
    FindData data;
    std::unique_ptr<FileSearch> listing =
        files.FindFirstFileA(*folder + "/*", &data, nullptr);
    std::vector<std::string> names;
    for (bool more = listing != nullptr; more;
         more = listing->FindNextFileA(&data)) {
      const std::string name = TrimNull(data.cFileName);
      if (name != "." && name != "..") names.push_back(name);
    }
    // The first of several names for one hive wins, so sorting keeps the result independent of the
    // listing order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (DirExists(files, *folder + "/" + name)) {
        search.Add(*folder + "/" + name,
                   paths.system_drive() + "\\" + parent + "\\" + name);
      }
    }
  }
  return std::move(search.found);
}

}  // namespace quil
