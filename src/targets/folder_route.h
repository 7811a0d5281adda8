// Folders and files that reach one file through the folder handle it was
// found in, and everything else through other folders and files:
// identification and the remedies name files by path, and this keeps the
// walked file's reading, renaming and deleting inside the folder the walk
// holds open.

#ifndef QUIL_TARGETS_FOLDER_ROUTE_H_
#define QUIL_TARGETS_FOLDER_ROUTE_H_

#include <memory>
#include <optional>
#include <string>

#include "targets/file_system.h"

namespace quil {

// `file`, adding every byte read from it to `*count`.
std::unique_ptr<ReadableFile> CountReads(std::unique_ptr<ReadableFile> file,
                                         std::shared_ptr<int64_t> count);

class FolderRoute final : public FileSystem {
 public:
  // `base` must outlive this object.
  explicit FolderRoute(FileSystem& base) : own_base_(base), base_(&base) {}

  // From now on `path` is the entry `name` of `folder` (which must stay
  // open until Clear): its length, identity, reading and remedy go through
  // `folder`. `listed_regular`: its listing showed a regular file just now.
  void Route(Folder& folder, const std::string& name, const std::string& path,
             bool listed_regular = false);
  void Clear();

  // The bytes read from the files opened through this route so far.
  int64_t BytesRead() const { return *bytes_read_; }
  void ResetBytesRead() { *bytes_read_ = 0; }
  // Counts `n` bytes read otherwise (ahead, through CountReads).
  void AddBytesRead(int64_t n) { *bytes_read_ += n; }

  // `path` as log lines show it: for the routed file, its folder's way of
  // showing its name (Folder::ShownName); else `path`.
  std::string ShownPath(const std::string& path) const {
    if (!Routed(path)) return path;
    std::string shown = folder_->ShownName(name_);
    if (shown == name_) return path;  // nearly always: asked for every file
    return path_.substr(0, path_.size() - name_.size()) + shown;
  }

  // From now on everything else goes through `base` (which must stay
  // until the next Rebase), or through the FileSystem this route was made
  // with when `base` is null: a rescue scan reaches an installation's
  // files through the installation's own folders, never by native paths.
  void Rebase(FileSystem* base) { base_ = base != nullptr ? base : &own_base_; }

  Status FileLength(const std::string& path, int64_t* length) override;
  Status IdentityOf(const std::string& path, FileIdentity* identity) override;
  Status OpenReadable(const std::string& path,
                      std::unique_ptr<ReadableFile>* file) override;

  Status ModifiedTime(const std::string& path, LocalTime* time) override;
  Status SetModifiedTime(const std::string& path,
                         const LocalTime& time) override;
  Status CreateWritable(const std::string& path,
                        std::unique_ptr<WritableFile>* file) override;
  Status CreateNewWritable(const std::string& path,
                           std::unique_ptr<WritableFile>* file) override;
  Status LockFolderOf(const std::string& path,
                      std::unique_ptr<FolderLock>* lock) override;
  Status RenameReplacing(const std::string& from,
                         const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  LocalTime Now() override;
  std::optional<std::string> EnvironmentVariable(
      const std::string& name) override;
  std::string ProgramFile() override;
  char PathSeparator() const override;

  std::unique_ptr<FileSearch> FindFirstFileA(const std::string& pattern,
                                             FindData* data,
                                             Status* failure) override;
  uint32_t GetFileAttributesA(const std::string& path,
                              Status* failure) override;
  std::optional<std::string> PseudoFileSystemOf(uint64_t volume) override {
    return base_->PseudoFileSystemOf(volume);
  }
  Status Rename(const std::string& from, const std::string& to) override;
  Status OpenFolder(const std::string& path,
                    std::unique_ptr<Folder>* folder) override;
  Status RemedyFile(const std::string& path, const std::string* new_path,
                    const FileIdentity& identified,
                    std::string* renamed_to) override;
  std::string SystemPath(const std::string& path) override;
  Status ReachingPath(const std::string& path, std::string* reaching) override {
    return base_->ReachingPath(path, reaching);
  }
  Status CurrentFolderOfDrive(const std::string& path,
                              std::string* folder) override;
  Status ChangeFolder(const std::string& path) override;
  Status FullPath(const std::string& path, std::string* full) override;

 private:
  bool Routed(const std::string& path) const {
    return folder_ != nullptr && path == path_;
  }

  // The system path (SystemPath) of the routed file's folder, ending in
  // its separator.
  std::string SystemFolderPart();

  FileSystem& own_base_;
  FileSystem* base_;
  Folder* folder_ = nullptr;
  // The routed file was listed or measured as a regular file just now: the
  // next open need not look at its name again.
  bool seen_regular_ = false;
  std::string name_;
  std::string path_;
  // Shared with the files opened, which may outlive a reset.
  std::shared_ptr<int64_t> bytes_read_ = std::make_shared<int64_t>(0);
};

}  // namespace quil

#endif  // QUIL_TARGETS_FOLDER_ROUTE_H_
