// The folder a test works in, and how the test makes entries in it behind
// the back of the seam under test: a real temporary folder, or a folder of
// a MemoryFileSystem. Tests written against it run on both.

#ifndef QUIL_TESTING_WORK_FOLDER_H_
#define QUIL_TESTING_WORK_FOLDER_H_

#include <memory>
#include <string>
#include <string_view>

#include "testing/memory_file_system.h"

namespace quil::testing {

class WorkFolder {
 public:
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  virtual ~WorkFolder() = default;

  // The folder, without a trailing separator.
  const std::string& path() const { return path_; }
  // The full path of `name` inside the folder.
  std::string File(std::string_view name) const {
    return path_ + separator_ + std::string(name);
  }

  // Writes `contents` to `name` inside the folder and returns its full
  // path; fails the test when it cannot.
  virtual std::string Write(std::string_view name,
                            std::string_view contents) = 0;
  // The contents of the file `path`; fails the test when it cannot be read.
  virtual std::string Read(const std::string& path) = 0;
  // Makes the folder `name` inside the folder; false when it cannot, or
  // when something of that name is there.
  virtual bool MakeFolder(std::string_view name) = 0;
  // Renames the entry `from` inside the folder to `to`; false on failure.
  virtual bool Move(std::string_view from, std::string_view to) = 0;
  // Whether `path` names an entry (a link counts, not where it leads).
  virtual bool Exists(const std::string& path) = 0;
  // Makes `name` a symbolic link to `target`; false where none can be made
  // (a system, a user or a fake without them).
  virtual bool Link(const std::string& target, std::string_view name,
                    bool folder) = 0;
  virtual bool IsLink(const std::string& path) = 0;

 protected:
  WorkFolder(std::string path, char separator)
      : path_(std::move(path)), separator_(separator) {}

 private:
  const std::string path_;
  const char separator_;
};

// A fresh temporary folder, removed with what it holds when this goes.
std::unique_ptr<WorkFolder> NewRealWorkFolder();

// A folder of `files` (which must outlive it); its path is absolute in
// `files`' form.
std::unique_ptr<WorkFolder> NewMemoryWorkFolder(MemoryFileSystem& files);

}  // namespace quil::testing

#endif  // QUIL_TESTING_WORK_FOLDER_H_
