// The Folder part of the System contract, for the native Folder and the
// fake's path-based one; and the native Folder's own promise: a folder
// held open keeps listing, reading, renaming and deleting inside it even
// when the path that led to it is changed under the scan.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "gtest/gtest.h"
#include "targets/path_helpers.h"
#include "targets/system.h"
#include "targets/system_contract_test.h"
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

// Makes the folder `name` in `dir` and returns its identity as `root`, the
// folder `dir` held open, tells it.
FileIdentity MakeFolder(testing::WorkFolder& dir, Folder& root,
                        const std::string& name) {
  EXPECT_TRUE(dir.MakeFolder(name));
  FileIdentity identity;
  Status failure;
  const uint32_t attributes = root.Attributes(name, &identity, &failure);
  EXPECT_TRUE(failure.ok()) << name;
  EXPECT_EQ(attributes & (kFileAttributeDirectory | kFileAttributeReparsePoint),
            kFileAttributeDirectory);
  return identity;
}

TEST_P(SystemContractTest, FolderListsEveryNameWithMatchesAndKinds) {
  for (const char* name : {"A.DLL", "b.dll", "c.exe", "noext"}) {
    dir_->Write(name, "x");
  }
  ASSERT_TRUE(dir_->MakeFolder("sub"));
  const bool links = dir_->Link("sub", "link", /*folder=*/true);
  const struct {
    const char* name;
    EntryKind kind;
    bool dll;
  } kEntries[] = {
      {"A.DLL", EntryKind::kFile, true},  {"b.dll", EntryKind::kFile, true},
      {"c.exe", EntryKind::kFile, false}, {"noext", EntryKind::kFile, false},
      {"sub", EntryKind::kFolder, false}, {"link", EntryKind::kLink, false},
  };
  std::unique_ptr<Folder> folder = Open(dir_->path());
  ASSERT_NE(folder, nullptr);

  // The order is FindFirstFileA's.
  std::vector<std::string> searched;
  FindData data;
  std::unique_ptr<FileSearch> search = system_->files.FindFirstFileA(
      dir_->path() + system_->files.PathSeparator() + "*.*", &data, nullptr);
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

TEST_P(SystemContractTest, FolderAttributesTellFilesFoldersAndLinks) {
  dir_->Write("f.txt", "x");
  std::unique_ptr<Folder> folder = Open(dir_->path());
  ASSERT_NE(folder, nullptr);
  const FileIdentity sub = MakeFolder(*dir_, *folder, "sub");
  const FileIdentity other = MakeFolder(*dir_, *folder, "other");
  EXPECT_NE(sub.index, other.index);

  const bool links = dir_->Link("sub", "dirlink", /*folder=*/true) &&
                     dir_->Link("f.txt", "filelink", /*folder=*/false);
  constexpr uint32_t kBoth =
      kFileAttributeDirectory | kFileAttributeReparsePoint;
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

TEST_P(SystemContractTest, FolderOpensOnlyTheSubfolderItWasTold) {
  dir_->Write("file", "x");
  std::unique_ptr<Folder> folder = Open(dir_->path());
  ASSERT_NE(folder, nullptr);
  const FileIdentity sub = MakeFolder(*dir_, *folder, "sub");
  const FileIdentity swapped = MakeFolder(*dir_, *folder, "swapped");
  // Renamed away after it was listed, and a new folder of its name made.
  ASSERT_TRUE(dir_->Move("swapped", "away"));
  ASSERT_TRUE(dir_->MakeFolder("swapped"));
  const bool links = dir_->Link("sub", "link", /*folder=*/true);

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
  // The swapped folder itself, under its new name, is still the one told.
  std::unique_ptr<Folder> away;
  EXPECT_TRUE(folder->OpenFolder("away", swapped, &away).ok());
  EXPECT_NE(away, nullptr);
  if (!links) GTEST_SKIP() << "no symbolic links here";
}

TEST_P(SystemContractTest, FolderFilesAreMeasuredAndReadByName) {
  const std::string path = dir_->Write("f.bin", "hello");
  ASSERT_TRUE(dir_->MakeFolder("sub"));
  const bool links = dir_->Link("f.bin", "link.bin", /*folder=*/false);
  std::unique_ptr<Folder> folder = Open(dir_->path());
  ASSERT_NE(folder, nullptr);
  FileIdentity expected;
  ASSERT_TRUE(system_->files.IdentityOf(path, &expected).ok());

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

TEST_P(SystemContractTest, FolderRemedyRenamesOrDeletesOnlyTheIdentifiedFile) {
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
    dir_->Write(name, name);
  }
  dir_->Write("taken.VIR", "keep");
  dir_->Write("decoy.com", "decoy");
  std::unique_ptr<Folder> folder = Open(dir_->path());
  ASSERT_NE(folder, nullptr);
  for (const auto& c : kCases) {
    FileIdentity identity;
    ASSERT_TRUE(folder->IdentityOf(c.identity_of, &identity).ok());
    const std::string new_name = c.new_name != nullptr ? c.new_name : "";
    const Status s = folder->RemedyEntry(
        c.name, c.new_name != nullptr ? &new_name : nullptr, identity, nullptr);
    EXPECT_EQ(s.ok() ? 0 : s.number(), c.expected) << c.name;
    // Done: the name is gone, and a new name holds the file. Refused: both
    // stay as they were.
    EXPECT_EQ(dir_->Exists(dir_->File(c.name)), c.expected != 0) << c.name;
    if (c.expected != 0) {
      EXPECT_EQ(dir_->Read(dir_->File(c.name)), c.name);
    }
    if (c.new_name != nullptr && c.expected != err::kFileChanged) {
      EXPECT_EQ(dir_->Read(dir_->File(c.new_name)),
                c.expected == 0 ? c.name : "keep");
    }
  }
  EXPECT_FALSE(dir_->Exists(dir_->File("other.VIR")));
  FileIdentity decoy;
  ASSERT_TRUE(folder->IdentityOf("decoy.com", &decoy).ok());
  EXPECT_EQ(folder->RemedyEntry("del.com", nullptr, decoy, nullptr).number(),
            err::kFileNotFound);
}

// The start folder of a walk is checked as it is opened.
TEST_P(SystemContractTest, FolderOpensOnlyExistingFolders) {
  const std::string file = dir_->Write("file", "x");
  const struct {
    std::string path;
    int16_t expected;
  } cases[] = {
      {dir_->File("missing"), err::kPathNotFound},
      {Join(dir_->File("missing"), "deeper"), err::kPathNotFound},
      {file, err::kPathNotFound},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Folder> folder;
    EXPECT_EQ(system_->files.OpenFolder(c.path, &folder).number(), c.expected)
        << c.path;
    EXPECT_EQ(folder, nullptr) << c.path;
  }
}

TEST_P(SystemContractTest, FolderRemedyActsOnLinksThemselves) {
  dir_->Write("target.txt", "target");
  if (!dir_->Link("target.txt", "a.com", /*folder=*/false) ||
      !dir_->Link("target.txt", "b.com", /*folder=*/false)) {
    GTEST_SKIP() << "no symbolic links here";
  }
  std::unique_ptr<Folder> folder = Open(dir_->path());
  ASSERT_NE(folder, nullptr);
  FileIdentity identity;
  ASSERT_TRUE(folder->IdentityOf("a.com", &identity).ok());
  const std::string vir = "a.VIR";
  ASSERT_TRUE(folder->RemedyEntry("a.com", &vir, identity, nullptr).ok());
  EXPECT_TRUE(dir_->IsLink(dir_->File("a.VIR")));
  EXPECT_FALSE(dir_->Exists(dir_->File("a.com")));
  ASSERT_TRUE(folder->RemedyEntry("b.com", nullptr, identity, nullptr).ok());
  EXPECT_FALSE(dir_->Exists(dir_->File("b.com")));
  EXPECT_EQ(dir_->Read(dir_->File("target.txt")), "target");
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// A symbolic link `name` in `dir` to `target`; false when this system or
// user may not make one.
bool Link(const testing::TempDir& dir, const std::string& target,
          const std::string& name, bool folder) {
  std::error_code ec;
  if (folder) {
    fs::create_directory_symlink(target, dir.File(name), ec);
  } else {
    fs::create_symlink(target, dir.File(name), ec);
  }
  return !ec;
}

// Only the native Folder holds its folder open; the fake's is steered by
// its path by design, so that what the fake scripts for paths holds.
class NativeFolderTest : public ::testing::Test {
 protected:
  std::unique_ptr<Folder> Open(const std::string& path) {
    std::unique_ptr<Folder> folder;
    EXPECT_TRUE(system_->files.OpenFolder(path, &folder).ok()) << path;
    return folder;
  }

  NativeSystem system__native;
  std::optional<System> system_{system__native.get()};
  testing::TempDir dir_;
};

// The folder of a hit is swapped for a link to a folder outside the tree
// between identification and remedy: the remedy still lands on the file it
// identified, and the outside stays as it was.
TEST_F(NativeFolderTest, HeldFolderIsNeverSteeredOutByALinkInItsPlace) {
  ASSERT_TRUE(fs::create_directory(dir_.File("T")));
  ASSERT_TRUE(fs::create_directory(dir_.File("O")));
  dir_.Write("O/evil.com", "outside");
  std::unique_ptr<Folder> tree = Open(dir_.File("T"));
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(fs::create_directory(dir_.File("T/sub")));
  dir_.Write("T/sub/evil.com", "inside");
  FileIdentity sub_identity;
  ASSERT_NE(tree->Attributes("sub", &sub_identity, nullptr),
            kInvalidFileAttributes);
  std::unique_ptr<Folder> sub;
  ASSERT_TRUE(tree->OpenFolder("sub", sub_identity, &sub).ok());
  FileIdentity evil;
  ASSERT_TRUE(sub->IdentityOf("evil.com", &evil).ok());

  fs::rename(dir_.File("T/sub"), dir_.File("T/moved"));
  if (!Link(dir_, dir_.File("O"), "T/sub", /*folder=*/true)) {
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
  EXPECT_TRUE(sub->RemedyEntry("evil.com", &vir, evil, nullptr).ok());
  EXPECT_EQ(testing::TempDir::Read(dir_.File("T/moved/evil.VIR")), "inside");
  EXPECT_TRUE(sub->RemedyEntry("evil.VIR", nullptr, evil, nullptr).ok());
  EXPECT_FALSE(Exists(dir_.File("T/moved/evil.VIR")));

  std::vector<std::string> outside;
  for (const fs::directory_entry& e : fs::directory_iterator(dir_.File("O"))) {
    outside.push_back(e.path().filename().string());
  }
  EXPECT_EQ(outside, std::vector<std::string>{"evil.com"});
  EXPECT_EQ(testing::TempDir::Read(dir_.File("O/evil.com")), "outside");
}

}  // namespace
}  // namespace quil
