/*
 * Keeps files in a map under their exact path text and serves file calls from it. Opening for
 * reading hands out a copy of the contents and identity of that moment, which later writes don't
 * change. An open writable file gathers its text and puts the whole of it back through PutFile on
 * sync and close. A folder exists because it was added or because some file lies below it, and
 * this decides which error a missing path gives. Open files point back into the environment, so it
 * must outlive them.
 */
#include "testing/memory_env.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace quil::testing {

namespace {

// Any number that changes with the time will do for the identity.
int64_t TimeNumber(const LocalTime& t) {
  // Each factor is larger than the highest value added after it, so different times give different
  // numbers: December 2026 starts as 2026 * 13 + 12 = 26350, January 2027 as 26352. The 61 leaves
  // room for a leap second.
  int64_t n = t.year;
  n = n * 13 + t.month;
  n = n * 32 + t.day;
  n = n * 24 + t.hour;
  n = n * 60 + t.minute;
  n = n * 61 + t.second;
  return n;
}

class MemoryReadableFile final : public ReadableFile {
 public:
  // `failed_reads` counts the failures and must outlive the file.
  MemoryReadableFile(std::string contents, FileIdentity identity,
                     size_t read_limit, int failing_read, int* failed_reads)
      : contents_(std::move(contents)),
        identity_(identity),
        read_limit_(read_limit),
        failing_read_(failing_read),
        failed_reads_(failed_reads) {}

  Status Read(void* buf, size_t n, size_t* got) override {
    *got = 0;
    // Reads count from 1, so a `failing_read` of 0 fails none. Just that one read fails; the
    // offset stays, and the next read goes on from there.
    if (++reads_ == failing_read_) {
      if (failed_reads_ != nullptr) ++*failed_reads_;
      return Status::Error(err::kIoError);
    }
    // A limit of 0 means none. With a limit of 4, a file of 6 bytes read 10 at a time gives 4,
    // then 2, then 0.
    if (read_limit_ != 0) n = std::min(n, read_limit_);
    // After a seek past the end the subtraction below would wrap around. Instead the read succeeds
    // with 0 bytes, as at the end of the file.
    if (offset_ < contents_.size()) {
      *got = std::min(n, contents_.size() - offset_);
      std::memcpy(buf, contents_.data() + offset_, *got);
      offset_ += *got;
    }
    return Status::Ok();
  }

  Status Seek(int64_t offset) override {
    // A negative offset would turn into a huge one in the cast. One past the end is allowed.
    if (offset < 0) return Status::Error(err::kBadRecordLength);
    offset_ = static_cast<size_t>(offset);
    return Status::Ok();
  }

  // Comes from the identity and not from the contents, so a file can report a length that its
  // reads don't bear out.
  Status Length(int64_t* length) override {
    *length = identity_.size;
    return Status::Ok();
  }

  Status Identity(FileIdentity* identity) override {
    *identity = identity_;
    return Status::Ok();
  }

 private:
  const std::string contents_;
  const FileIdentity identity_;
  const size_t read_limit_;
  const int failing_read_;
  int* const failed_reads_;
  int reads_ = 0;
  size_t offset_ = 0;
};

// `store` gets the whole text so far each time, not just what was added since the last call, so it
// has to replace the contents.
class MemoryWritableFile final : public WritableFile {
 public:
  explicit MemoryWritableFile(
      std::function<Status(std::string_view contents)> store)
      : store_(std::move(store)) {}
  // Stores what was appended even if nobody closed the file. After an earlier Close this one only
  // gets an error, which is dropped, and nothing is stored twice.
  ~MemoryWritableFile() override { Close(); }

  Status Append(std::string_view data) override {
    if (closed_) return Status::Error(err::kBadFileNameOrNumber);
    contents_.append(data);
    return Status::Ok();
  }

  // Stores nothing: appended text shows in the environment only after Sync or Close.
  Status Flush() override {
    if (closed_) return Status::Error(err::kBadFileNameOrNumber);
    return Status::Ok();
  }

  // What was synced is in memory at once, as it would be on a disk.
  Status Sync() override {
    if (closed_) return Status::Error(err::kBadFileNameOrNumber);
    return store_(contents_);
  }

  Status Close() override {
    if (closed_) return Status::Error(err::kBadFileNameOrNumber);
    // Set before storing, so the file counts as closed even if `store` fails.
    closed_ = true;
    return store_(contents_);
  }

 private:
  const std::function<Status(std::string_view contents)> store_;
  std::string contents_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<ReadableFile> NewMemoryReadableFile(std::string contents,
                                                    FileIdentity identity,
                                                    size_t read_limit,
                                                    int failing_read,
                                                    int* failed_reads) {
  return std::make_unique<MemoryReadableFile>(
      std::move(contents), identity, read_limit, failing_read, failed_reads);
}

std::unique_ptr<WritableFile> NewMemoryWritableFile(
    std::function<Status(std::string_view contents)> store) {
  return std::make_unique<MemoryWritableFile>(std::move(store));
}

void MemoryEnv::PutFile(const std::string& path, std::string_view contents,
                        const LocalTime& modified) {
  File& f = files_[path];
  f.contents = std::string(contents);
  f.modified = modified;
  // An index of 0 marks a new entry. A file written again keeps its index and so remains the same
  // file to IdentityOf.
  if (f.index == 0) f.index = next_index_++;
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Tests hand in native paths, so both separators count.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  // A lone "/" is kept as the root, while "/a//" becomes "/a".
  return path;
}

}  // namespace

void MemoryEnv::AddFolder(const std::string& path) {
  folders_.insert(WithoutTrailingSeparators(path));
}

bool MemoryEnv::IsFolder(const std::string& path) const {
  const std::string folder = WithoutTrailingSeparators(path);
  if (folders_.count(folder) != 0) return true;
  for (const char sep : {'/', '\\'}) {
    const std::string prefix = folder + sep;
    // Paths are sorted, so those starting with the prefix stand together from this point and
    // looking at one is enough. For "/a" the prefix is "/a/", which "/a/b" matches and "/ab"
    // doesn't.
    const auto it = files_.lower_bound(prefix);
    if (it != files_.end() &&
        it->first.compare(0, prefix.size(), prefix) == 0) {
      return true;
    }
  }
  return false;
}

// Chooses the error for a path not found: for "/a/b/c" it is kFileNotFound if "/a/b" is a folder,
// else kPathNotFound. A path with no separator, or only a leading one, counts as lying in an
// existing folder.
Status MemoryEnv::Missing(const std::string& path) const {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos || slash == 0 ||
      IsFolder(path.substr(0, slash))) {
    return Status::Error(err::kFileNotFound);
  }
  return Status::Error(err::kPathNotFound);
}

void MemoryEnv::SetVariable(const std::string& name, const std::string& value) {
  variables_[name] = value;
}

Status MemoryEnv::FileLength(const std::string& path, int64_t* length) {
  const auto it = files_.find(path);
  if (it == files_.end()) return Missing(path);
  *length = static_cast<int64_t>(it->second.contents.size());
  return Status::Ok();
}

Status MemoryEnv::ModifiedTime(const std::string& path, LocalTime* time) {
  const auto it = files_.find(path);
  if (it == files_.end()) return Missing(path);
  *time = it->second.modified;
  return Status::Ok();
}

Status MemoryEnv::SetModifiedTime(const std::string& path,
                                  const LocalTime& time) {
  const auto it = files_.find(path);
  if (it == files_.end()) return Missing(path);
  it->second.modified = time;
  return Status::Ok();
}

Status MemoryEnv::IdentityOf(const std::string& path, FileIdentity* identity) {
  const auto it = files_.find(path);
  if (it == files_.end()) return Missing(path);
  // All files share one volume, so the index alone tells them apart; size and time show a change
  // to the same file.
  identity->volume = 1;
  identity->index = it->second.index;
  identity->size = static_cast<int64_t>(it->second.contents.size());
  identity->modified = TimeNumber(it->second.modified);
  return Status::Ok();
}

Status MemoryEnv::OpenReadable(const std::string& path,
                               std::unique_ptr<ReadableFile>* file) {
  if (IsFolder(path)) return Status::Error(err::kPathFileAccess);
  FileIdentity identity;
  const Status s = IdentityOf(path, &identity);
  if (!s.ok()) return s;
  // Changes only the size the open file reports; its contents stay as they are.
  identity.size += length_excess_;
  ++opens_;
  *file = NewMemoryReadableFile(files_[path].contents, identity, read_limit_,
                                failing_read_, &failed_reads_);
  return Status::Ok();
}

Status MemoryEnv::CreateWritable(const std::string& path,
                                 std::unique_ptr<WritableFile>* file) {
  if (IsFolder(path)) return Status::Error(err::kPathFileAccess);
  if (files_.count(path) == 0) {
    // A missing file is what creating is for, so only a missing folder stops it.
    if (const Status s = Missing(path); s.number() == err::kPathNotFound)
      return s;
  }
  // The file exists, empty, from here on: old contents are lost before anything is appended.
  PutFile(path, {}, Now());
  *file = NewMemoryWritableFile([this, path](std::string_view contents) {
    // Goes by the path given at creation. If the file was renamed or removed meanwhile, storing
    // makes a new one under the old path.
    PutFile(path, contents, Now());
    return Status::Ok();
  });
  return Status::Ok();
}

Status MemoryEnv::CreateNewWritable(const std::string& path,
                                    std::unique_ptr<WritableFile>* file) {
  // Has to come before CreateWritable, which would empty an existing file.
  if (files_.count(path) != 0 || IsFolder(path)) {
    return Status::Error(err::kFileAlreadyExists);
  }
  return CreateWritable(path, file);
}

// Locks nothing and succeeds for any path.
Status MemoryEnv::LockFolderOf(const std::string& /*path*/,
                               std::unique_ptr<FolderLock>* lock) {
  *lock = std::make_unique<FolderLock>();
  return Status::Ok();
}

Status MemoryEnv::RenameReplacing(const std::string& from,
                                  const std::string& to) {
  const auto it = files_.find(from);
  if (it == files_.end()) return Missing(from);
  if (IsFolder(to)) return Status::Error(err::kPathFileAccess);
  if (from == to) return Status::Ok();
  // Taken out before the erase, which ends the iterator. The file keeps its index and time under
  // the new name, and a file already there is replaced with its identity.
  File moved = std::move(it->second);
  files_.erase(it);
  files_[to] = std::move(moved);
  return Status::Ok();
}

Status MemoryEnv::RemoveFile(const std::string& path) {
  // Removing the last file below a folder makes the folder vanish too, unless it was added with
  // AddFolder.
  if (files_.erase(path) == 0) return Missing(path);
  return Status::Ok();
}

// The clock stands still, so runs repeat exactly. Rewriting a file with text of the same length at
// this time leaves its identity unchanged; a test that needs a difference must set the time
// itself.
LocalTime MemoryEnv::Now() { return LocalTime{2026, 12, 16, 12, 0, 0}; }

std::optional<std::string> MemoryEnv::EnvironmentVariable(
    const std::string& name) {
  const auto it = variables_.find(name);
  // A variable set to an empty text is still set; only an unknown name gives nullopt.
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

std::string MemoryEnv::ProgramFile() { return "/fuzz/quil"; }

char MemoryEnv::PathSeparator() const { return '/'; }

}  // namespace quil::testing
