#include "targets/system.h"

namespace quil {

Status EnvBackedSystem::FileLength(const std::string& path, int64_t* length) {
  return env_.FileLength(path, length);
}

Status EnvBackedSystem::ModifiedTime(const std::string& path, LocalTime* time) {
  return env_.ModifiedTime(path, time);
}

Status EnvBackedSystem::SetModifiedTime(const std::string& path,
                                        const LocalTime& time) {
  return env_.SetModifiedTime(path, time);
}

Status EnvBackedSystem::IdentityOf(const std::string& path,
                                   FileIdentity* identity) {
  return env_.IdentityOf(path, identity);
}

Status EnvBackedSystem::OpenReadable(const std::string& path,
                                     std::unique_ptr<ReadableFile>* file) {
  return env_.OpenReadable(path, file);
}

Status EnvBackedSystem::CreateWritable(const std::string& path,
                                       std::unique_ptr<WritableFile>* file) {
  return env_.CreateWritable(path, file);
}

Status EnvBackedSystem::RenameReplacing(const std::string& from,
                                        const std::string& to) {
  return env_.RenameReplacing(from, to);
}

Status EnvBackedSystem::RemoveFile(const std::string& path) {
  return env_.RemoveFile(path);
}

LocalTime EnvBackedSystem::Now() { return env_.Now(); }

std::optional<std::string> EnvBackedSystem::EnvironmentVariable(
    const std::string& name) {
  return env_.EnvironmentVariable(name);
}

std::string EnvBackedSystem::ProgramFile() { return env_.ProgramFile(); }

char EnvBackedSystem::PathSeparator() const { return env_.PathSeparator(); }

}  // namespace quil
