// What only the Linux System does: its stand-ins for the system folder and
// the registry, attributes from mode bits, /proc's process list with its
// deleted programs, children reaped through pidfds, paths longer than
// PATH_MAX; and the waiting child of the contract suite.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/posix_file.h"
#include "gtest/gtest.h"
#include "targets/hive_registry_posix.h"
#include "targets/hive_store_posix.h"
#include "targets/installation_paths.h"
#include "targets/path_helpers.h"
#include "targets/rooted_file_system_posix.h"
#include "targets/system.h"
#include "targets/system_contract_test.h"
#include "testing/offline_installation.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

// Sets or clears an environment variable for one test and puts the old
// value back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) saved_ = old;
    if (value != nullptr) {
      ::setenv(name, value, /*overwrite=*/1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_.c_str(), saved_->c_str(), /*overwrite=*/1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// A child running `program`; killed and reaped when the test ends, unless
// it was reaped already (then its pid may belong to someone else).
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    // posix_spawn returns after the exec, so /proc shows the new program.
    if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) !=
        0) {
      pid_ = -1;
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ <= 0) return;
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  pid_t pid() const { return pid_; }
  uint32_t id() const { return static_cast<uint32_t>(pid_); }

  // True when someone has reaped the child already.
  bool Reaped() const {
    return ::waitpid(pid_, nullptr, WNOHANG) < 0 && errno == ECHILD;
  }

 private:
  pid_t pid_ = -1;
};

std::string Canonical(const std::string& path) {
  return std::filesystem::canonical(path).string();
}

class PosixWaitingChild final : public WaitingChild {
 public:
  PosixWaitingChild() : child_({"/bin/sleep", "30"}) {}
  bool started() const { return child_.pid() > 0; }
  uint32_t id() const override { return child_.id(); }

 private:
  ChildProcess child_;
};

class PosixSystemTest : public ::testing::Test {
 protected:
  NativeSystem system__native;
  std::optional<System> system_{system__native.get()};
  testing::TempDir dir_;
};

TEST_F(PosixSystemTest, SystemDirectoryComesFromQuilSystemDir) {
  const struct {
    const char* value;  // nullptr: not set
    std::string expected;
  } kCases[] = {
      {"/opt/win/system32", "/opt/win/system32"},
      {"", "/usr/lib"},
      {nullptr, "/usr/lib"},
  };
  for (const auto& c : kCases) {
    ScopedVariable variable("QUIL_SYSTEM_DIR", c.value);
    std::string buffer;
    EXPECT_EQ(system_->registry.GetSystemDirectoryA(&buffer, 260),
              c.expected.size());
    EXPECT_EQ(TrimNull(buffer), c.expected);
    EXPECT_EQ(buffer.size(), 260u);
  }
}

// Only ELF files are the programs of processes: a script's process runs
// its interpreter, and a Windows program runs under Wine's loader.
TEST_F(PosixSystemTest, OnlyElfFilesMayRunAsPrograms) {
  const struct {
    std::string_view head;
    bool may_run;
  } kCases[] = {
      {"\177ELF", true}, {"MZ\x90\0", false}, {"#!/b", false},
      {"\177EL", false}, {"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(system_->processes.MayRunAsProgram(c.head), c.may_run) << c.head;
  }
}

TEST_F(PosixSystemTest, RegistryIsAlwaysMissing) {
  for (const uint32_t root : {kHkeyCurrentUser, kHkeyLocalMachine}) {
    std::unique_ptr<RegistryKey> key;
    EXPECT_EQ(system_->registry.RegOpenKeyExA(
                  root, "Software\\Microsoft\\Windows", kKeyAllAccess, &key),
              kErrorFileNotFound);
    EXPECT_EQ(key, nullptr);
  }
}

TEST_F(PosixSystemTest, AttributesComeFromModeBitsNamesAndLinks) {
  const std::string plain = dir_.Write("plain", "x");
  const std::string read_only = dir_.Write("read-only", "x");
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  const std::string hidden = dir_.Write(".hidden", "x");
  const std::string link = dir_.File("link");
  ASSERT_EQ(::symlink(dir_.path().c_str(), link.c_str()), 0);
  const std::string dangling = dir_.File("dangling");
  ASSERT_EQ(::symlink(dir_.File("nowhere").c_str(), dangling.c_str()), 0);
  const struct {
    std::string path;
    uint32_t expected;
  } kCases[] = {
      {plain, 0x80},
      {read_only, 0x81},
      {hidden, 0x82},
      {dir_.path(), 0x10},
      {dir_.path() + "/.", 0x10},
      {link, 0x410},
      {dangling, kInvalidFileAttributes},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(system_->files.GetFileAttributesA(c.path, nullptr), c.expected)
        << c.path;
  }
}

TEST_F(PosixSystemTest, ModulesAreDistinctFullPaths) {
  std::unique_ptr<Snapshot> snapshot =
      system_->processes.CreateToolhelp32Snapshot(kSnapshotAll, 0);
  ASSERT_NE(snapshot, nullptr);
  std::set<std::string> seen;
  ModuleEntry module;
  for (bool more = snapshot->Module32First(&module); more;
       more = snapshot->Module32Next(&module)) {
    const std::string path = TrimNull(module.szExePath);
    EXPECT_TRUE(!path.empty() && path[0] == '/') << path;
    EXPECT_TRUE(seen.insert(path).second) << path << " is listed twice";
  }
}

TEST_F(PosixSystemTest, SnapshotShowsChildWithItsProgramFile) {
  ChildProcess child({"/bin/sleep", "30"});
  ASSERT_GT(child.pid(), 0);
  std::unique_ptr<Snapshot> snapshot =
      system_->processes.CreateToolhelp32Snapshot(kSnapshotAll, 0);
  ASSERT_NE(snapshot, nullptr);
  std::optional<std::string> exe;
  uint32_t previous = 0;
  ProcessEntry process;
  for (bool more = snapshot->Process32First(&process); more;
       more = snapshot->Process32Next(&process)) {
    EXPECT_LT(previous, process.th32ProcessID) << "not in ascending order";
    previous = process.th32ProcessID;
    if (process.th32ProcessID == child.id()) exe = process.szExeFile;
  }
  ASSERT_TRUE(exe.has_value()) << "child " << child.pid() << " is not listed";
  const std::string sleep = Canonical("/bin/sleep");
  EXPECT_EQ(*exe, sleep + std::string(kMaxPath - sleep.size(), '\0'));
}

// A program whose file was deleted shows in the list with the kernel's
// " (deleted)", and so does the process held, which tells it deleted, with
// a source that still reads it. A file that bears such a name itself is no
// deleted one.
TEST_F(PosixSystemTest, HeldProcessTellsDeletedProgramsFromNamesEndingSo) {
  const std::string folder = Canonical(dir_.path());
  const struct {
    const char* name;     // the copy of sleep that runs
    bool remove;          // deleted once it runs
    const char* planted;  // a file written afterwards; null: none
    bool deleted;
  } cases[] = {
      {"prog", true, nullptr, true},
      {"named (deleted)", false, nullptr, false},
      // The shown name leads to a file, but not to the program.
      {"other", true, "other (deleted)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = folder + "/" + c.name;
    std::filesystem::copy_file("/bin/sleep", copy);
    ChildProcess child({copy, "30"});
    ASSERT_GT(child.pid(), 0);
    if (c.remove) std::filesystem::remove(copy);
    if (c.planted != nullptr) dir_.Write(c.planted, "planted");

    std::unique_ptr<Snapshot> snapshot =
        system_->processes.CreateToolhelp32Snapshot(kSnapshotAll, 0);
    ASSERT_NE(snapshot, nullptr);
    std::optional<ProcessEntry> entry;
    ProcessEntry process;
    for (bool more = snapshot->Process32First(&process); more;
         more = snapshot->Process32Next(&process)) {
      if (process.th32ProcessID == child.id()) entry = process;
    }
    ASSERT_TRUE(entry.has_value())
        << "child " << child.pid() << " is not listed";
    EXPECT_EQ(TrimNull(entry->szExeFile),
              copy + (c.remove ? " (deleted)" : ""));

    std::unique_ptr<ProcessHandle> held =
        system_->processes.OpenProcess(kProcessQueryLimited, false, child.id());
    ASSERT_NE(held, nullptr);
    std::string path, source;
    bool deleted = !c.deleted;
    ASSERT_TRUE(held->ProgramFile(&path, &source, &deleted).ok());
    EXPECT_EQ(path, copy + (c.remove ? " (deleted)" : ""));
    EXPECT_EQ(deleted, c.deleted);
    EXPECT_EQ(source, "/proc/" + std::to_string(child.pid()) + "/exe");
    int64_t length = 0;
    ASSERT_TRUE(system_->files.FileLength(source, &length).ok());
    EXPECT_EQ(length,
              static_cast<int64_t>(std::filesystem::file_size("/bin/sleep")));
  }
}

// Waiting reaps an ended child of ours, after which its pid may be
// anyone's: the handle, holding a pidfd, never signals it again.
TEST_F(PosixSystemTest, TerminatedChildIsReaped) {
  ChildProcess child({"/bin/sleep", "30"});
  ASSERT_GT(child.pid(), 0);
  std::unique_ptr<ProcessHandle> process = system_->processes.OpenProcess(
      kProcessSynchronizeAndTerminate, false, child.id());
  ASSERT_NE(process, nullptr);
  EXPECT_FALSE(child.Reaped());
  ASSERT_TRUE(process->TerminateProcess(1));
  EXPECT_EQ(process->WaitForSingleObject(1000), kWaitObject0);
  EXPECT_TRUE(child.Reaped());
  EXPECT_FALSE(process->TerminateProcess(1));
  EXPECT_EQ(process->WaitForSingleObject(0), kWaitObject0);
}

// The pid of an ended process handed to a new one: the handle held on the
// first never reaches the newcomer. Making the kernel give out a chosen pid
// needs root (ns_last_pid).
TEST_F(PosixSystemTest, HeldProcessNeverReachesOneThatTookItsPid) {
  auto first = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sleep", "30"});
  const pid_t pid = first->pid();
  ASSERT_GT(pid, 1);
  std::unique_ptr<ProcessHandle> held = system_->processes.OpenProcess(
      kProcessQueryAndTerminate, false, first->id());
  ASSERT_NE(held, nullptr);
  first.reset();  // ended and reaped: its pid is free
  std::unique_ptr<ChildProcess> newcomer;
  for (int attempt = 0; attempt < 100 && newcomer == nullptr; ++attempt) {
    // The next process gets the pid after the last one given, when free;
    // another process of the machine may come first.
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    last << pid - 1;
    last.close();
    if (!last) break;
    auto child = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sleep", "30"});
    if (child->pid() == pid) newcomer = std::move(child);
  }
  if (newcomer == nullptr) {
    GTEST_SKIP() << "pid " << pid << " could not be given out again";
  }
  EXPECT_FALSE(held->TerminateProcess(9));
  EXPECT_EQ(held->WaitForSingleObject(0), kWaitObject0);
  std::string path, source;
  bool deleted = false;
  EXPECT_EQ(held->ProgramFile(&path, &source, &deleted).number(),
            err::kProcessEnded);
  FileIdentity identity;
  EXPECT_FALSE(held->ProgramFileIdentity(&identity).ok());
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the newcomer ended";
}

TEST_F(PosixSystemTest, ChildThatEndedByItselfCountsAsEnded) {
  ChildProcess child({"/bin/true"});
  ASSERT_GT(child.pid(), 0);
  // Open while it may still run or may be a zombie already: both are ours.
  std::unique_ptr<ProcessHandle> process = system_->processes.OpenProcess(
      kProcessSynchronizeAndTerminate, false, child.id());
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->WaitForSingleObject(1000), kWaitObject0);
  EXPECT_TRUE(child.Reaped());
}

TEST_F(PosixSystemTest, OpenProcessRefusesPidsThatAreNoProcess) {
  // Pids beyond INT_MAX would turn into kill()'s process groups, or into
  // -1, every process we may signal.
  for (const uint32_t pid :
       {0u, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 4194305u}) {
    EXPECT_EQ(system_->processes.OpenProcess(kProcessSynchronizeAndTerminate,
                                             false, pid),
              nullptr)
        << pid;
  }
}

// The names a search for `pattern` gives, in the order it gives them;
// empty for a null search.
std::vector<std::string> Listing(System& sys, const std::string& pattern) {
  std::vector<std::string> names;
  FindData data;
  std::unique_ptr<FileSearch> search =
      sys.files.FindFirstFileA(pattern, &data, nullptr);
  if (search == nullptr) return names;
  do {
    names.push_back(TrimNull(data.cFileName));
  } while (search->FindNextFileA(&data));
  return names;
}

// Names that differ only in case, which only Linux can hold side by
// side, follow each other by their bytes.
TEST_F(PosixSystemTest, ListingOrdersNamesDifferingInCaseByBytes) {
  for (const char* name : {"b", "a", "A", "B"}) dir_.Write(name, "x");
  EXPECT_EQ(Listing(*system_, dir_.path() + "/*"),
            (std::vector<std::string>{".", "..", "A", "a", "B", "b"}));
}

// A chain of folders whose full path is longer than PATH_MAX, made and
// removed through descriptors, as the path calls cannot reach its end.
class DeepFolder {
 public:
  DeepFolder(const std::string& top, const std::string& part, int depth)
      : part_(part), path_(top) {
    int fd = ::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < depth; ++i) {
      folders_.push_back(fd);
      if (::mkdirat(fd, part.c_str(), 0755) != 0) return;
      fd = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      path_ += "/" + part;
    }
    if (fd >= 0) folders_.push_back(fd);
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;
  ~DeepFolder() {
    for (const std::string& name : entries_) {
      ::unlinkat(folders_.back(), name.c_str(), 0);
    }
    for (size_t i = folders_.size(); i-- > 0;) {
      if (i > 0) ::unlinkat(folders_[i - 1], part_.c_str(), AT_REMOVEDIR);
      ::close(folders_[i]);
    }
  }

  // The full path of the deepest folder.
  const std::string& path() const { return path_; }
  int deepest() const { return folders_.back(); }
  // Removed with the chain.
  void Owns(const std::string& name) { entries_.push_back(name); }

 private:
  std::string part_;
  std::string path_;
  std::vector<int> folders_;
  std::vector<std::string> entries_;
};

TEST_F(PosixSystemTest, PathsLongerThanPathMaxAreListedAndQueried) {
  DeepFolder deep(dir_.path(), std::string(200, 'd'), 25);
  ASSERT_GT(deep.path().size(), size_t{PATH_MAX});
  struct stat st;
  ASSERT_NE(::stat(deep.path().c_str(), &st), 0);
  ASSERT_EQ(errno, ENAMETOOLONG);
  const int file = ::openat(deep.deepest(), "deep.com",
                            O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  deep.Owns("deep.com");
  ASSERT_EQ(::symlinkat(".", deep.deepest(), "loop"), 0);
  deep.Owns("loop");

  const struct {
    std::string path;
    uint32_t expected;
  } kCases[] = {
      {deep.path(), 0x10},
      {deep.path() + "/", 0x10},
      {deep.path() + "/deep.com", 0x80},
      {deep.path() + "/loop", 0x410},
      {deep.path() + "/missing", kInvalidFileAttributes},
      {deep.path() + "/deep.com/x", kInvalidFileAttributes},
      {deep.path() + "/" + std::string(300, 'n'), kInvalidFileAttributes},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(system_->files.GetFileAttributesA(c.path, nullptr), c.expected)
        << c.path.substr(c.path.size() - 20);
  }
  EXPECT_EQ(Listing(*system_, deep.path() + "/*.*"),
            (std::vector<std::string>{".", "..", "deep.com", "loop"}));
  EXPECT_EQ(Listing(*system_, deep.path() + "/*.com"),
            std::vector<std::string>{"deep.com"});
  EXPECT_TRUE(Listing(*system_, deep.path() + "/missing/*.*").empty());
}

// Held folders reach a file twice PATH_MAX deep, one name at a time, and
// a start folder past PATH_MAX opens too.
TEST_F(PosixSystemTest, FoldersReachFilesFarPastPathMax) {
  const std::string part(200, 'd');
  DeepFolder deep(dir_.path(), part, 45);
  ASSERT_GT(deep.path().size(), size_t{2 * PATH_MAX});
  const int raw = ::openat(deep.deepest(), "deep.com",
                           O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(raw, 0);
  deep.Owns("deep.com");
  deep.Owns("deep.VIR");
  ASSERT_EQ(::write(raw, "bottom", 6), 6);
  ::close(raw);
  struct stat st;
  ASSERT_EQ(::fstatat(deep.deepest(), "deep.com", &st, 0), 0);

  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(system_->files.OpenFolder(dir_.path(), &folder).ok());
  for (int level = 0; level < 45; ++level) {
    FileIdentity identity;
    Status failure;
    ASSERT_EQ(folder->Attributes(part, &identity, &failure),
              kFileAttributeDirectory)
        << level;
    std::unique_ptr<Folder> next;
    ASSERT_TRUE(folder->OpenFolder(part, identity, &next).ok()) << level;
    folder = std::move(next);
  }
  int64_t length = 0;
  ASSERT_TRUE(folder->FileLength("deep.com", &length).ok());
  EXPECT_EQ(length, 6);
  FileIdentity identity;
  ASSERT_TRUE(folder->IdentityOf("deep.com", &identity).ok());
  EXPECT_EQ(identity.volume, static_cast<uint64_t>(st.st_dev));
  EXPECT_EQ(identity.index, static_cast<uint64_t>(st.st_ino));
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(folder->OpenReadable("deep.com", &file).ok());
  char buffer[16];
  size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "bottom");
  const std::string vir = "deep.VIR";
  ASSERT_TRUE(folder->RemedyEntry("deep.com", &vir, identity, nullptr).ok());
  EXPECT_NE(::fstatat(deep.deepest(), "deep.com", &st, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_EQ(::fstatat(deep.deepest(), "deep.VIR", &st, AT_SYMLINK_NOFOLLOW), 0);

  std::unique_ptr<Folder> bottom;
  ASSERT_TRUE(system_->files.OpenFolder(deep.path(), &bottom).ok());
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(bottom->List("*.*", &entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "deep.VIR");
}

// A pipe without a writer would block a plain open for ever; devices are
// never opened at all.
TEST(PosixOpenTest, PipesAndDevicesAreRefusedWithoutWaiting) {
  testing::TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  NativeSystem sys_native;
  std::optional<System> sys{sys_native.get()};
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    std::unique_ptr<ReadableFile> file;
    EXPECT_EQ(sys->files.OpenReadable(path, &file).number(),
              err::kPathFileAccess)
        << path;
    EXPECT_EQ(file, nullptr);
  }
}

// Opening what a measure has just shown to be a regular file skips the
// look by name, never the check of the open file: a name swapped for a
// pipe in between is refused without waiting, and the length and identity
// are the opened file's, not the measured one's.
TEST(PosixOpenTest, MeasuredOpensCheckTheOpenFile) {
  testing::TempDir dir;
  dir.Write("a.exe", "first");
  NativeSystem sys_native;
  std::unique_ptr<Folder> folder;
  ASSERT_OK(sys_native.get().files.OpenFolder(dir.path(), &folder));
  int64_t length = 0;
  bool regular = false;
  ASSERT_OK(folder->MeasureFile("a.exe", &length, &regular));
  EXPECT_EQ(length, 5);
  EXPECT_TRUE(regular);

  ASSERT_EQ(::unlink(dir.File("a.exe").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("a.exe").c_str(), 0600), 0);
  std::unique_ptr<ReadableFile> file;
  EXPECT_EQ(folder->OpenMeasured("a.exe", &file).number(),
            err::kPathFileAccess);
  EXPECT_EQ(file, nullptr);
  ASSERT_OK(folder->MeasureFile("a.exe", &length, &regular));
  EXPECT_FALSE(regular);

  ASSERT_EQ(::unlink(dir.File("a.exe").c_str()), 0);
  dir.Write("a.exe", "second, longer");
  ASSERT_OK(folder->OpenMeasured("a.exe", &file));
  struct stat st;
  ASSERT_EQ(::stat(dir.File("a.exe").c_str(), &st), 0);
  FileIdentity identity;
  ASSERT_OK(file->Identity(&identity));
  EXPECT_EQ(identity, IdentityFromStat(st));
  ASSERT_OK(file->Length(&length));
  EXPECT_EQ(length, 14);
}

// Log files land in scanned folders: a link planted under the name must
// not redirect the write, and a pipe there must not block it.
TEST(PosixOpenTest, WritingRefusesLinksPipesAndDevices) {
  testing::TempDir dir;
  const std::string victim = dir.Write("victim.txt", "keep");
  const std::string link = dir.File("link.log");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  const std::string fifo = dir.File("pipe.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  NativeSystem sys_native;
  std::optional<System> sys{sys_native.get()};
  for (const std::string& path : {link, fifo, std::string("/dev/null")}) {
    std::unique_ptr<WritableFile> file;
    EXPECT_FALSE(sys->files.CreateWritable(path, &file).ok()) << path;
    EXPECT_EQ(file, nullptr);
  }
  EXPECT_EQ(testing::TempDir::Read(victim), "keep");
}

// The folders beneath "/", and the registry over the SOFTWARE hive of a
// test installation, its values written with hivex behind its back.
class InstallationSeams final : public RootedSeams {
 public:
  explicit InstallationSeams(FileSystem& native)
      : native_(native),
        files_(native, "/"),
        installation_(testing::MakeFakeInstallation(dir_.File("windows"))),
        installation_files_(native, installation_.root),
        paths_(installation_files_, installation_files_.root()),
        registry_(installation_files_, paths_, installation_files_.root(),
                  nullptr) {
    EXPECT_TRUE(Load());
  }

  FileSystem& files() override { return files_; }
  RegistryAccess& registry() override { return registry_; }
  std::unique_ptr<ScratchKey> MakeScratchKey() override {
    return std::make_unique<Key>(*this);
  }

 private:
  // HKEY_LOCAL_MACHINE\Software\QuilScannerTest.
  class Key final : public ScratchKey {
   public:
    explicit Key(InstallationSeams& seams) : seams_(seams) {}
    uint32_t root() const override { return kHkeyLocalMachine; }
    const std::string& path() const override { return path_; }
    bool Set(const std::string& name, uint32_t type,
             const std::string& data) override {
      return seams_.Set(path_.substr(path_.find('\\') + 1), name, type, data);
    }

   private:
    InstallationSeams& seams_;
    const std::string path_ = "Software\\QuilScannerTest";
  };

  // (Re)loads the SOFTWARE hive as an offline scan does.
  bool Load() {
    std::string relative, why;
    if (!installation_files_.Relative(installation_.software, &relative)) {
      return false;
    }
    registry_.SetSoftware(Hive::Open(native_, installation_files_.root_fd(),
                                     relative, installation_.software, &why));
    return registry_.software() != nullptr;
  }

  // Gives `name` of `key` (in the hive) a value, text as Windows stores it.
  bool Set(const std::string& key, const std::string& name, uint32_t type,
           const std::string& data) {
    registry_.SetSoftware(nullptr);
    try {
      testing::TestHive hive(installation_.software);
      if (type == kRegSz && data.ends_with('\0')) {
        hive.SetText(key, name, data.substr(0, data.size() - 1));
      } else {
        hive.SetBytes(key, name, data, type);
      }
      hive.Commit();
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << e.what();
    }
    return Load();
  }

  FileSystem& native_;
  RootedFileSystem files_;
  testing::TempDir dir_;
  const testing::FakeInstallation installation_;
  RootedFileSystem installation_files_;
  InstallationPaths paths_;
  HiveRegistry registry_;
};

}  // namespace

// Linux has no registry to make a key in.
std::unique_ptr<ScratchKey> MakeNativeScratchKey() { return nullptr; }

std::unique_ptr<RootedSeams> NewRootedSeams(FileSystem& native) {
  return std::make_unique<InstallationSeams>(native);
}

std::unique_ptr<WaitingChild> StartWaitingChild(std::string* program) {
  auto child = std::make_unique<PosixWaitingChild>();
  if (!child->started()) return nullptr;
  *program = Canonical("/bin/sleep");
  return child;
}

}  // namespace quil
