/*
 * Gives tests one set of file operations over two backings: the disk, through TempDir and
 * std::filesystem, or a MemoryFileSystem. The two functions at the end pick the backing, and the
 * test then works through the WorkFolder interface. The disk version owns its temporary folder,
 * while the memory version only borrows the file system it is given. A memory Read or Write that
 * fails is reported to gtest; the other operations answer false.
 */
#include "testing/work_folder.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "gtest/gtest.h"
#include "testing/temp_dir.h"

namespace quil::testing {

namespace {

namespace fs = std::filesystem;

class RealWorkFolder final : public WorkFolder {
 public:
  // The base class is initialized before temp_, so the path is read while `temp` still holds the
  // folder.
  explicit RealWorkFolder(std::unique_ptr<TempDir> temp)
      : WorkFolder(temp->path(),
                   static_cast<char>(fs::path::preferred_separator)),
        temp_(std::move(temp)) {}

  std::string Write(std::string_view name, std::string_view contents) override {
    return temp_->Write(name, contents);
  }
  std::string Read(const std::string& path) override {
    return TempDir::Read(path);
  }
  bool MakeFolder(std::string_view name) override {
    std::error_code ec;
    // The result is returned rather than !ec, because a folder that already exists gives false
    // without setting an error.
    return fs::create_directory(File(name), ec);
  }
  bool Move(std::string_view from, std::string_view to) override {
    std::error_code ec;
    fs::rename(File(from), File(to), ec);
    return !ec;
  }
  bool Exists(const std::string& path) override {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // entry.
    return fs::exists(fs::symlink_status(path, ec));
  }
  bool Link(const std::string& target, std::string_view name,
            bool folder) override {
    std::error_code ec;
    // Some systems, Windows among them, tell links to folders from links to files, hence the two
    // calls.
    if (folder) {
      fs::create_directory_symlink(target, File(name), ec);
    } else {
      fs::create_symlink(target, File(name), ec);
    }
    return !ec;
  }
  bool IsLink(const std::string& path) override {
    std::error_code ec;
    return fs::is_symlink(path, ec);
  }

 private:
  std::unique_ptr<TempDir> temp_;
};

class MemoryWorkFolder final : public WorkFolder {
 public:
  // The path is fixed, so two work folders over the same `files` share their entries.
  explicit MemoryWorkFolder(MemoryFileSystem& files)
      : WorkFolder(
            files.PathSeparator() == '\\' ? "C:\\work\\test" : "/work/test",
            files.PathSeparator()),
        files_(files) {
    EXPECT_TRUE(files_.MakeFolders(path()));
  }

  std::string Write(std::string_view name, std::string_view contents) override {
    const std::string path = File(name);
    EXPECT_TRUE(files_.PutFile(path, contents)) << path;
    return path;
  }
  std::string Read(const std::string& path) override {
    const std::optional<std::string> contents = files_.Contents(path);
    if (!contents) ADD_FAILURE() << "cannot read " << path;
    return contents.value_or("");
  }
  bool MakeFolder(std::string_view name) override {
    // The check comes first so that a name already taken gives false, whatever MakeFolders answers
    // for an existing folder.
    return !files_.Exists(File(name)) && files_.MakeFolders(File(name));
  }
  bool Move(std::string_view from, std::string_view to) override {
    return files_.Move(File(from), File(to));
  }
  bool Exists(const std::string& path) override { return files_.Exists(path); }
  bool Link(const std::string& /*target*/, std::string_view /*name*/,
            bool /*folder*/) override {
    return false;
  }
  bool IsLink(const std::string& /*path*/) override { return false; }

 private:
  MemoryFileSystem& files_;
};

}  // namespace

std::unique_ptr<WorkFolder> NewRealWorkFolder() {
  return std::make_unique<RealWorkFolder>(std::make_unique<TempDir>());
}

std::unique_ptr<WorkFolder> NewMemoryWorkFolder(MemoryFileSystem& files) {
  return std::make_unique<MemoryWorkFolder>(files);
}

}  // namespace quil::testing
