#include "targets/path_helpers.h"

namespace quil {

std::string TrimNull(std::string_view s) {
  return std::string(s.substr(0, s.find('\0')));
}

std::string FolderOf(const std::string& path, char separator) {
  const size_t last = path.find_last_of(std::string("/") + separator);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

bool DirExists(FileSystem& sys, const std::string& path) {
  std::string remembered;
  if (!sys.CurrentFolderOfDrive(path, &remembered).ok()) return false;
  if (!sys.ChangeFolder(path).ok()) return false;
  // It was current a moment ago; there is nothing to do if that fails.
  sys.ChangeFolder(remembered);
  return true;
}

bool FileExists(FileSystem& sys, const std::string& path) {
  int64_t length = 0;
  if (!sys.FileLength(path, &length).ok()) return false;
  return !DirExists(sys, path);
}

}  // namespace quil
