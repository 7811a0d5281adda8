#include "base/env.h"

namespace quil {

Status ReadWholeFile(Env& env, const std::string& path, std::string* contents) {
  std::unique_ptr<ReadableFile> file;
  Status s = env.OpenReadable(path, &file);
  if (!s.ok()) return s;
  contents->clear();
  char buf[64 * 1024];
  for (;;) {
    size_t got = 0;
    s = file->Read(buf, sizeof buf, &got);
    if (!s.ok()) return s;
    if (got == 0) return Status::Ok();
    contents->append(buf, got);
  }
}

Status ReadWholeFile(Env& env, const std::string& path, int64_t max_length,
                     std::string* contents) {
  std::unique_ptr<ReadableFile> file;
  Status s = env.OpenReadable(path, &file);
  if (!s.ok()) return s;
  int64_t length = 0;
  s = file->Length(&length);
  if (!s.ok()) return s;
  if (length > max_length) return Status::Error(err::kOverflow);
  contents->clear();
  char buf[64 * 1024];
  for (;;) {
    size_t got = 0;
    s = file->Read(buf, sizeof buf, &got);
    if (!s.ok()) return s;
    if (got == 0) return Status::Ok();
    if (static_cast<int64_t>(contents->size() + got) > max_length) {
      return Status::Error(err::kOverflow);
    }
    contents->append(buf, got);
  }
}

Status WriteWholeFile(Env& env, const std::string& path,
                      std::string_view contents) {
  std::unique_ptr<WritableFile> file;
  Status s = env.CreateWritable(path, &file);
  if (!s.ok()) return s;
  s = file->Append(contents);
  const Status closed = file->Close();
  return s.ok() ? closed : s;
}

}  // namespace quil
