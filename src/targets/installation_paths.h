// Windows paths of an installation scanned offline as paths of this
// machine: the system drive and the variables Windows sets for it
// expanded, then every part matched without case against the folders of
// the installation (as a case-sensitive mount shows them) under its root.

#ifndef QUIL_TARGETS_INSTALLATION_PATHS_H_
#define QUIL_TARGETS_INSTALLATION_PATHS_H_

#include <optional>
#include <string>
#include <vector>

#include "targets/file_system.h"

namespace quil {

// The parts of a key path or Windows path, split at '\\' and '/', empty
// parts dropped.
std::vector<std::string> SplitWindowsPath(const std::string& path);

class InstallationPaths {
 public:
  // `files` reaches the installation's folders by paths under `root` (the
  // root without trailing slashes); it must outlive this object.
  InstallationPaths(FileSystem& files, std::string root)
      : files_(files), root_(std::move(root)) {}

  // The drive letter and colon the installation was installed on ("C:"
  // until told otherwise).
  const std::string& system_drive() const { return system_drive_; }
  void set_system_drive(std::string drive) { system_drive_ = std::move(drive); }

  // Maps the Windows path `path` (variables of the system drive, and with
  // `profile` the profile's, expanded) to the path under the root: nullopt
  // for another drive or a way out.
  std::optional<std::string> Map(std::string path,
                                 const std::string& profile = {});

  // %SystemDrive%, %SystemRoot%, %windir% and %USERPROFILE% (`profile`, the
  // profile's Windows path) expanded, names without case; others stay.
  std::string Expand(const std::string& text, const std::string& profile);

  // The entry of `folder` named `name` without case: the exact name when
  // it is there, else the first that differs only by case.
  std::optional<std::string> FindNoCase(const std::string& folder,
                                        const std::string& name);

 private:
  FileSystem& files_;
  const std::string root_;
  std::string system_drive_ = "C:";
};

}  // namespace quil

#endif  // QUIL_TARGETS_INSTALLATION_PATHS_H_
