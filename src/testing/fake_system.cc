/*
 * Passes searches, attributes and variables on to the underlying system unless a test has scripted
 * an answer for that exact folder, path or name, which is checked first.
 */
#include "testing/fake_system.h"

#include "base/run_time_error.h"

namespace quil::testing {

std::optional<std::string> PassThroughFiles::EnvironmentVariable(
    const std::string& name) {
  // A name mapped to nullopt returns here as unset and must not fall through to the real variable.
  if (const auto it = variables.find(name); it != variables.end()) {
    return it->second;
  }
  return EnvBackedFileSystem::EnvironmentVariable(name);
}

std::unique_ptr<FileSearch> PassThroughFiles::FindFirstFileA(
    const std::string& pattern, FindData* data, Status* failure) {
  const size_t sep = pattern.find_last_of(std::string("/") + PathSeparator());
  if (sep != std::string::npos &&
      unreadable_folders.count(pattern.substr(0, sep + 1)) != 0) {
    if (failure != nullptr) *failure = Status::Error(err::kAccessDenied);
    return nullptr;
  }
  return files_.FindFirstFileA(pattern, data, failure);
}

uint32_t PassThroughFiles::GetFileAttributesA(const std::string& path,
                                              Status* failure) {
  if (unreadable_attributes.count(path) != 0) {
    if (failure != nullptr) *failure = Status::Error(err::kPathFileAccess);
    return kInvalidFileAttributes;
  }
  return files_.GetFileAttributesA(path, failure);
}

}  // namespace quil::testing
