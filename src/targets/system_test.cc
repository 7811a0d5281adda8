// What every native System promises, on Linux and on Windows alike; only
// the System and Env interfaces and real temporary folders are used.

#include "targets/system.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "targets/path_helpers.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// True when `buffer` is a record's 260-character buffer holding `text`.
bool IsFixedBufferOf(const std::string& buffer, const std::string& text) {
  return buffer.size() == kMaxPath &&
         buffer.compare(0, text.size(), text) == 0 &&
         buffer.find_first_not_of('\0', text.size()) == std::string::npos;
}

class SystemTest : public ::testing::Test {
 protected:
  bool IsFolder(const std::string& path) {
    const uint32_t attributes = system_->GetFileAttributesA(path, nullptr);
    return attributes != kInvalidFileAttributes &&
           (attributes & kFileAttributeDirectory) != 0;
  }

  std::string Join(const std::string& folder, const std::string& name) const {
    return folder + system_->PathSeparator() + name;
  }

  // The names FindFirstFileA and FindNextFileA give for `pattern`, sorted
  // (the order differs between file systems); nullopt for a null search.
  std::optional<std::vector<std::string>> List(const std::string& pattern) {
    FindData data;
    std::unique_ptr<FileSearch> search =
        system_->FindFirstFileA(pattern, &data, nullptr);
    if (search == nullptr) return std::nullopt;
    std::vector<std::string> names;
    do {
      const std::string name = TrimNull(data.cFileName);
      EXPECT_TRUE(IsFixedBufferOf(data.cFileName, name)) << name;
      names.push_back(name);
    } while (search->FindNextFileA(&data));
    EXPECT_EQ(TrimNull(data.cFileName), names.back())
        << "the end of the search changed the record";
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<System> system_ = NewNativeSystem();
  testing::TempDir dir_;
};

TEST_F(SystemTest, FindFirstFileAppliesWindowsWildcards) {
  for (const char* name :
       {"A.DLL", "b.dll", "c.exe", "noext", "ab.txt", "abc.txt"}) {
    dir_.Write(name, "x");
  }
  ASSERT_TRUE(std::filesystem::create_directory(dir_.File("sub")));
  using Names = std::vector<std::string>;
  const Names everything = {".",     "..",    "A.DLL", "ab.txt", "abc.txt",
                            "b.dll", "c.exe", "noext", "sub"};
  const struct {
    const char* mask;
    Names expected;
  } kCases[] = {
      {"*.*", everything},           {"*", everything},
      {"*.dll", {"A.DLL", "b.dll"}}, {"*.DlL", {"A.DLL", "b.dll"}},
      {"?.dll", {"A.DLL", "b.dll"}}, {"a?.txt", {"ab.txt"}},
      {"a?c.txt", {"abc.txt"}},      {"AB*.TXT", {"ab.txt", "abc.txt"}},
      {"NOEXT", {"noext"}},          {"s*", {"sub"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(List(Join(dir_.path(), c.mask)), c.expected) << c.mask;
  }
}

TEST_F(SystemTest, FindFirstFileIsNullWhenNothingMatches) {
  testing::TempDir empty;
  dir_.Write("a.exe", "x");
  // A folder read with no match is no failure; one that is not there is.
  const struct {
    std::string pattern;
    bool read;
  } cases[] = {
      {Join(dir_.path(), "*.dll"), true},
      {Join(dir_.path(), "a.ex"), true},
      {Join(empty.path(), "*.dll"), true},
      {Join(Join(dir_.path(), "missing"), "*.*"), false},
  };
  for (const auto& c : cases) {
    FindData data;
    Status failure = Status::Error(err::kIoError);
    EXPECT_EQ(system_->FindFirstFileA(c.pattern, &data, &failure), nullptr)
        << c.pattern;
    EXPECT_EQ(failure.ok(), c.read) << c.pattern;
    EXPECT_EQ(system_->FindFirstFileA(c.pattern, &data, nullptr), nullptr);
  }
  FindData data;
  Status failure = Status::Error(err::kIoError);
  EXPECT_NE(system_->FindFirstFileA(Join(dir_.path(), "*"), &data, &failure),
            nullptr);
  EXPECT_TRUE(failure.ok());
}

TEST_F(SystemTest, FileAttributesTellFoldersFromFiles) {
  const std::string file = dir_.Write("f.txt", "x");
  EXPECT_TRUE(IsFolder(dir_.path()));
  const uint32_t file_attributes = system_->GetFileAttributesA(file, nullptr);
  ASSERT_NE(file_attributes, kInvalidFileAttributes);
  EXPECT_EQ(file_attributes & kFileAttributeDirectory, 0u);
  EXPECT_EQ(system_->GetFileAttributesA(dir_.File("missing"), nullptr),
            kInvalidFileAttributes);
  Status failure;
  EXPECT_EQ(system_->GetFileAttributesA(dir_.File("missing"), &failure),
            kInvalidFileAttributes);
  EXPECT_EQ(failure.number(), err::kFileNotFound);
  EXPECT_NE(system_->GetFileAttributesA(file, &failure), kInvalidFileAttributes);
  EXPECT_TRUE(failure.ok());
}

TEST_F(SystemTest, RenameNeverReplaces) {
  const std::string from = dir_.Write("from.txt", "from");
  const std::string to = dir_.Write("to.txt", "to");
  EXPECT_EQ(system_->Rename(from, to).number(), err::kFileAlreadyExists);
  EXPECT_EQ(testing::TempDir::Read(from), "from");
  EXPECT_EQ(testing::TempDir::Read(to), "to");

  const std::string fresh = dir_.File("fresh.txt");
  ASSERT_TRUE(system_->Rename(from, fresh).ok());
  EXPECT_EQ(testing::TempDir::Read(fresh), "from");
  int64_t length = 0;
  EXPECT_EQ(system_->FileLength(from, &length).number(), err::kFileNotFound);

  EXPECT_EQ(system_->Rename(dir_.File("gone.txt"), dir_.File("x.txt")).number(),
            err::kFileNotFound);
}

TEST_F(SystemTest, RemoveFileRemovesFilesOnly) {
  EXPECT_EQ(system_->RemoveFile(dir_.File("missing.txt")).number(),
            err::kFileNotFound);

  const std::string file = dir_.Write("victim.exe", "x");
  ASSERT_TRUE(system_->RemoveFile(file).ok());
  int64_t length = 0;
  EXPECT_EQ(system_->FileLength(file, &length).number(), err::kFileNotFound);

  const std::string folder = dir_.File("folder");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  EXPECT_FALSE(system_->RemoveFile(folder).ok());
  EXPECT_TRUE(IsFolder(folder));
}

// Puts the current folder back even when a test fails, before the
// temporary folders go (Windows cannot remove the current folder).
class CurrentFolderGuard {
 public:
  CurrentFolderGuard() : saved_(std::filesystem::current_path()) {}
  ~CurrentFolderGuard() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }

 private:
  std::filesystem::path saved_;
};

TEST_F(SystemTest, ChangeFolderCanBeUndone) {
  CurrentFolderGuard guard;
  std::string before;
  ASSERT_TRUE(system_->CurrentFolderOfDrive(dir_.path(), &before).ok());
  ASSERT_FALSE(before.empty());

  ASSERT_TRUE(system_->ChangeFolder(dir_.path()).ok());
  // A relative name now lands in the new folder.
  ASSERT_TRUE(WriteWholeFile(*system_, "probe.txt", "here").ok());
  EXPECT_EQ(testing::TempDir::Read(dir_.File("probe.txt")), "here");

  std::string inside;
  ASSERT_TRUE(system_->CurrentFolderOfDrive(dir_.path(), &inside).ok());
  EXPECT_FALSE(system_->ChangeFolder(dir_.File("missing")).ok());
  std::string still;
  ASSERT_TRUE(system_->CurrentFolderOfDrive(dir_.path(), &still).ok());
  EXPECT_EQ(still, inside) << "a failed change moved the current folder";

  ASSERT_TRUE(system_->ChangeFolder(before).ok());
  std::string after;
  ASSERT_TRUE(system_->CurrentFolderOfDrive(dir_.path(), &after).ok());
  EXPECT_EQ(after, before);
}

TEST_F(SystemTest, EmptyPathNamesNoDrive) {
  std::string folder = "untouched";
  EXPECT_EQ(system_->CurrentFolderOfDrive("", &folder).number(),
            err::kDeviceUnavailable);
  EXPECT_FALSE(system_->ChangeFolder("").ok());
}

TEST_F(SystemTest, SystemDirectoryIsAnExistingFolder) {
  std::string buffer;
  const uint32_t length =
      system_->GetSystemDirectoryA(&buffer, static_cast<uint32_t>(kMaxPath));
  ASSERT_GT(length, 0u);
  const std::string folder = TrimNull(buffer);
  EXPECT_EQ(folder.size(), length);
  EXPECT_TRUE(IsFixedBufferOf(buffer, folder));
  EXPECT_TRUE(IsFolder(folder)) << folder;
}

TEST_F(SystemTest, SnapshotListsOurProcessAndProgramFirst) {
  std::unique_ptr<Snapshot> snapshot =
      system_->CreateToolhelp32Snapshot(kSnapshotAll, 0);
  ASSERT_NE(snapshot, nullptr);

  const uint32_t self = system_->GetCurrentProcessId();
  bool found = false;
  ProcessEntry process;
  for (bool more = snapshot->Process32First(&process); more;
       more = snapshot->Process32Next(&process)) {
    EXPECT_EQ(process.szExeFile.size(), kMaxPath);
    if (process.th32ProcessID == self) {
      found = true;
      EXPECT_FALSE(TrimNull(process.szExeFile).empty());
    }
  }
  EXPECT_TRUE(found) << "process " << self << " is not listed";

  const std::string program = system_->ProgramFile();
  ASSERT_FALSE(program.empty());
  ModuleEntry module;
  ASSERT_TRUE(snapshot->Module32First(&module));
  EXPECT_TRUE(IsFixedBufferOf(module.szExePath, TrimNull(module.szExePath)));
  EXPECT_EQ(Lower(TrimNull(module.szExePath)), Lower(program));
  int modules = 1;
  while (snapshot->Module32Next(&module)) ++modules;
  EXPECT_GT(modules, 1) << "no library is listed";

  // First starts over.
  ASSERT_TRUE(snapshot->Module32First(&module));
  EXPECT_EQ(Lower(TrimNull(module.szExePath)), Lower(program));
}

TEST_F(SystemTest, OpenProcessReachesOurselvesButNeverPidZero) {
  EXPECT_EQ(system_->OpenProcess(kProcessQueryAndRead, false, 0), nullptr);

  const uint32_t self = system_->GetCurrentProcessId();
  std::unique_ptr<ProcessHandle> query =
      system_->OpenProcess(kProcessQueryAndRead, false, self);
  ASSERT_NE(query, nullptr);
  uintptr_t module = 0;
  ASSERT_TRUE(query->EnumProcessModules(&module));
  std::string buffer;
  const uint32_t length = query->GetModuleFileNameExA(module, &buffer);
  const std::string name = TrimNull(buffer);
  EXPECT_EQ(length, name.size());
  EXPECT_TRUE(IsFixedBufferOf(buffer, name));
  EXPECT_EQ(Lower(name), Lower(system_->ProgramFile()));

  std::unique_ptr<ProcessHandle> sync =
      system_->OpenProcess(kProcessSynchronizeAndTerminate, false, self);
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(sync->WaitForSingleObject(0), kWaitTimeout);
}

}  // namespace
}  // namespace quil
