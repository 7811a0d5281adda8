/*
 * Reads the kernel's mount table whole, then takes it apart line by line, dropping pseudo file
 * systems and undoing the octal escapes in the mount points that remain. The table is opened
 * through the caller's FileSystem.
 */
#include "targets/mount_scan_posix.h"

#include <memory>
#include <sstream>

#include "targets/posix_folder.h"

namespace quil {

namespace {

// A mount point as mountinfo writes it: blanks, tabs, line ends and
// backslashes as octal escapes.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A first digit of at most 3 keeps an octal
    // value within one byte.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
        field[i + 1] <= '3') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 +
                                      (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> MountPoints(FileSystem& files) {
  std::unique_ptr<ReadableFile> file;
  if (!files.OpenReadable("/proc/self/mountinfo", &file).ok()) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    size_t got = 0;
    // A read error ends the loop like the end of the file; the text read so far is still used.
    if (!file->Read(buffer, sizeof buffer, &got).ok() || got == 0) break;
    text.append(buffer, got);
  }
  std::vector<std::string> mounts;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    std::string field;
    while (fields >> field) f.push_back(field);
    // id parent major:minor root mount-point options ... - type source
    size_t dash = 0;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // The number of optional fields varies, so the type is found by the "-" before it. A line
    // without both is skipped.
    if (f.size() < 5 || dash + 1 >= f.size()) continue;
    if (PseudoFileSystemType(f[dash + 1])) continue;
    mounts.push_back(Unescape(f[4]));
  }
  return mounts;
}

}  // namespace quil
