#include <memory>
#include <optional>
#include <string>

#include "targets/registry_access.h"

namespace quil {

namespace {

// Linux has no registry of its own: every key is missing.
class PosixRegistry final : public RegistryAccess {
 public:
  explicit PosixRegistry(Env& env) : env_(env) {}

  // Linux has no system folder; QUIL_SYSTEM_DIR lets a test or an admin
  // point the scan elsewhere.
  uint32_t GetSystemDirectoryA(std::string* buffer, uint32_t size) override {
    *buffer = std::string(size, '\0');
    std::optional<std::string> folder =
        env_.EnvironmentVariable("QUIL_SYSTEM_DIR");
    if (!folder || folder->empty()) folder = "/usr/lib";
    if (folder->size() >= size) return 0;
    buffer->replace(0, folder->size(), *folder);
    return static_cast<uint32_t>(folder->size());
  }

  int32_t RegOpenKeyExA(uint32_t /*root*/, const std::string& /*key*/,
                        uint32_t /*access*/,
                        std::unique_ptr<RegistryKey>* opened) override {
    if (opened != nullptr) opened->reset();
    return kErrorFileNotFound;
  }

 private:
  Env& env_;
};

}  // namespace

std::unique_ptr<RegistryAccess> NewNativeRegistryAccess(Env& env) {
  return std::make_unique<PosixRegistry>(env);
}

}  // namespace quil
