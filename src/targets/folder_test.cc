// What every native Folder promises, on Linux and on Windows alike: a
// folder held open keeps listing, reading, renaming and deleting inside it
// even when the path that led to it is changed under the scan.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "gtest/gtest.h"
#include "targets/path_helpers.h"
#include "targets/system.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(ReadableFile& file) {
  std::string contents;
  char buffer[256];
  size_t got = 0;
  while (file.Read(buffer, sizeof buffer, &got).ok() && got > 0) {
    contents.append(buffer, got);
  }
  return contents;
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

class FolderTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }

  std::unique_ptr<Folder> Open(const std::string& path) {
    std::unique_ptr<Folder> folder;
    EXPECT_TRUE(system_->OpenFolder(path, &folder).ok()) << path;
    return folder;
  }

  // A symbolic link `name` in the temporary folder to `target`; false when
  // this system or user may not make one.
  bool Link(const std::string& target, const std::string& name, bool folder) {
    std::error_code ec;
    if (folder) {
      fs::create_directory_symlink(target, Path(name), ec);
    } else {
      fs::create_symlink(target, Path(name), ec);
    }
    return !ec;
  }

  // Makes the folder `name` and returns its identity as its parent `root`
  // tells it.
  FileIdentity MakeFolder(Folder& root, const std::string& name) {
    EXPECT_TRUE(fs::create_directory(Path(name)));
    FileIdentity identity;
    Status failure;
    const uint32_t attributes = root.Attributes(name, &identity, &failure);
    EXPECT_TRUE(failure.ok()) << name;
    EXPECT_EQ(attributes & (kFileAttributeDirectory | kFileAttributeReparsePoint),
              kFileAttributeDirectory);
    return identity;
  }

  std::unique_ptr<System> system_ = NewNativeSystem();
  testing::TempDir dir_;
};

TEST_F(FolderTest, ListsEveryNameWithMatchesAndKinds) {
  for (const char* name : {"A.DLL", "b.dll", "c.exe", "noext"}) {
    dir_.Write(name, "x");
  }
  ASSERT_TRUE(fs::create_directory(Path("sub")));
  const bool links = Link("sub", "link", /*folder=*/true);
  const struct {
    const char* name;
    EntryKind kind;
    bool dll;
  } kEntries[] = {
      {"A.DLL", EntryKind::kFile, true},   {"b.dll", EntryKind::kFile, true},
      {"c.exe", EntryKind::kFile, false},  {"noext", EntryKind::kFile, false},
      {"sub", EntryKind::kFolder, false},  {"link", EntryKind::kLink, false},
  };
  std::unique_ptr<Folder> folder = Open(dir_.path());
  ASSERT_NE(folder, nullptr);

  // The order is FindFirstFileA's.
  std::vector<std::string> searched;
  FindData data;
  std::unique_ptr<FileSearch> search = system_->FindFirstFileA(
      dir_.path() + system_->PathSeparator() + "*.*", &data, nullptr);
  ASSERT_NE(search, nullptr);
  do {
    const std::string name = TrimNull(data.cFileName);
    if (name != "." && name != "..") searched.push_back(name);
  } while (search->FindNextFileA(&data));

  const std::string kMasks[] = {"*.*", "*.dll"};
  for (const std::string& mask : kMasks) {
    std::vector<FolderEntry> entries = {{"stale"}};
    ASSERT_TRUE(folder->List(mask, &entries).ok()) << mask;
    std::vector<std::string> names;
    for (const FolderEntry& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, searched) << mask;
    for (const auto& expected : kEntries) {
      if (!links && std::string(expected.name) == "link") continue;
      const auto e = std::find_if(
          entries.begin(), entries.end(),
          [&](const FolderEntry& f) { return f.name == expected.name; });
      ASSERT_NE(e, entries.end()) << expected.name;
      EXPECT_EQ(e->matches, mask == "*.*" || expected.dll)
          << mask << " " << expected.name;
      EXPECT_TRUE(e->kind == expected.kind || e->kind == EntryKind::kUnknown)
          << expected.name;
    }
  }
}

TEST_F(FolderTest, AttributesTellFilesFoldersAndLinks) {
  dir_.Write("f.txt", "x");
  std::unique_ptr<Folder> folder = Open(dir_.path());
  ASSERT_NE(folder, nullptr);
  const FileIdentity sub = MakeFolder(*folder, "sub");
  const FileIdentity other = MakeFolder(*folder, "other");
  EXPECT_NE(sub.index, other.index);

  const bool links = Link("sub", "dirlink", /*folder=*/true) &&
                     Link("f.txt", "filelink", /*folder=*/false);
  constexpr uint32_t kBoth = kFileAttributeDirectory | kFileAttributeReparsePoint;
  const struct {
    const char* name;
    bool link;
    uint32_t bits;  // of kBoth; kInvalidFileAttributes: the query fails
  } kCases[] = {
      {"f.txt", false, 0},
      {"sub", false, kFileAttributeDirectory},
      {"dirlink", true, kBoth},
      {"filelink", true, kFileAttributeReparsePoint},
      {"missing", false, kInvalidFileAttributes},
  };
  for (const auto& c : kCases) {
    if (c.link && !links) continue;
    Status failure = Status::Error(err::kIoError);
    FileIdentity identity;
    const uint32_t attributes = folder->Attributes(c.name, &identity, &failure);
    if (c.bits == kInvalidFileAttributes) {
      EXPECT_EQ(attributes, kInvalidFileAttributes) << c.name;
      EXPECT_EQ(failure.number(), err::kFileNotFound) << c.name;
      continue;
    }
    EXPECT_TRUE(failure.ok()) << c.name;
    EXPECT_EQ(attributes & kBoth, c.bits) << c.name;
  }
  // The identity a folder's attributes give is the one OpenFolder checks.
  FileIdentity identity;
  folder->Attributes("sub", &identity, nullptr);
  std::unique_ptr<Folder> opened;
  EXPECT_TRUE(folder->OpenFolder("sub", identity, &opened).ok());
  EXPECT_NE(opened, nullptr);
}

TEST_F(FolderTest, OpenFolderRefusesLinksFilesAndSwappedFolders) {
  dir_.Write("file", "x");
  std::unique_ptr<Folder> folder = Open(dir_.path());
  ASSERT_NE(folder, nullptr);
  const FileIdentity sub = MakeFolder(*folder, "sub");
  const FileIdentity swapped = MakeFolder(*folder, "swapped");
  // Renamed away after it was listed, and a new folder of its name made.
  fs::rename(Path("swapped"), Path("away"));
  ASSERT_TRUE(fs::create_directory(Path("swapped")));
  const bool links = Link("sub", "link", /*folder=*/true);

  const struct {
    const char* name;
    FileIdentity expected;
    bool link;
  } kCases[] = {
      {"swapped", swapped, false},
      {"file", sub, false},
      // The very folder it was listed as, reached through a link.
      {"link", sub, true},
  };
  for (const auto& c : kCases) {
    if (c.link && !links) continue;
    std::unique_ptr<Folder> opened;
    EXPECT_EQ(folder->OpenFolder(c.name, c.expected, &opened).number(),
              err::kFolderChanged)
        << c.name;
    EXPECT_EQ(opened, nullptr) << c.name;
  }
  if (!links) GTEST_SKIP() << "no symbolic links here";
}

TEST_F(FolderTest, FilesAreMeasuredAndReadByName) {
  const std::string path = dir_.Write("f.bin", "hello");
  ASSERT_TRUE(fs::create_directory(Path("sub")));
  const bool links = Link("f.bin", "link.bin", /*folder=*/false);
  std::unique_ptr<Folder> folder = Open(dir_.path());
  ASSERT_NE(folder, nullptr);
  FileIdentity expected;
  ASSERT_TRUE(system_->IdentityOf(path, &expected).ok());

  std::vector<std::string> names = {"f.bin"};
  if (links) names.push_back("link.bin");
  for (const std::string& name : names) {
    int64_t length = 0;
    EXPECT_TRUE(folder->FileLength(name, &length).ok()) << name;
    EXPECT_EQ(length, 5) << name;
    FileIdentity identity;
    EXPECT_TRUE(folder->IdentityOf(name, &identity).ok()) << name;
    EXPECT_EQ(identity, expected) << name;
    std::unique_ptr<ReadableFile> file;
    ASSERT_TRUE(folder->OpenReadable(name, &file).ok()) << name;
    EXPECT_EQ(ReadAll(*file), "hello") << name;
  }
  std::unique_ptr<ReadableFile> file;
  EXPECT_FALSE(folder->OpenReadable("sub", &file).ok());
  EXPECT_EQ(file, nullptr);
  int64_t length = 0;
  EXPECT_EQ(folder->FileLength("missing", &length).number(),
            err::kFileNotFound);
}

TEST_F(FolderTest, RemedyEntryRenamesOrDeletesOnlyTheIdentifiedFile) {
  const struct {
    const char* name;
    const char* new_name;  // nullptr: delete
    const char* identity_of;
    int16_t expected;  // 0: done
  } kCases[] = {
      {"ren.com", "ren.VIR", "ren.com", 0},
      {"taken.com", "taken.VIR", "taken.com", err::kFileAlreadyExists},
      {"del.com", nullptr, "del.com", 0},
      {"other.com", nullptr, "decoy.com", err::kFileChanged},
      {"other.com", "other.VIR", "decoy.com", err::kFileChanged},
  };
  for (const char* name : {"ren.com", "taken.com", "del.com", "other.com"}) {
    dir_.Write(name, name);
  }
  dir_.Write("taken.VIR", "keep");
  dir_.Write("decoy.com", "decoy");
  std::unique_ptr<Folder> folder = Open(dir_.path());
  ASSERT_NE(folder, nullptr);
  for (const auto& c : kCases) {
    FileIdentity identity;
    ASSERT_TRUE(folder->IdentityOf(c.identity_of, &identity).ok());
    const std::string new_name = c.new_name != nullptr ? c.new_name : "";
    const Status s = folder->RemedyEntry(
        c.name, c.new_name != nullptr ? &new_name : nullptr, identity);
    EXPECT_EQ(s.ok() ? 0 : s.number(), c.expected) << c.name;
    // Done: the name is gone, and a new name holds the file. Refused: both
    // stay as they were.
    EXPECT_EQ(Exists(Path(c.name)), c.expected != 0) << c.name;
    if (c.expected != 0) {
      EXPECT_EQ(testing::TempDir::Read(Path(c.name)), c.name);
    }
    if (c.new_name != nullptr && c.expected != err::kFileChanged) {
      EXPECT_EQ(testing::TempDir::Read(Path(c.new_name)),
                c.expected == 0 ? c.name : "keep");
    }
  }
  EXPECT_FALSE(Exists(Path("other.VIR")));
}

TEST_F(FolderTest, RemedyEntryActsOnLinksThemselves) {
  dir_.Write("target.txt", "target");
  if (!Link("target.txt", "a.com", false) || !Link("target.txt", "b.com", false)) {
    GTEST_SKIP() << "no symbolic links here";
  }
  std::unique_ptr<Folder> folder = Open(dir_.path());
  ASSERT_NE(folder, nullptr);
  FileIdentity identity;
  ASSERT_TRUE(folder->IdentityOf("a.com", &identity).ok());
  const std::string vir = "a.VIR";
  ASSERT_TRUE(folder->RemedyEntry("a.com", &vir, identity).ok());
  EXPECT_TRUE(fs::is_symlink(Path("a.VIR")));
  EXPECT_FALSE(Exists(Path("a.com")));
  ASSERT_TRUE(folder->RemedyEntry("b.com", nullptr, identity).ok());
  EXPECT_FALSE(Exists(Path("b.com")));
  EXPECT_EQ(testing::TempDir::Read(Path("target.txt")), "target");
}

// The folder of a hit is swapped for a link to a folder outside the tree
// between identification and remedy: the remedy still lands on the file it
// identified, and the outside stays as it was.
TEST_F(FolderTest, HeldFolderIsNeverSteeredOutByALinkInItsPlace) {
  ASSERT_TRUE(fs::create_directory(Path("T")));
  ASSERT_TRUE(fs::create_directory(Path("O")));
  dir_.Write("O/evil.com", "outside");
  std::unique_ptr<Folder> tree = Open(Path("T"));
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(fs::create_directory(Path("T/sub")));
  dir_.Write("T/sub/evil.com", "inside");
  FileIdentity sub_identity;
  ASSERT_NE(tree->Attributes("sub", &sub_identity, nullptr),
            kInvalidFileAttributes);
  std::unique_ptr<Folder> sub;
  ASSERT_TRUE(tree->OpenFolder("sub", sub_identity, &sub).ok());
  FileIdentity evil;
  ASSERT_TRUE(sub->IdentityOf("evil.com", &evil).ok());

  fs::rename(Path("T/sub"), Path("T/moved"));
  if (!Link(Path("O"), "T/sub", /*folder=*/true)) {
    GTEST_SKIP() << "no symbolic links here";
  }
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(sub->List("*.*", &entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(sub->OpenReadable("evil.com", &file).ok());
  EXPECT_EQ(ReadAll(*file), "inside");
  file.reset();

  const std::string vir = "evil.VIR";
  EXPECT_TRUE(sub->RemedyEntry("evil.com", &vir, evil).ok());
  EXPECT_EQ(testing::TempDir::Read(Path("T/moved/evil.VIR")), "inside");
  EXPECT_TRUE(sub->RemedyEntry("evil.VIR", nullptr, evil).ok());
  EXPECT_FALSE(Exists(Path("T/moved/evil.VIR")));

  std::vector<std::string> outside;
  for (const fs::directory_entry& e : fs::directory_iterator(Path("O"))) {
    outside.push_back(e.path().filename().string());
  }
  EXPECT_EQ(outside, std::vector<std::string>{"evil.com"});
  EXPECT_EQ(testing::TempDir::Read(Path("O/evil.com")), "outside");
}

}  // namespace
}  // namespace quil
