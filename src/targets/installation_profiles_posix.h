// The user profiles of an installation scanned offline: those its
// ProfileList names, else the folders of Users and Documents and Settings
// that hold a user hive; each hive once. Linux only.

#ifndef QUIL_TARGETS_INSTALLATION_PROFILES_POSIX_H_
#define QUIL_TARGETS_INSTALLATION_PROFILES_POSIX_H_

#include <hivex.h>

#include <string>
#include <vector>

#include "targets/file_system.h"
#include "targets/installation_paths.h"

namespace quil {

struct InstallationProfile {
  std::string folder;        // the profile's folder, under the root
  std::string hive;          // its NTUSER.DAT, under the root
  std::string windows_path;  // the folder as Windows names it
};

// The profiles of the installation whose SOFTWARE hive is `software` (null
// when it cannot be read), folders reached through `files` and `paths`.
std::vector<InstallationProfile> FindProfiles(hive_h* software,
                                              FileSystem& files,
                                              InstallationPaths& paths);

}  // namespace quil

#endif  // QUIL_TARGETS_INSTALLATION_PROFILES_POSIX_H_
