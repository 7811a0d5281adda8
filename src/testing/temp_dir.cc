/*
 * Gives a test its own folder on the real disk for as long as the object lives. The constructor
 * claims an unused name, File builds paths below it, Write and Read move whole files as raw bytes,
 * and the destructor removes the tree.
 */
#include "testing/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "gtest/gtest.h"

namespace quil::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // A variable that is set but empty counts as unset.
  const char* root_env = std::getenv("TEST_TMPDIR");
  const fs::path root = root_env != nullptr && *root_env != '\0'
                            ? fs::path(root_env)
                            : fs::temp_directory_path();
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        root / ("quil-test-" + std::to_string(rd() % 100000000u));
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so a name in use is never
    // adopted and the next number is tried.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary folder under " << root;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(fs::path(path_), ec);
}

std::string TempDir::File(std::string_view name) const {
  // `name` must be relative: joining an absolute path would replace the folder.
  return (fs::path(path_) / fs::path(std::string(name))).string();
}

std::string TempDir::Write(std::string_view name,
                           std::string_view contents) const {
  const std::string path = File(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffer, so the check below also catches a write that fails only then.
  out.close();
  EXPECT_TRUE(out) << "cannot write " << path;
  return path;
}

std::string TempDir::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quil::testing
