// The registry of a Windows installation scanned offline, over its hive
// files: HKEY_LOCAL_MACHINE\Software from the SOFTWARE hive and
// HKEY_CURRENT_USER from the hive of the profile selected. Paths read from
// the profile's Shell Folders come back mapped under the root. Values are
// written through the hive store; every write and refusal is told through
// the log function with the reason. Linux only.

#ifndef QUIL_TARGETS_HIVE_REGISTRY_POSIX_H_
#define QUIL_TARGETS_HIVE_REGISTRY_POSIX_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "targets/file_system.h"
#include "targets/hive_store_posix.h"
#include "targets/installation_paths.h"
#include "targets/registry_access.h"

namespace quil {

class HiveRegistry final : public RegistryAccess {
 public:
  // `files` and `paths` reach the installation's folders, rooted at
  // `root`, and must outlive this object; `log` (may be empty) receives
  // the lines of hive writes.
  HiveRegistry(FileSystem& files, InstallationPaths& paths, std::string root,
               std::function<void(const std::string&)> log);
  ~HiveRegistry() override;

  // HKEY_LOCAL_MACHINE\Software; keys opened from it must be closed before
  // it is replaced.
  void SetSoftware(std::unique_ptr<Hive> hive) { software_ = std::move(hive); }
  Hive* software() const { return software_.get(); }

  // Makes `hive` HKEY_CURRENT_USER (null: none), for the profile whose
  // Windows path is `windows_path`.
  void SetUser(std::unique_ptr<Hive> hive, std::string windows_path);

  uint32_t GetSystemDirectoryA(std::string* buffer, uint32_t size) override;
  int32_t RegOpenKeyExA(uint32_t root, const std::string& key, uint32_t access,
                        std::unique_ptr<RegistryKey>* opened) override;
  std::string InstallationRoot() const override { return root_; }

  // For the keys: a line to tell, and a path of the current profile's
  // registry mapped under the root.
  void Tell(const std::string& line);
  std::optional<std::string> MapForUser(const std::string& path);

 private:
  FileSystem& files_;
  InstallationPaths& paths_;
  const std::string root_;
  std::function<void(const std::string&)> log_;
  std::unique_ptr<Hive> software_;
  std::unique_ptr<Hive> user_;
  std::string user_windows_path_;
};

}  // namespace quil

#endif  // QUIL_TARGETS_HIVE_REGISTRY_POSIX_H_
