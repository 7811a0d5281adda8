/*
 * Reads or writes a whole file through an Env and returns the first failure met. Both readers
 * empty `*contents` only once the file is open and, where a limit is given, its length has passed;
 * a failure after that leaves the part read so far.
 */
#include "base/env.h"

#include <limits>

namespace quil {

namespace {

// Appends what is left of `file` to `*contents`, failing with
// err::kOverflow once it would pass `max_length` bytes.
Status ReadRest(ReadableFile& file, int64_t max_length, std::string* contents) {
  char buf[64 * 1024];
  for (;;) {
    size_t got = 0;
    const Status s = file.Read(buf, sizeof buf, &got);
    if (!s.ok()) return s;
    if (got == 0) return Status::Ok();
    // Checked before the append, so `*contents` never grows past the limit; exactly `max_length`
    // bytes still pass.
    if (static_cast<int64_t>(contents->size() + got) > max_length) {
      return Status::Error(err::kOverflow);
    }
    contents->append(buf, got);
  }
}

}  // namespace

Status ReadWholeFile(Env& env, const std::string& path, std::string* contents) {
  std::unique_ptr<ReadableFile> file;
  const Status s = env.OpenReadable(path, &file);
  if (!s.ok()) return s;
  contents->clear();
  return ReadRest(*file, std::numeric_limits<int64_t>::max(), contents);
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
  return ReadRest(*file, max_length, contents);
}

Status WriteWholeFile(Env& env, const std::string& path,
                      std::string_view contents) {
  std::unique_ptr<WritableFile> file;
  Status s = env.CreateWritable(path, &file);
  if (!s.ok()) return s;
  s = file->Append(contents);
  // Close runs even after a failed Append, whose error is then the one returned; a Close error
  // counts only when the writing succeeded.
  const Status closed = file->Close();
  return s.ok() ? closed : s;
}

}  // namespace quil
