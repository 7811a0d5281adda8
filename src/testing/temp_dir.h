// A fresh folder for tests that work on real files, removed with all its
// contents when the object goes. It lies under TEST_TMPDIR when that is
// set, else under the system's temporary folder.

#ifndef QUIL_TESTING_TEMP_DIR_H_
#define QUIL_TESTING_TEMP_DIR_H_

#include <string>
#include <string_view>

namespace quil::testing {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  // The folder, without a trailing separator.
  const std::string& path() const { return path_; }

  // The full path of `name` inside the folder.
  std::string File(std::string_view name) const;

  // Writes `contents` to `name` inside the folder and returns its full
  // path. Fails the test when the file cannot be written.
  std::string Write(std::string_view name, std::string_view contents) const;

  // Reads the file `path`; fails the test when it cannot be read.
  static std::string Read(const std::string& path);

 private:
  std::string path_;
};

}  // namespace quil::testing

#endif  // QUIL_TESTING_TEMP_DIR_H_
