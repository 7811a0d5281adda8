/*
 * Checks three path helpers against tables of inputs and expected answers. TrimNull is tested on
 * plain strings, while DirExists and FileExists are asked through the native file system about
 * entries made in a temporary folder. The checks are non-fatal, so one failing case does not hide
 * those after it.
 */
#include "targets/path_helpers.h"

#include <filesystem>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

using std::string_literals::operator""s;
namespace fs = std::filesystem;

TEST(PathHelpersTest, TrimNullCutsAtTheFirstNul) {
  // The s suffix keeps embedded NULs: "abc\0def"s has 7 characters, where a plain literal would
  // already end at "abc" and leave nothing to cut.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {{"abc", "abc"},
               {"", ""},
               {"\0abc"s, ""},
               {"abc\0def"s, "abc"},
               {"abc\0\0\0"s, "abc"},
               {"C:\\WINDOWS\\system32" + std::string(235, '\0'),
                "C:\\WINDOWS\\system32"}};
  for (const auto& c : cases) EXPECT_EQ(TrimNull(c.in), c.out);
}

class PathExistsTest : public ::testing::Test {
 protected:
  std::unique_ptr<FileSystem> sys_ = NewNativeFileSystem();
  testing::TempDir dir_;
};

TEST_F(PathExistsTest, DirExistsOnlyForFoldersAndLeavesTheCurrentOne) {
  const std::string file = dir_.Write("file.txt", "x");
  fs::create_directory(dir_.File("sub"));
  const std::string root = sys_->PathSeparator() == '/' ? "/" : "C:\\";
  // Compared again after each case, so a probe that changed the working folder without returning
  // is caught at the path that caused it, whether or not that path exists.
  const fs::path before = fs::current_path();
  const struct {
    std::string path;
    bool exists;
  } cases[] = {{dir_.path(), true},
               {dir_.File("sub"), true},
               {dir_.File("sub") + sys_->PathSeparator(), true},
               {root, true},
               {file, false},
               {dir_.File("missing"), false},
               {"", false},
               {"\\\\no-server\\share", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(DirExists(*sys_, c.path), c.exists) << '"' << c.path << '"';
    EXPECT_EQ(fs::current_path(), before) << c.path;
  }
}

TEST_F(PathExistsTest, FileExistsOnlyForFiles) {
  const std::string hidden = dir_.Write(".hidden", "x");
  const std::string read_only = dir_.Write("read-only.txt", "x");
  fs::permissions(
      read_only,
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
      fs::perm_options::remove);
  const struct {
    std::string path;
    bool exists;
  } cases[] = {{dir_.Write("plain.exe", "x"), true},
               {hidden, true},
               {read_only, true},
               {dir_.Write("empty", ""), true},
               {dir_.path(), false},
               {dir_.File("missing.exe"), false},
               {"", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(*sys_, c.path), c.exists) << '"' << c.path << '"';
  }
  // Windows can refuse to delete a read-only file, so the owner's write permission returns before
  // the fixture and its folder are torn down.
  fs::permissions(read_only, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace quil
