/*
 * Puts a counting layer between the core and a real Env, so that a test can make a chosen call
 * fail. Each call that returns a Status is first counted under its kind, and a planned fault
 * returns at once without reaching the wrapped Env. The older shortcut fields are looked at next,
 * and only then is the call passed on. Opened files come back wrapped in objects that refer to the
 * same ErrorEnv, so the counts and faults run across all files and the ErrorEnv must outlive them.
 */
#include "testing/error_env.h"

#include <string_view>
#include <utility>

namespace quil::testing {

// Counts and fails the calls of one opened file through the private Count of its ErrorEnv, which
// names this class a friend. It owns the real file but holds no counts itself.
class ErrorFile final : public ReadableFile {
 public:
  ErrorFile(ErrorEnv& env, std::unique_ptr<ReadableFile> base)
      : env_(env), base_(std::move(base)) {}

  Status Read(void* buf, size_t n, size_t* got) override {
    const Status fault = env_.Count(EnvCall::kRead);
    // Count has already added this call, so the number read here is that of the current Read,
    // starting at 1.
    const int call = env_.Calls(EnvCall::kRead);
    if (!fault.ok()) {
      *got = 0;
      return fault;
    }
    // Both bounds start at 0 and call numbers start at 1, so this range is empty until a test sets
    // it. With bounds 2 and 3, the second and third Read fail.
    if (call >= env_.read_error_from && call <= env_.read_error_to) {
      *got = 0;
      return Status::Error(env_.read_error);
    }
    // Shortening the request gives a short read without an error: with a limit of 4, a Read of 10
    // bytes asks the real file for 4, and the caller has to come back for the rest.
    if (env_.read_limit != 0 && n > env_.read_limit) n = env_.read_limit;
    return base_->Read(buf, n, got);
  }

  Status Seek(int64_t offset) override {
    if (const Status fault = env_.Count(EnvCall::kSeek); !fault.ok()) {
      return fault;
    }
    return base_->Seek(offset);
  }

  Status Length(int64_t* length) override {
    if (const Status fault = env_.Count(EnvCall::kLength); !fault.ok()) {
      return fault;
    }
    // The error wins over a fake length when both are set.
    if (env_.length_error != 0) return Status::Error(env_.length_error);
    if (env_.fake_length != 0) {
      *length = env_.fake_length;
      return Status::Ok();
    }
    return base_->Length(length);
  }

  // The size in the identity is the length, failures and all.
  Status Identity(FileIdentity* identity) override {
    if (const Status fault = env_.Count(EnvCall::kFileIdentity); !fault.ok()) {
      return fault;
    }
    if (env_.length_error != 0) return Status::Error(env_.length_error);
    const Status s = base_->Identity(identity);
    // Only the size is replaced, and only after the real call succeeded; the other fields stay
    // those of the real file.
    if (s.ok() && env_.fake_length != 0) identity->size = env_.fake_length;
    return s;
  }

 private:
  ErrorEnv& env_;
  std::unique_ptr<ReadableFile> base_;
};

class ErrorWritableFile final : public WritableFile {
 public:
  ErrorWritableFile(ErrorEnv& env, std::unique_ptr<WritableFile> base)
      : env_(env), base_(std::move(base)) {}

  Status Append(std::string_view data) override {
    if (const Status fault = env_.Count(EnvCall::kAppend); !fault.ok()) {
      return fault;
    }
    return base_->Append(data);
  }

  Status Flush() override {
    if (const Status fault = env_.Count(EnvCall::kFlush); !fault.ok()) {
      return fault;
    }
    return base_->Flush();
  }

  Status Sync() override {
    if (const Status fault = env_.Count(EnvCall::kSync); !fault.ok()) {
      return fault;
    }
    return base_->Sync();
  }

  Status Close() override {
    if (const Status fault = env_.Count(EnvCall::kClose); !fault.ok()) {
      return fault;
    }
    return base_->Close();
  }

 private:
  ErrorEnv& env_;
  std::unique_ptr<WritableFile> base_;
};

void ErrorEnv::Fail(EnvCall call, int16_t number, int from, int to) {
  // The counts are not reset here. After three calls, a fault from number 1 on first hits the
  // fourth, so aiming at the next call takes Calls() + 1.
  faults_[Index(call)] = Fault{number, from, to};
}

Status ErrorEnv::Count(EnvCall call) {
  // Counting comes before the check, so failed calls use up numbers too and a limited range is
  // passed in the end.
  const int n = ++calls_[Index(call)];
  const Fault& f = faults_[Index(call)];
  // With from 2 and to 3, call 1 passes, calls 2 and 3 fail and call 4 passes again; with to 0,
  // every call from 2 on fails.
  if (f.number != 0 && n >= f.from && (f.to == 0 || n <= f.to)) {
    return Status::Error(f.number);
  }
  return Status::Ok();
}

Status ErrorEnv::FileLength(const std::string& path, int64_t* length) {
  if (const Status fault = Count(EnvCall::kFileLength); !fault.ok()) {
    return fault;
  }
  return target().FileLength(path, length);
}

Status ErrorEnv::ModifiedTime(const std::string& path, LocalTime* time) {
  if (const Status fault = Count(EnvCall::kModifiedTime); !fault.ok()) {
    return fault;
  }
  if (modified_time_error != 0) return Status::Error(modified_time_error);
  return target().ModifiedTime(path, time);
}

Status ErrorEnv::SetModifiedTime(const std::string& path,
                                 const LocalTime& time) {
  if (const Status fault = Count(EnvCall::kSetModifiedTime); !fault.ok()) {
    return fault;
  }
  return target().SetModifiedTime(path, time);
}

Status ErrorEnv::IdentityOf(const std::string& path, FileIdentity* identity) {
  if (const Status fault = Count(EnvCall::kIdentityOf); !fault.ok()) {
    return fault;
  }
  return target().IdentityOf(path, identity);
}

Status ErrorEnv::OpenReadable(const std::string& path,
                              std::unique_ptr<ReadableFile>* file) {
  if (const Status fault = Count(EnvCall::kOpenReadable); !fault.ok()) {
    return fault;
  }
  if (open_error != 0) return Status::Error(open_error);
  std::unique_ptr<ReadableFile> base;
  const Status s = target().OpenReadable(path, &base);
  // On failure the caller's pointer is left as it was; a wrapper is made only around a file that
  // did open.
  if (!s.ok()) return s;
  *file = std::make_unique<ErrorFile>(*this, std::move(base));
  return Status::Ok();
}

Status ErrorEnv::CreateWritable(const std::string& path,
                                std::unique_ptr<WritableFile>* file) {
  if (const Status fault = Count(EnvCall::kCreateWritable); !fault.ok()) {
    return fault;
  }
  std::unique_ptr<WritableFile> base;
  const Status s = target().CreateWritable(path, &base);
  if (!s.ok()) return s;
  *file = std::make_unique<ErrorWritableFile>(*this, std::move(base));
  return Status::Ok();
}

Status ErrorEnv::CreateNewWritable(const std::string& path,
                                   std::unique_ptr<WritableFile>* file) {
  if (const Status fault = Count(EnvCall::kCreateNewWritable); !fault.ok()) {
    return fault;
  }
  std::unique_ptr<WritableFile> base;
  const Status s = target().CreateNewWritable(path, &base);
  if (!s.ok()) return s;
  *file = std::make_unique<ErrorWritableFile>(*this, std::move(base));
  return Status::Ok();
}

Status ErrorEnv::LockFolderOf(const std::string& path,
                              std::unique_ptr<FolderLock>* lock) {
  if (const Status fault = Count(EnvCall::kLockFolderOf); !fault.ok()) {
    return fault;
  }
  return target().LockFolderOf(path, lock);
}

Status ErrorEnv::RenameReplacing(const std::string& from,
                                 const std::string& to) {
  if (const Status fault = Count(EnvCall::kRenameReplacing); !fault.ok()) {
    return fault;
  }
  // Count has already included this rename. With rename_error_from 2, the first rename goes
  // through and the second and later ones fail.
  if (rename_error != 0 &&
      Calls(EnvCall::kRenameReplacing) >= rename_error_from) {
    return Status::Error(rename_error);
  }
  return target().RenameReplacing(from, to);
}

Status ErrorEnv::RemoveFile(const std::string& path) {
  if (const Status fault = Count(EnvCall::kRemoveFile); !fault.ok()) {
    return fault;
  }
  return target().RemoveFile(path);
}

std::optional<std::string> ErrorEnv::EnvironmentVariable(
    const std::string& name) {
  // This call gives no Status, so it is neither counted nor failed. A variable set to empty text
  // in the map is still found and returned, which differs from one that is not set.
  if (const auto it = variables.find(name); it != variables.end()) {
    return it->second;
  }
  return target().EnvironmentVariable(name);
}

}  // namespace quil::testing
