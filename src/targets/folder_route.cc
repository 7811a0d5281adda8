/*
 * Sends calls about one chosen path to an open Folder, by entry name, and other calls to a base
 * FileSystem by path. Route picks the path, and the calls that honour it compare it as an exact
 * string, so another spelling of the same file goes to the base. Only the folder's address is
 * kept, so Clear or a new Route must come before that folder closes. Files opened on either side
 * come back wrapped, and their reads add to one shared counter.
 */
#include "targets/folder_route.h"

#include <utility>

#include "base/run_time_error.h"

namespace quil {

// `path` must end in `name`, because the folder part is later cut off by length alone:
// "C:\T\a.com" with "a.com" leaves 10 - 5 = 5 characters, "C:\T\". Strings are copied, the folder
// is not.
void FolderRoute::Route(Folder& folder, const std::string& name,
                        const std::string& path, bool listed_regular) {
  folder_ = &folder;
  name_ = name;
  path_ = path;
  seen_regular_ = listed_regular;
}

void FolderRoute::Clear() {
  folder_ = nullptr;
  name_.clear();
  path_.clear();
  seen_regular_ = false;
}

// The measurement gets the address of seen_regular_, so measuring first can change which way the
// next OpenReadable goes.
Status FolderRoute::FileLength(const std::string& path, int64_t* length) {
  if (!Routed(path)) return base_->FileLength(path, length);
  return folder_->MeasureFile(name_, length, &seen_regular_);
}

Status FolderRoute::IdentityOf(const std::string& path,
                               FileIdentity* identity) {
  return Routed(path) ? folder_->IdentityOf(name_, identity)
                      : base_->IdentityOf(path, identity);
}

namespace {

// Counts what is read through it, for a scan's summary.
class CountedFile final : public ReadableFile {
 public:
  CountedFile(std::unique_ptr<ReadableFile> file,
              std::shared_ptr<int64_t> count)
      : file_(std::move(file)), count_(std::move(count)) {}
  Status Read(void* buf, size_t n, size_t* got) override {
    // The count grows before the status is looked at, so bytes delivered by a read that then fails
    // are counted too. Seeking back and reading again counts the same bytes twice.
    const Status s = file_->Read(buf, n, got);
    *count_ += static_cast<int64_t>(*got);
    return s;
  }
  Status Seek(int64_t offset) override { return file_->Seek(offset); }
  Status Length(int64_t* length) override { return file_->Length(length); }
  Status Identity(FileIdentity* identity) override {
    return file_->Identity(identity);
  }

 private:
  std::unique_ptr<ReadableFile> file_;
  // Shared ownership keeps the counter alive for a file that outlives the route which opened it.
  std::shared_ptr<int64_t> count_;
};

}  // namespace

std::unique_ptr<ReadableFile> CountReads(std::unique_ptr<ReadableFile> file,
                                         std::shared_ptr<int64_t> count) {
  return std::make_unique<CountedFile>(std::move(file), std::move(count));
}

Status FolderRoute::OpenReadable(const std::string& path,
                                 std::unique_ptr<ReadableFile>* file) {
  Status s;
  if (!Routed(path)) {
    // An open that goes to the base leaves seen_regular_ as it is; it speaks only of the routed
    // file.
    s = base_->OpenReadable(path, file);
  } else if (std::exchange(seen_regular_, false)) {
    // The exchange uses the flag up, whether or not this open succeeds. A second open of the same
    // file therefore takes the OpenReadable branch, unless a measurement sets the flag again.
    s = folder_->OpenMeasured(name_, file);
  } else {
    s = folder_->OpenReadable(name_, file);
  }
  if (s.ok()) {
    *file = CountReads(std::move(*file), bytes_read_);
  }
  return s;
}

// For the routed file `identified` goes down to the folder, which acts on the entry name.
// `renamed_to` is written only after a successful rename, never for a delete or a refusal.
Status FolderRoute::RemedyFile(const std::string& path,
                               const std::string* new_path,
                               const FileIdentity& identified,
                               std::string* renamed_to) {
  if (!Routed(path)) {
    return base_->RemedyFile(path, new_path, identified, renamed_to);
  }
  if (new_path == nullptr) {
    return folder_->RemedyEntry(name_, nullptr, identified, nullptr);
  }
  // The new name stays in the same folder; anything else goes by path.
  const size_t folder_length = path_.size() - name_.size();
  // Both tests are needed: the first refuses another folder, the second a name that leads deeper.
  // With the folder part "C:\T\", "C:\T\a.VIR" passes as "a.VIR", while "C:\U\a.VIR" and
  // "C:\T\s\a.VIR" give kBadFileName. '/' is refused even where the separator is another
  // character.
  if (new_path->compare(0, folder_length, path_, 0, folder_length) != 0 ||
      new_path->find_first_of(std::string{'/', PathSeparator()},
                              folder_length) != std::string::npos) {
    return Status::Error(err::kBadFileName);
  }
  const std::string new_name = new_path->substr(folder_length);
  const std::string folder = SystemFolderPart();
  std::string taken;
  const Status s = folder_->RemedyEntry(name_, &new_name, identified, &taken);
  // The path is built from the name RemedyEntry reports in `taken`, not from the one asked for,
  // and in the system's form of the folder.
  if (s.ok() && renamed_to != nullptr) *renamed_to = folder + taken;
  return s;
}

std::string FolderRoute::SystemPath(const std::string& path) {
  if (!Routed(path)) return base_->SystemPath(path);
  return SystemFolderPart() + folder_->SystemName(name_);
}

std::string FolderRoute::SystemFolderPart() {
  const std::string part = path_.substr(0, path_.size() - name_.size());
  // Only the folder part goes through the base; the callers append the entry's name themselves. An
  // empty part, when path_ is just the name, gets no separator added.
  std::string system = base_->SystemPath(part);
  // Kept with its separator, whatever the system's form of it does.
  if (!part.empty() && (system.empty() || system.back() != part.back())) {
    system.push_back(part.back());
  }
  return system;
}

// From here on the calls forward without asking Routed, so even the routed file is reached by its
// path through the base.
Status FolderRoute::ModifiedTime(const std::string& path, LocalTime* time) {
  return base_->ModifiedTime(path, time);
}
Status FolderRoute::SetModifiedTime(const std::string& path,
                                    const LocalTime& time) {
  return base_->SetModifiedTime(path, time);
}
Status FolderRoute::CreateWritable(const std::string& path,
                                   std::unique_ptr<WritableFile>* file) {
  return base_->CreateWritable(path, file);
}
Status FolderRoute::CreateNewWritable(const std::string& path,
                                      std::unique_ptr<WritableFile>* file) {
  return base_->CreateNewWritable(path, file);
}
Status FolderRoute::LockFolderOf(const std::string& path,
                                 std::unique_ptr<FolderLock>* lock) {
  return base_->LockFolderOf(path, lock);
}
Status FolderRoute::RenameReplacing(const std::string& from,
                                    const std::string& to) {
  return base_->RenameReplacing(from, to);
}
Status FolderRoute::RemoveFile(const std::string& path) {
  return base_->RemoveFile(path);
}
LocalTime FolderRoute::Now() { return base_->Now(); }
std::optional<std::string> FolderRoute::EnvironmentVariable(
    const std::string& name) {
  return base_->EnvironmentVariable(name);
}
std::string FolderRoute::ProgramFile() { return base_->ProgramFile(); }
// Follows the current base, so after a Rebase RemedyFile checks new names against the new base's
// separator.
char FolderRoute::PathSeparator() const { return base_->PathSeparator(); }

std::unique_ptr<FileSearch> FolderRoute::FindFirstFileA(
    const std::string& pattern, FindData* data, Status* failure) {
  return base_->FindFirstFileA(pattern, data, failure);
}
uint32_t FolderRoute::GetFileAttributesA(const std::string& path,
                                         Status* failure) {
  return base_->GetFileAttributesA(path, failure);
}
Status FolderRoute::Rename(const std::string& from, const std::string& to) {
  return base_->Rename(from, to);
}
Status FolderRoute::OpenFolder(const std::string& path,
                               std::unique_ptr<Folder>* folder) {
  return base_->OpenFolder(path, folder);
}
Status FolderRoute::CurrentFolderOfDrive(const std::string& path,
                                         std::string* folder) {
  return base_->CurrentFolderOfDrive(path, folder);
}
Status FolderRoute::ChangeFolder(const std::string& path) {
  return base_->ChangeFolder(path);
}
Status FolderRoute::FullPath(const std::string& path, std::string* full) {
  return base_->FullPath(path, full);
}

}  // namespace quil
