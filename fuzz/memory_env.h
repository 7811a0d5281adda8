// An Env whose files live in memory, so that a fuzz target can hand the
// code under test a file of any contents and any modification time without
// touching the disk on every input.

#ifndef QUIL_FUZZ_MEMORY_ENV_H_
#define QUIL_FUZZ_MEMORY_ENV_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"

namespace quil::fuzz {

class MemoryEnv final : public Env {
 public:
  // Creates or replaces the file `path`.
  void PutFile(const std::string& path, std::string_view contents,
               const LocalTime& modified);
  // Sets the environment variable `name`; unset variables answer nullopt.
  void SetVariable(const std::string& name, const std::string& value);

  // Missing files answer err::kFileNotFound, as the native Envs do.
  Status FileLength(const std::string& path, int64_t* length) override;
  Status ModifiedTime(const std::string& path, LocalTime* time) override;
  Status SetModifiedTime(const std::string& path,
                         const LocalTime& time) override;
  Status IdentityOf(const std::string& path, FileIdentity* identity) override;
  // Readers get a copy of the contents as they were when opened.
  Status OpenReadable(const std::string& path,
                      std::unique_ptr<ReadableFile>* file) override;
  // The contents become visible on Close() or destruction.
  Status CreateWritable(const std::string& path,
                        std::unique_ptr<WritableFile>* file) override;
  // A fixed time: the code under test must not depend on the clock.
  LocalTime Now() override;
  std::optional<std::string> EnvironmentVariable(
      const std::string& name) override;
  std::string ProgramFile() override;
  char PathSeparator() const override;

 private:
  struct File {
    std::string contents;
    LocalTime modified;
    uint64_t index = 0;
  };
  friend class MemoryWritableFile;

  std::map<std::string, File> files_;
  std::map<std::string, std::string> variables_;
  uint64_t next_index_ = 1;
};

}  // namespace quil::fuzz

#endif  // QUIL_FUZZ_MEMORY_ENV_H_
