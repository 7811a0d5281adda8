#include "testing/error_env.h"

namespace quil::testing {

class ErrorFile final : public ReadableFile {
 public:
  ErrorFile(ErrorEnv& env, std::unique_ptr<ReadableFile> base)
      : env_(env), base_(std::move(base)) {}

  Status Read(void* buf, size_t n, size_t* got) override {
    const int call = ++env_.read_calls_;
    if (call >= env_.read_error_from && call <= env_.read_error_to) {
      *got = 0;
      return Status::Error(env_.read_error);
    }
    if (env_.read_limit != 0 && n > env_.read_limit) n = env_.read_limit;
    return base_->Read(buf, n, got);
  }

  Status Seek(int64_t offset) override { return base_->Seek(offset); }

  Status Length(int64_t* length) override {
    if (env_.length_error != 0) return Status::Error(env_.length_error);
    if (env_.fake_length != 0) {
      *length = env_.fake_length;
      return Status::Ok();
    }
    return base_->Length(length);
  }

  // The size in the identity is the length, failures and all.
  Status Identity(FileIdentity* identity) override {
    if (env_.length_error != 0) return Status::Error(env_.length_error);
    const Status s = base_->Identity(identity);
    if (s.ok() && env_.fake_length != 0) identity->size = env_.fake_length;
    return s;
  }

 private:
  ErrorEnv& env_;
  std::unique_ptr<ReadableFile> base_;
};

Status ErrorEnv::ModifiedTime(const std::string& path, LocalTime* time) {
  if (modified_time_error != 0) return Status::Error(modified_time_error);
  return target().ModifiedTime(path, time);
}

Status ErrorEnv::OpenReadable(const std::string& path,
                              std::unique_ptr<ReadableFile>* file) {
  if (open_error != 0) return Status::Error(open_error);
  std::unique_ptr<ReadableFile> base;
  const Status s = target().OpenReadable(path, &base);
  if (!s.ok()) return s;
  *file = std::make_unique<ErrorFile>(*this, std::move(base));
  return Status::Ok();
}

Status ErrorEnv::RenameReplacing(const std::string& from,
                                 const std::string& to) {
  ++rename_calls_;
  if (rename_error != 0 && rename_calls_ >= rename_error_from) {
    return Status::Error(rename_error);
  }
  return target().RenameReplacing(from, to);
}

std::optional<std::string> ErrorEnv::EnvironmentVariable(
    const std::string& name) {
  if (const auto it = variables.find(name); it != variables.end()) {
    return it->second;
  }
  return target().EnvironmentVariable(name);
}

}  // namespace quil::testing
