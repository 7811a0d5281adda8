// The fixture of the seams' contract suite: every test of it runs against
// the native seams and against their fakes, so that neither drifts from the
// contracts of targets/file_system.h, process_table.h and registry_access.h.
// The tests live in system_test.cc (the System calls) and folder_test.cc
// (Folder handles); they make their files through WorkFolder, so that the
// same cases run on real folders and on the memory fake.

#ifndef QUIL_TARGETS_SYSTEM_CONTRACT_TEST_H_
#define QUIL_TARGETS_SYSTEM_CONTRACT_TEST_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "gtest/gtest.h"
#include "targets/path_helpers.h"
#include "targets/system.h"
#include "testing/fake_system.h"
#include "testing/memory_file_system.h"
#include "testing/work_folder.h"

namespace quil {

// The native seams; their fakes over the native files; the fakes with
// folders and files in memory; and (Linux) an installation's seams: the
// folders of one whose root is "/", reached beneath it, the registry of a
// test installation's hives, the fake processes.
enum class SystemKind { kNative, kFake, kMemory, kRooted };

inline const char* KindText(SystemKind kind) {
  switch (kind) {
    case SystemKind::kNative:
      return "Native";
    case SystemKind::kFake:
      return "Fake";
    case SystemKind::kMemory:
      return "Memory";
    case SystemKind::kRooted:
      break;
  }
  return "Rooted";
}

inline void PrintTo(SystemKind kind, std::ostream* os) {
  *os << KindText(kind);
}

// A program a test started that waits until it is ended; ended and reaped
// when this goes.
class WaitingChild {
 public:
  WaitingChild() = default;
  WaitingChild(const WaitingChild&) = delete;
  WaitingChild& operator=(const WaitingChild&) = delete;
  virtual ~WaitingChild() = default;

  virtual uint32_t id() const = 0;
};

// Starts such a program, with every module loaded, and puts its program
// file's full path in `*program`; null when it cannot be started. Each
// platform's test file defines it.
std::unique_ptr<WaitingChild> StartWaitingChild(std::string* program);

// A registry key of the test's own under HKEY_CURRENT_USER, deleted with
// its values when this goes.
class ScratchKey {
 public:
  ScratchKey() = default;
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;
  virtual ~ScratchKey() = default;

  // The key's root, and the key below it.
  virtual uint32_t root() const { return kHkeyCurrentUser; }
  virtual const std::string& path() const = 0;
  // Sets the value `name`; false on failure.
  virtual bool Set(const std::string& name, uint32_t type,
                   const std::string& data) = 0;
};

// Makes such a key in the native registry; null where there is none
// (Linux). Each platform's test file defines it.
std::unique_ptr<ScratchKey> MakeNativeScratchKey();

// The seams of an offline installation that the contract holds for.
class RootedSeams {
 public:
  RootedSeams() = default;
  RootedSeams(const RootedSeams&) = delete;
  RootedSeams& operator=(const RootedSeams&) = delete;
  virtual ~RootedSeams() = default;

  // The folders beneath the root "/".
  virtual FileSystem& files() = 0;
  // The registry over a test installation's hives.
  virtual RegistryAccess& registry() = 0;
  // A key of the test's own in it.
  virtual std::unique_ptr<ScratchKey> MakeScratchKey() = 0;
};

// Null where there are none (Windows). Each platform's test file defines
// it.
std::unique_ptr<RootedSeams> NewRootedSeams(FileSystem& native);

class SystemContractTest : public ::testing::TestWithParam<SystemKind> {
 protected:
  void SetUp() override {
    if (GetParam() == SystemKind::kNative) {
      dir_ = testing::NewRealWorkFolder();
      system_.emplace(native_.get());
      return;
    }
    // Scripted as this machine is: this process running this program, the
    // same system folder.
    const std::string program = native_.files->ProgramFile();
    const std::string system_folder = SystemFolder(*native_.registry);
    fake_.registry.system_directory = system_folder;
    if (GetParam() == SystemKind::kMemory) {
      dir_ = testing::NewMemoryWorkFolder(memory_);
      memory_.set_program_file(program);
      ASSERT_TRUE(memory_.PutFile(program, ProgramHead(program)));
      ASSERT_TRUE(memory_.MakeFolders(system_folder));
      scripted_ = &memory_processes_;
    } else {
      dir_ = testing::NewRealWorkFolder();
    }
    scripted_->list.push_back(
        {scripted_->current_process_id, ShownProgram(program), program});
    scripted_->modules = {program, Join(system_folder, "kernel32.dll")};
    switch (GetParam()) {
      case SystemKind::kMemory:
        system_.emplace(System{memory_, memory_processes_, fake_.registry});
        return;
      case SystemKind::kRooted:
        rooted_ = NewRootedSeams(*native_.files);
        if (rooted_ == nullptr) GTEST_SKIP() << "no installations here";
        system_.emplace(
            System{rooted_->files(), fake_.processes, rooted_->registry()});
        return;
      default:
        system_.emplace(fake_);
    }
  }

  bool native() const { return GetParam() == SystemKind::kNative; }

  // Starts a child waiting to be ended: a real one for the native System,
  // a scripted one for the fakes.
  std::unique_ptr<WaitingChild> StartChild(std::string* program) {
    if (native()) return StartWaitingChild(program);
    // A file, so that the file the child runs has an identity.
    *program = dir_->Write("waiting.exe", "waits");
    constexpr uint32_t kChildId = 4711;
    scripted_->list.push_back({kChildId, ShownProgram(*program), *program});
    return std::make_unique<ScriptedChild>(kChildId);
  }

  // A key of the test's own: in the native registry, the installation's,
  // or scripted.
  std::unique_ptr<ScratchKey> MakeScratchKey() {
    if (native()) return MakeNativeScratchKey();
    if (rooted_ != nullptr) return rooted_->MakeScratchKey();
    return std::make_unique<FakeScratchKey>(fake_);
  }

  std::string Join(const std::string& folder, const std::string& name) const {
    return folder + native_.files->PathSeparator() + name;
  }

  bool IsFolder(const std::string& path) {
    const uint32_t attributes =
        system_->files.GetFileAttributesA(path, nullptr);
    return attributes != kInvalidFileAttributes &&
           (attributes & kFileAttributeDirectory) != 0;
  }

  std::unique_ptr<Folder> Open(const std::string& path) {
    std::unique_ptr<Folder> folder;
    EXPECT_TRUE(system_->files.OpenFolder(path, &folder).ok()) << path;
    return folder;
  }

  NativeSystem native_;
  testing::FakeSystem fake_{native_.get()};
  testing::MemoryFileSystem memory_{native_.files->PathSeparator()};
  testing::FakeProcessTable memory_processes_{memory_, native_.processes.get()};
  // The scripted processes of the System under test.
  testing::FakeProcessTable* scripted_ = &fake_.processes;
  std::unique_ptr<RootedSeams> rooted_;
  std::optional<System> system_;
  std::unique_ptr<testing::WorkFolder> dir_;

 private:
  class FakeScratchKey final : public ScratchKey {
   public:
    explicit FakeScratchKey(testing::FakeSystem& fake) : fake_(fake) {
      fake_.registry.keys[Name()];
    }
    ~FakeScratchKey() override { fake_.registry.keys.erase(Name()); }
    const std::string& path() const override { return path_; }
    bool Set(const std::string& name, uint32_t type,
             const std::string& data) override {
      fake_.registry.keys[Name()].push_back({name, type, data});
      return true;
    }

   private:
    std::string Name() const {
      return testing::FakeRegistry::KeyName(kHkeyCurrentUser, path_);
    }
    testing::FakeSystem& fake_;
    const std::string path_ = "Software\\QuilScannerTest";
  };

  class ScriptedChild final : public WaitingChild {
   public:
    explicit ScriptedChild(uint32_t id) : id_(id) {}
    uint32_t id() const override { return id_; }

   private:
    uint32_t id_;
  };

  // The process list shows full paths on Linux, bare names on the NT family.
  std::string ShownProgram(const std::string& program) const {
    if (native_.files->PathSeparator() == '/') return program;
    return program.substr(program.find_last_of('\\') + 1);
  }

  // What the memory fake holds of the program file: enough to tell it.
  std::string ProgramHead(const std::string& program) {
    std::unique_ptr<ReadableFile> file;
    std::string head(4096, '\0');
    size_t got = 0;
    if (!native_.files->OpenReadable(program, &file).ok() ||
        !file->Read(head.data(), head.size(), &got).ok()) {
      ADD_FAILURE() << "cannot read " << program;
    }
    head.resize(got);
    return head;
  }

  static std::string SystemFolder(RegistryAccess& sys) {
    std::string buffer;
    sys.GetSystemDirectoryA(&buffer, static_cast<uint32_t>(kMaxPath));
    return TrimNull(buffer);
  }
};

}  // namespace quil

#endif  // QUIL_TARGETS_SYSTEM_CONTRACT_TEST_H_
