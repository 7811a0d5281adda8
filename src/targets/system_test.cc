// The System contract, on Linux and on Windows alike, for the native
// System and FakeSystem over it; only the System and Env interfaces and
// real temporary folders are used.

#include "targets/system.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "targets/path_helpers.h"
#include "targets/system_contract_test.h"

namespace quil {
namespace {

// Changes only the bytes A to Z, so the result does not depend on the locale and other bytes stay
// as they are. Both sides of a comparison are passed through it, as two calls may spell the same
// program in different case.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The last part of a path of either platform.
std::string BaseName(const std::string& path) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps round to 0, so a bare name
  // comes back whole. A path that ends in a separator gives an empty name.
  return path.substr(path.find_last_of("/\\") + 1);
}

// True when `buffer` is a record's 260-character buffer holding `text`.
bool IsFixedBufferOf(const std::string& buffer, const std::string& text) {
  // The tail is checked as well as the text: for "a.exe" the first 5 characters must match and the
  // other 255 must be NUL. Bytes left over from a longer, earlier name therefore make it false.
  return buffer.size() == kMaxPath &&
         buffer.compare(0, text.size(), text) == 0 &&
         buffer.find_first_not_of('\0', text.size()) == std::string::npos;
}

// gtest appends this to each test's name, so a failure tells which system it came from. The texts
// must differ between kinds and hold only characters gtest allows in a test name.
std::string KindName(const ::testing::TestParamInfo<SystemKind>& info) {
  return KindText(info.param);
}

// Runs the suite's tests once for each of these four kinds. A test that does not suit a kind has
// to look at GetParam() and skip itself, as ChangeFolderCanBeUndone does.
INSTANTIATE_TEST_SUITE_P(Systems, SystemContractTest,
                         ::testing::Values(SystemKind::kNative,
                                           SystemKind::kFake,
                                           SystemKind::kMemory,
                                           SystemKind::kRooted),
                         KindName);

// The names a search for `pattern` gives, in its order; nullopt for a null
// search.
std::optional<std::vector<std::string>> Listing(System& sys,
                                                const std::string& pattern) {
  // One record serves the whole search: opening it fills in the first match and each later step
  // overwrites it, so a name has to be copied out before going on.
  FindData data;
  std::unique_ptr<FileSearch> search =
      sys.files.FindFirstFileA(pattern, &data, nullptr);
  // A search that is not null already holds a match, so an empty vector is never returned; nullopt
  // alone stands for no search.
  if (search == nullptr) return std::nullopt;
  std::vector<std::string> names;
  // The first match is in the record before any call to FindNextFileA, so the body runs before the
  // step. A plain while loop on the step would lose that match.
  do {
    const std::string name = TrimNull(data.cFileName);
    EXPECT_TRUE(IsFixedBufferOf(data.cFileName, name)) << name;
    names.push_back(name);
  } while (search->FindNextFileA(&data));
  // The step that returned false must have left the last match in place. names has a last element
  // here, because the loop body ran at least once.
  EXPECT_EQ(TrimNull(data.cFileName), names.back())
      << "the end of the search changed the record";
  return names;
}

// The same, sorted (the order differs between file systems).
std::optional<std::vector<std::string>> Sorted(System& sys,
                                               const std::string& pattern) {
  std::optional<std::vector<std::string>> names = Listing(sys, pattern);
  // Sorts by byte value, so capitals come before small letters and expected lists must be written
  // that way. A nullopt passes through unchanged.
  if (names) std::sort(names->begin(), names->end());
  return names;
}

TEST_P(SystemContractTest, FindFirstFileAppliesWindowsWildcards) {
  for (const char* name :
       {"A.DLL", "b.dll", "c.exe", "noext", "ab.txt", "abc.txt"}) {
    dir_->Write(name, "x");
  }
  // A folder stands among the files to show that a search lists folders too, and that masks apply
  // to their names as well.
  ASSERT_TRUE(dir_->MakeFolder("sub"));
  using Names = std::vector<std::string>;
  // Written in the byte order Sorted gives: "A.DLL" comes before "ab.txt" because 'A' is 65 and
  // 'a' is 97, and "ab.txt" before "abc.txt" because '.' is less than 'c'.
  const Names everything = {".",     "..",    "A.DLL", "ab.txt", "abc.txt",
                            "b.dll", "c.exe", "noext", "sub"};
  // "*.*" must also find "noext" and "sub", which have no dot. In "a?.txt" the question mark takes
  // the one letter b, so "ab.txt" matches and "abc.txt" does not. Several masks differ from the
  // names in case, and must match all the same.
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
    // A null search compares unequal to the expected names, so it fails this one case under its
    // mask and the remaining masks are still tried.
    EXPECT_EQ(Sorted(*system_, Join(dir_->path(), c.mask)), c.expected)
        << c.mask;
  }
}

TEST_P(SystemContractTest, FindFirstFileIsNullWhenNothingMatches) {
  // A folder with nothing made in it shows that a search without a match counts as read even where
  // there are no files to pass over.
  ASSERT_TRUE(dir_->MakeFolder("empty"));
  const std::string empty = dir_->File("empty");
  dir_->Write("a.exe", "x");
  // A folder read with no match is no failure; one that is not there is.
  const struct {
    // "a.ex" is one character short of the existing "a.exe", so a match on the beginning of a name
    // alone would be caught here.
    std::string pattern;
    bool read;
  } cases[] = {
      {Join(dir_->path(), "*.dll"), true},
      {Join(dir_->path(), "a.ex"), true},
      {Join(empty, "*.dll"), true},
      {Join(Join(dir_->path(), "missing"), "*.*"), false},
  };
  for (const auto& c : cases) {
    FindData data;
    // Starts as an error so that the call has to write Ok itself when the folder was read; a
    // status left untouched would fail those cases.
    Status failure = Status::Error(err::kIoError);
    EXPECT_EQ(system_->files.FindFirstFileA(c.pattern, &data, &failure),
              nullptr)
        << c.pattern;
    EXPECT_EQ(failure.ok(), c.read) << c.pattern;
    // The status pointer is optional, and leaving it out must not change the answer.
    EXPECT_EQ(system_->files.FindFirstFileA(c.pattern, &data, nullptr),
              nullptr);
  }
  FindData data;
  // Set to an error again, now to show that a search with a match clears it too.
  Status failure = Status::Error(err::kIoError);
  EXPECT_NE(
      system_->files.FindFirstFileA(Join(dir_->path(), "*"), &data, &failure),
      nullptr);
  EXPECT_TRUE(failure.ok());
}

TEST_P(SystemContractTest, FileAttributesTellFoldersFromFiles) {
  const std::string file = dir_->Write("f.txt", "x");
  EXPECT_TRUE(IsFolder(dir_->path()));
  const uint32_t file_attributes =
      system_->files.GetFileAttributesA(file, nullptr);
  // Has to stop the test before the mask below: on Windows the invalid value has all its bits set,
  // so the directory bit would seem to be set as well.
  ASSERT_NE(file_attributes, kInvalidFileAttributes);
  EXPECT_EQ(file_attributes & kFileAttributeDirectory, 0u);
  EXPECT_EQ(system_->files.GetFileAttributesA(dir_->File("missing"), nullptr),
            kInvalidFileAttributes);
  // The same status goes through a failing and then a succeeding call, so the second must replace
  // kFileNotFound with Ok and not merely leave the status alone.
  Status failure;
  EXPECT_EQ(system_->files.GetFileAttributesA(dir_->File("missing"), &failure),
            kInvalidFileAttributes);
  EXPECT_EQ(failure.number(), err::kFileNotFound);
  EXPECT_NE(system_->files.GetFileAttributesA(file, &failure),
            kInvalidFileAttributes);
  EXPECT_TRUE(failure.ok());
}

TEST_P(SystemContractTest, RenameNeverReplaces) {
  // The two files hold different text, so that after the refused rename their contents tell
  // whether either was moved or overwritten.
  const std::string from = dir_->Write("from.txt", "from");
  const std::string to = dir_->Write("to.txt", "to");
  EXPECT_EQ(system_->files.Rename(from, to).number(), err::kFileAlreadyExists);
  EXPECT_EQ(dir_->Read(from), "from");
  EXPECT_EQ(dir_->Read(to), "to");

  const std::string fresh = dir_->File("fresh.txt");
  ASSERT_TRUE(system_->files.Rename(from, fresh).ok());
  EXPECT_EQ(dir_->Read(fresh), "from");
  // Asking for the length serves as a test of existence: the old name must be gone, which tells a
  // move from a copy.
  int64_t length = 0;
  EXPECT_EQ(system_->files.FileLength(from, &length).number(),
            err::kFileNotFound);

  EXPECT_EQ(system_->files.Rename(dir_->File("gone.txt"), dir_->File("x.txt"))
                .number(),
            err::kFileNotFound);
}

TEST_P(SystemContractTest, RemoveFileRemovesFilesOnly) {
  EXPECT_EQ(system_->files.RemoveFile(dir_->File("missing.txt")).number(),
            err::kFileNotFound);

  const std::string file = dir_->Write("victim.exe", "x");
  ASSERT_TRUE(system_->files.RemoveFile(file).ok());
  int64_t length = 0;
  EXPECT_EQ(system_->files.FileLength(file, &length).number(),
            err::kFileNotFound);

  ASSERT_TRUE(dir_->MakeFolder("folder"));
  const std::string folder = dir_->File("folder");
  // Only failure is asked for, not a certain number, and the folder must still be there
  // afterwards.
  EXPECT_FALSE(system_->files.RemoveFile(folder).ok());
  EXPECT_TRUE(IsFolder(folder));
}

// Puts the current folder back even when a test fails, before the
// temporary folders go (Windows cannot remove the current folder).
class CurrentFolderGuard {
 public:
  CurrentFolderGuard() : saved_(std::filesystem::current_path()) {}
  ~CurrentFolderGuard() {
    // The overload with an error code does not throw. An exception leaving a destructor would end
    // the whole test program.
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }

 private:
  std::filesystem::path saved_;
};

TEST_P(SystemContractTest, ChangeFolderCanBeUndone) {
  if (GetParam() == SystemKind::kRooted) {
    GTEST_SKIP() << "an installation's folders never become the current one";
  }
  // Has to be made before the first ChangeFolder, as it saves whatever folder is current at that
  // moment.
  CurrentFolderGuard guard;
  std::string before;
  ASSERT_TRUE(system_->files.CurrentFolderOfDrive(dir_->path(), &before).ok());
  ASSERT_FALSE(before.empty());

  ASSERT_TRUE(system_->files.ChangeFolder(dir_->path()).ok());
  // A relative name now lands in the new folder.
  ASSERT_TRUE(WriteWholeFile(system_->files, "probe.txt", "here").ok());
  EXPECT_EQ(dir_->Read(dir_->File("probe.txt")), "here");

  // The current folder is read back instead of being compared with dir_->path(), since the system
  // may spell it differently, for instance with symbolic links resolved.
  std::string inside;
  ASSERT_TRUE(system_->files.CurrentFolderOfDrive(dir_->path(), &inside).ok());
  EXPECT_FALSE(system_->files.ChangeFolder(dir_->File("missing")).ok());
  std::string still;
  ASSERT_TRUE(system_->files.CurrentFolderOfDrive(dir_->path(), &still).ok());
  EXPECT_EQ(still, inside) << "a failed change moved the current folder";

  // Feeds the text from CurrentFolderOfDrive straight back to ChangeFolder, so the path given must
  // be one the system can enter again.
  ASSERT_TRUE(system_->files.ChangeFolder(before).ok());
  std::string after;
  ASSERT_TRUE(system_->files.CurrentFolderOfDrive(dir_->path(), &after).ok());
  EXPECT_EQ(after, before);
}

TEST_P(SystemContractTest, EmptyPathNamesNoDrive) {
  std::string folder = "untouched";
  // With no first character there is no drive to look up, so the call must answer with the device
  // error.
  EXPECT_EQ(system_->files.CurrentFolderOfDrive("", &folder).number(),
            err::kDeviceUnavailable);
  EXPECT_FALSE(system_->files.ChangeFolder("").ok());
}

TEST_P(SystemContractTest, SystemDirectoryIsAnExistingFolder) {
  std::string buffer;
  const uint32_t length = system_->registry.GetSystemDirectoryA(
      &buffer, static_cast<uint32_t>(kMaxPath));
  ASSERT_GT(length, 0u);
  const std::string folder = TrimNull(buffer);
  // The length returned leaves out the closing NUL.
  EXPECT_EQ(folder.size(), length);
  EXPECT_TRUE(IsFixedBufferOf(buffer, folder));
  EXPECT_TRUE(IsFolder(folder)) << folder;
}

TEST_P(SystemContractTest, SystemDirectoryFillsOnlyWhenItFits) {
  std::string buffer;
  const uint32_t length = system_->registry.GetSystemDirectoryA(
      &buffer, static_cast<uint32_t>(kMaxPath));
  ASSERT_GT(length, 0u);
  const std::string path = TrimNull(buffer);

  // length + 1 is the smallest size that fits. A path of 19 characters needs 20, yet the answer is
  // still 19.
  EXPECT_EQ(system_->registry.GetSystemDirectoryA(&buffer, length + 1), length);
  EXPECT_EQ(buffer, path + '\0');
  // One character short: no room for the NUL, so nothing is written.
  EXPECT_EQ(system_->registry.GetSystemDirectoryA(&buffer, length), 0u);
  // The buffer takes the size asked for even on failure and holds only NULs, so nothing of the
  // earlier path can be read from it.
  EXPECT_EQ(buffer, std::string(length, '\0'));
  EXPECT_EQ(system_->registry.GetSystemDirectoryA(&buffer, 0), 0u);
  EXPECT_TRUE(buffer.empty());
}

TEST_P(SystemContractTest, SnapshotListsOurProcessAndProgramFirst) {
  // Process id 0 stands for the calling process in the toolhelp call, so the modules listed below
  // are those of this test program.
  std::unique_ptr<Snapshot> snapshot =
      system_->processes.CreateToolhelp32Snapshot(kSnapshotAll, 0);
  ASSERT_NE(snapshot, nullptr);

  const uint32_t self = system_->processes.GetCurrentProcessId();
  bool found = false;
  ProcessEntry process;
  for (bool more = snapshot->Process32First(&process); more;
       more = snapshot->Process32Next(&process)) {
    EXPECT_EQ(process.szExeFile.size(), kMaxPath);
    // The loop goes on after the match, so that the buffer size is checked for every process
    // listed.
    if (process.th32ProcessID == self) {
      found = true;
      EXPECT_FALSE(TrimNull(process.szExeFile).empty());
    }
  }
  EXPECT_TRUE(found) << "process " << self << " is not listed";

  const std::string program = system_->files.ProgramFile();
  ASSERT_FALSE(program.empty());
  ModuleEntry module;
  ASSERT_TRUE(snapshot->Module32First(&module));
  EXPECT_TRUE(IsFixedBufferOf(module.szExePath, TrimNull(module.szExePath)));
  EXPECT_EQ(Lower(TrimNull(module.szExePath)), Lower(program));
  // Starts at 1 for the module Module32First has already given; the loop adds the ones after it.
  int modules = 1;
  while (snapshot->Module32Next(&module)) ++modules;
  EXPECT_GT(modules, 1) << "no library is listed";

  // First starts over.
  ASSERT_TRUE(snapshot->Module32First(&module));
  EXPECT_EQ(Lower(TrimNull(module.szExePath)), Lower(program));
}

TEST_P(SystemContractTest, OpenProcessReachesOurselvesButNeverPidZero) {
  EXPECT_EQ(system_->processes.OpenProcess(kProcessQueryAndRead, false, 0),
            nullptr);

  const uint32_t self = system_->processes.GetCurrentProcessId();
  std::unique_ptr<ProcessHandle> query =
      system_->processes.OpenProcess(kProcessQueryAndRead, false, self);
  ASSERT_NE(query, nullptr);
  // EnumProcessModules hands over a single module, the first, which is the program itself. Its
  // value means something only together with the handle it came from.
  uintptr_t module = 0;
  ASSERT_TRUE(query->EnumProcessModules(&module));
  std::string buffer;
  const uint32_t length = query->GetModuleFileNameExA(module, &buffer);
  const std::string name = TrimNull(buffer);
  EXPECT_EQ(length, name.size());
  EXPECT_TRUE(IsFixedBufferOf(buffer, name));
  EXPECT_EQ(Lower(name), Lower(system_->files.ProgramFile()));

  std::unique_ptr<ProcessHandle> sync = system_->processes.OpenProcess(
      kProcessSynchronizeAndTerminate, false, self);
  ASSERT_NE(sync, nullptr);
  // A wait of 0 milliseconds only asks for the state: a process still running is not signalled, so
  // the answer is a timeout.
  EXPECT_EQ(sync->WaitForSingleObject(0), kWaitTimeout);
}

// A child is listed under its program, its first module is its program
// file, and it waits until it is ended.
TEST_P(SystemContractTest, FindsOpensAndEndsAChild) {
  std::string program;
  std::unique_ptr<WaitingChild> child = StartChild(&program);
  ASSERT_NE(child, nullptr);

  std::unique_ptr<Snapshot> snapshot =
      system_->processes.CreateToolhelp32Snapshot(kSnapshotAll, 0);
  ASSERT_NE(snapshot, nullptr);
  // Stays empty until the child's id turns up, which tells a child that is not listed from one
  // listed under an empty name.
  std::optional<std::string> listed;
  ProcessEntry process;
  for (bool more = snapshot->Process32First(&process); more;
       more = snapshot->Process32Next(&process)) {
    // Copies the whole buffer, as the next step overwrites the record and the padding is checked
    // after the loop.
    if (process.th32ProcessID == child->id()) listed = process.szExeFile;
  }
  ASSERT_TRUE(listed.has_value())
      << "child " << child->id() << " is not listed";
  EXPECT_TRUE(IsFixedBufferOf(*listed, TrimNull(*listed)));
  // Linux lists full paths, the NT family bare names.
  EXPECT_EQ(Lower(BaseName(TrimNull(*listed))), Lower(BaseName(program)));

  std::unique_ptr<ProcessHandle> reader =
      system_->processes.OpenProcess(kProcessQueryAndRead, false, child->id());
  ASSERT_NE(reader, nullptr);
  uintptr_t module = 0;
  ASSERT_TRUE(reader->EnumProcessModules(&module));
  std::string buffer;
  const uint32_t length = reader->GetModuleFileNameExA(module, &buffer);
  const std::string path = TrimNull(buffer);
  EXPECT_EQ(length, path.size());
  EXPECT_TRUE(IsFixedBufferOf(buffer, path));
  // A full path; only its name is compared, as a 32-bit build on 64-bit
  // Windows starts the SysWOW64 copy of cmd.exe.
  EXPECT_TRUE(path.starts_with("/") || path.substr(1, 2) == ":\\") << path;
  EXPECT_EQ(Lower(BaseName(path)), Lower(BaseName(program)));

  std::unique_ptr<ProcessHandle> killer = system_->processes.OpenProcess(
      kProcessSynchronizeAndTerminate, false, child->id());
  ASSERT_NE(killer, nullptr);
  // Shows that the child is still running, so the end seen below comes from TerminateProcess and
  // not from the child stopping by itself.
  EXPECT_EQ(killer->WaitForSingleObject(0), kWaitTimeout);
  ASSERT_TRUE(killer->TerminateProcess(42));
  // Termination may still be under way when the call returns, so the wait allows up to a second
  // for it.
  EXPECT_EQ(killer->WaitForSingleObject(1000), kWaitObject0);
}

// The file a process runs is told by its identity, through the handle,
// with the least access; an ended process runs none.
TEST_P(SystemContractTest, ProgramFileIdentityIsTheFileTheProcessRuns) {
  // Volume and index are compared together, because an index is unique only within its volume. A
  // failed lookup is recorded as a test failure, but the comparison still takes place.
  const auto same_file = [this](ProcessHandle& process,
                                const std::string& path) {
    FileIdentity running, named;
    const Status s = process.ProgramFileIdentity(&running);
    EXPECT_TRUE(s.ok()) << s.number();
    EXPECT_TRUE(system_->files.IdentityOf(path, &named).ok()) << path;
    return running.volume == named.volume && running.index == named.index;
  };
  std::unique_ptr<ProcessHandle> self = system_->processes.OpenProcess(
      kProcessQueryLimited, false, system_->processes.GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  EXPECT_TRUE(same_file(*self, system_->files.ProgramFile()));

  std::string program;
  std::unique_ptr<WaitingChild> child = StartChild(&program);
  ASSERT_NE(child, nullptr);
  std::unique_ptr<ProcessHandle> process = system_->processes.OpenProcess(
      kProcessQueryAndTerminate, false, child->id());
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(same_file(*process, program));
  // The child runs a different file from the test, so this must be false. It shows that the
  // matches above do not come from identities that are equal for every file.
  EXPECT_FALSE(same_file(*process, system_->files.ProgramFile()));

  ASSERT_TRUE(process->TerminateProcess(42));
  // The identity is asked for only once the end is confirmed; before that the process could still
  // count as running its file.
  ASSERT_EQ(process->WaitForSingleObject(1000), kWaitObject0);
  FileIdentity ended;
  EXPECT_EQ(process->ProgramFileIdentity(&ended).number(), err::kFileNotFound);
}

// A process held names its program file by a path that leads to the file
// it runs (read through `source` where the system gives one), until it
// ends; ids that name no process say so.
TEST_P(SystemContractTest, HeldProcessNamesItsProgramUntilItEnds) {
  std::string program;
  std::unique_ptr<WaitingChild> child = StartChild(&program);
  ASSERT_NE(child, nullptr);
  Status failure = Status::Error(err::kIoError);
  std::unique_ptr<ProcessHandle> held = system_->processes.OpenProcess(
      kProcessQueryAndTerminate, false, child->id(), &failure);
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(failure.ok());

  std::string path, source;
  // Starts as true so that the call has to write false itself.
  bool deleted = true;
  const Status named = held->ProgramFile(&path, &source, &deleted);
  ASSERT_TRUE(named.ok()) << named.number();
  EXPECT_FALSE(deleted);
  // Three routes to one file: through the handle, through the path reported, and through the place
  // it is to be read from.
  FileIdentity running, at_path, read;
  ASSERT_TRUE(held->ProgramFileIdentity(&running).ok());
  ASSERT_TRUE(system_->files.IdentityOf(path, &at_path).ok()) << path;
  // An empty source means that the path itself is the one to read.
  ASSERT_TRUE(
      system_->files.IdentityOf(source.empty() ? path : source, &read).ok());
  EXPECT_EQ(at_path.volume, running.volume);
  EXPECT_EQ(at_path.index, running.index);
  EXPECT_EQ(read.index, running.index);
  EXPECT_EQ(Lower(BaseName(path)), Lower(BaseName(program)));

  ASSERT_TRUE(held->TerminateProcess(42));
  ASSERT_EQ(held->WaitForSingleObject(1000), kWaitObject0);
  EXPECT_EQ(held->ProgramFile(&path, &source, &deleted).number(),
            err::kProcessEnded);

  // Id 0 gives the same number as a process that has ended, so a caller can treat both as nothing
  // left to look at.
  EXPECT_EQ(
      system_->processes.OpenProcess(kProcessQueryLimited, false, 0, &failure),
      nullptr);
  EXPECT_EQ(failure.number(), err::kProcessEnded);
}

TEST_P(SystemContractTest, OurOwnProgramMayRunAsAProgram) {
  std::unique_ptr<ReadableFile> self;
  ASSERT_TRUE(
      system_->files.OpenReadable(system_->files.ProgramFile(), &self).ok());
  char head[4];
  size_t got = 0;
  ASSERT_TRUE(self->Read(head, sizeof head, &got).ok());
  // The view is given the count actually read, as head has no closing NUL and a short file may
  // fill less than 4 bytes.
  EXPECT_TRUE(system_->processes.MayRunAsProgram(std::string_view(head, got)));
}

// The order the walker goes through a folder in, whatever the file system:
// without case.
TEST_P(SystemContractTest, ListingIsSortedWithoutCase) {
  // Written out of order, so that a listing in the order of creation would not pass.
  for (const char* name : {"b", "C.txt", "a", "_x", "B1", "~t", "1"}) {
    dir_->Write(name, "x");
  }
  // Uses Listing, not Sorted, as the order itself is tested. "_x" before "a" shows that letters
  // are compared in lower case: '_' lies between 'Z' and 'a', so comparing in upper case would put
  // it after "C.txt".
  EXPECT_EQ(Listing(*system_, Join(dir_->path(), "*")),
            (std::vector<std::string>{".", "..", "1", "_x", "a", "b", "B1",
                                      "C.txt", "~t"}));
}

// Disabling renames each hit to NAME.VIR while the walker is still going
// through the folder's listing; readdir, FAT and Wine over a Unix folder
// may hand out such a new name later in the same listing (readdir did
// here from about a thousand entries on), and the file was then
// identified again. The listing is the folder as it was when the search
// started.
TEST_P(SystemContractTest, FilesRenamedDuringTheListingDoNotComeRoundAgain) {
  constexpr int kFiles = 2000;
  // A multiset counts repeats, so a name listed twice makes the final comparison fail where a set
  // would hide it.
  std::multiset<std::string> before = {".", ".."};
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".com";
    dir_->Write(name, "x");
    before.insert(name);
  }
  std::multiset<std::string> seen;
  FindData data;
  std::unique_ptr<FileSearch> search =
      system_->files.FindFirstFileA(Join(dir_->path(), "*.*"), &data, nullptr);
  ASSERT_NE(search, nullptr);
  do {
    const std::string name = TrimNull(data.cFileName);
    seen.insert(name);
    // Leaves out "." and "..", and any name already renamed. Such a name would still have been
    // recorded in seen just above.
    if (name.ends_with(".com")) {
      // Cuts the 4 characters of ".com" before adding the new ending, so "f7.com" becomes "f7.VIR"
      // while the search is still open.
      ASSERT_TRUE(
          system_->files
              .Rename(dir_->File(name),
                      dir_->File(name.substr(0, name.size() - 4) + ".VIR"))
              .ok());
    }
  } while (search->FindNextFileA(&data));
  // Catches three faults at once: a file left out, a file listed twice, and a new .VIR name that
  // came into the listing.
  EXPECT_EQ(seen, before);
}

// The numbers are the ones Env gives for the same failures.
TEST_P(SystemContractTest, ErrorsAreMappedLikeEnv) {
  const std::string file = dir_->Write("file", "x");
  const std::string missing = dir_->File("missing");
  Status failure;
  FindData data;
  // Runs ahead of the table because its status comes back through a pointer, and the first row
  // copies that status.
  EXPECT_EQ(
      system_->files.FindFirstFileA(Join(missing, "*.*"), &data, &failure),
      nullptr);
  // The calls are made while the table is being filled, in the order of its rows; the loop
  // afterwards only compares the numbers.
  const struct {
    const char* what;
    Status status;
    int16_t expected;
  } cases[] = {
      {"listing a missing folder", failure, err::kPathNotFound},
      {"entering a missing folder", system_->files.ChangeFolder(missing),
       err::kPathNotFound},
      {"entering a file", system_->files.ChangeFolder(file),
       err::kPathNotFound},
      {"renaming a missing file",
       system_->files.Rename(missing, dir_->File("x")), err::kFileNotFound},
      {"renaming into a missing folder",
       system_->files.Rename(file, Join(missing, "x")), err::kPathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status.number(), c.expected) << c.what;
  }
  // The refused rename into a missing folder must have left the source in place with its contents.
  EXPECT_EQ(dir_->Read(file), "x");
}

TEST_P(SystemContractTest, RegistryOpensNoMissingKey) {
  // KEY_READ: the machine key is not writable for everyone.
  constexpr uint32_t kKeyRead = 0x20019;
  for (const uint32_t root : {kHkeyCurrentUser, kHkeyLocalMachine}) {
    std::unique_ptr<RegistryKey> key;
    EXPECT_EQ(system_->registry.RegOpenKeyExA(
                  root, "Software\\QuilScannerTest-missing", kKeyRead, &key),
              kErrorFileNotFound)
        << std::hex << root;
    // A failed open must not hand out a key object.
    EXPECT_EQ(key, nullptr);
  }
}

TEST_P(SystemContractTest, RegistryValuesRoundTrip) {
  std::unique_ptr<ScratchKey> test_key = MakeScratchKey();
  if (test_key == nullptr) GTEST_SKIP() << "this system has no registry";
  constexpr uint32_t kRegBinary = 3;
  constexpr uint32_t kRegDword = 4;
  // The data is raw bytes, given with explicit lengths since a NUL would otherwise cut them short:
  // "hello" with its NUL is 6 bytes. The number's bytes 04 03 02 01 are 0x01020304 with the lowest
  // byte first.
  struct Value {
    std::string name;
    uint32_t type;
    std::string data;
  };
  // Windows enumerates values in the order they were made, Wine in the
  // order of their names; these names are made in that order.
  const Value values[] = {
      {"A Text", kRegSz, std::string("hello\0", 6)},
      {"B Number", kRegDword, std::string("\x04\x03\x02\x01", 4)},
      {"C Bytes", kRegBinary, std::string("\0\x01\xff", 3)},
  };
  for (const Value& v : values) {
    ASSERT_TRUE(test_key->Set(v.name, v.type, v.data)) << v.name;
  }

  std::unique_ptr<RegistryKey> key;
  // Full access is needed, as the same key is used further down to write the "Empty" value.
  ASSERT_EQ(system_->registry.RegOpenKeyExA(test_key->root(), test_key->path(),
                                            kKeyAllAccess, &key),
            kErrorSuccess);
  ASSERT_NE(key, nullptr);

  constexpr uint32_t kRoom = 64;
  uint32_t index = 0;
  for (const Value& v : values) {
    std::string name, data;
    // The lengths work both ways: they go in as the room available and come back as the length
    // used, so they are set afresh for each value.
    uint32_t name_length = kRoom, type = 0, data_length = kRoom;
    ASSERT_EQ(key->RegEnumValueA(index++, &name, &name_length, &type, &data,
                                 &data_length),
              kErrorSuccess)
        << v.name;
    // The buffer keeps all 64 characters of room, and only name_length tells where the name ends:
    // "A Text" uses 6 of them.
    EXPECT_EQ(name.size(), kRoom) << v.name;
    EXPECT_EQ(name.substr(0, name_length), v.name);
    EXPECT_EQ(type, v.type) << v.name;
    EXPECT_EQ(data.size(), kRoom) << v.name;
    EXPECT_EQ(data.substr(0, data_length), v.data) << v.name;
  }
  {
    std::string name, data;
    uint32_t name_length = kRoom, type = 0, data_length = kRoom;
    // After three values index is 3, one past the last, which must be reported as the end and not
    // as a failure of another kind.
    EXPECT_EQ(key->RegEnumValueA(index, &name, &name_length, &type, &data,
                                 &data_length),
              kErrorNoMoreItems);
  }

  uint32_t type = 0, length = kRoom;
  std::string data;
  ASSERT_EQ(key->RegQueryValueExA("B Number", &type, &data, &length),
            kErrorSuccess);
  EXPECT_EQ(type, kRegDword);
  EXPECT_EQ(data.size(), kRoom);
  EXPECT_EQ(data.substr(0, length), values[1].data);

  // Too little room: the length needed comes back.
  length = 2;
  EXPECT_EQ(key->RegQueryValueExA("A Text", &type, &data, &length),
            kErrorMoreData);
  // The length needed counts the closing NUL: 5 letters and 1 NUL.
  EXPECT_EQ(length, 6u);
  length = kRoom;
  EXPECT_EQ(key->RegQueryValueExA("Missing", &type, &data, &length),
            kErrorFileNotFound);

  // Empty text is one NUL byte.
  ASSERT_EQ(key->RegSetValueExA("Empty", kRegSz, std::string_view("\0", 1)),
            kErrorSuccess);
  // Cleared so that the type checked below must come from this call and not from an earlier query.
  type = 0;
  length = kRoom;
  ASSERT_EQ(key->RegQueryValueExA("Empty", &type, &data, &length),
            kErrorSuccess);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(data.substr(0, length), std::string(1, '\0'));

  EXPECT_EQ(key->RegCloseKey(), kErrorSuccess);
  // The first close gave the handle up, so a second one must be refused, and so must the query
  // after it.
  EXPECT_NE(key->RegCloseKey(), kErrorSuccess);
  length = kRoom;
  EXPECT_NE(key->RegQueryValueExA("A Text", &type, &data, &length),
            kErrorSuccess);
}

}  // namespace
}  // namespace quil
