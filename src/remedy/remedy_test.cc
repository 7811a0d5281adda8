#include "remedy/remedy.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "gtest/gtest.h"
#include "remedy/journal.h"
#include "targets/folder_route.h"
#include "testing/fake_system.h"
#include "testing/fake_window.h"
#include "testing/memory_env.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

TEST(StripExtensionTest, OnlyTheLastComponentLosesItsExtension) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"C:\\x\\virus.exe", "C:\\x\\virus"},
               {"C:\\x\\a.b.exe", "C:\\x\\a.b"},
               {"C:\\dir.d\\virus", "C:\\dir.d\\virus"},
               {"C:\\x\\virus.", "C:\\x\\virus"},
               {"C:\\x\\.cfg", "C:\\x\\"},
               {"virus", "virus"},
               {"", ""},
               {"C:/dir.d/virus", "C:/dir.d/virus"}};
  for (const auto& c : cases) {
    EXPECT_EQ(StripExtension(c.in, '\\'), c.out) << c.in;
  }
  EXPECT_EQ(StripExtension("/home/u/dir.d/virus", '/'), "/home/u/dir.d/virus");
  EXPECT_EQ(VirName("/tmp/x/virus.exe", '/'), "/tmp/x/virus.VIR");
  EXPECT_EQ(VirName("C:\\x\\virus", '\\'), "C:\\x\\virus.VIR");
}

TEST(HandOverTest, ProcessIdsReadWithTheirSignPlace) {
  EXPECT_EQ(HandOverProcessId(" 1234"), 1234u);
  EXPECT_EQ(HandOverProcessId(" 0"), 0u);
  EXPECT_EQ(HandOverProcessId("-974011"), 4293993285u);
}

class RemedyTest : public ::testing::Test {
 protected:
  NativeSystem native_;
  testing::FakeSystem sys_{native_.get()};
  testing::FakeWindow window_;
  testing::TempDir dir_;

  // Acts on `path` as identified now.
  bool Act(int16_t action, const std::string& path) {
    std::string work_text = "Worm";
    std::optional<FileIdentity> identified;
    FileIdentity id;
    if (sys_.files.IdentityOf(path, &id).ok()) identified = id;
    return ApplyAction(sys_, window_, action, path, work_text, identified);
  }

  // Hands the process `id` over as the process scan does: its id, and the
  // process held (null when it cannot be opened).
  void HandOver(uint32_t id) {
    window_.terminate_enabled = true;
    window_.terminate_tag = " " + std::to_string(id);
    window_.terminate_process =
        sys_.processes.OpenProcess(kProcessQueryAndTerminate, false, id);
  }

  static bool Exists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::path(path));
  }
};

// The process is ended through the handle held since it was listed, and
// only while it runs the identified file: one that ended meanwhile is told
// so, and neither a process that took over its id nor one that started
// another program is touched.
TEST_F(RemedyTest, KillProcessEndsTheHeldProcessAlone) {
  const std::string path = dir_.Write("virus.exe", "x");
  const std::string other = dir_.Write("other.exe", "y");
  FileIdentity id;
  ASSERT_TRUE(sys_.files.IdentityOf(path, &id).ok());
  enum class Then { kNothing, kEnds, kIdTakenOver, kStartsOther };
  const struct {
    const char* what;
    bool ends_when_terminated;
    Then then;  // what happens between listing and terminating
    Ending ending;
    bool terminated;
  } cases[] = {
      {"ends", true, Then::kNothing, Ending::kTerminated, true},
      {"does not end in time", false, Then::kNothing, Ending::kNotEnded, true},
      {"ended by itself", true, Then::kEnds, Ending::kAlreadyEnded, false},
      // The newcomer even runs the same file: it is not the one held.
      {"id taken over", true, Then::kIdTakenOver, Ending::kAlreadyEnded, false},
      {"started another program", true, Then::kStartsOther,
       Ending::kRunsAnother, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sys_.processes.list = {{100, "virus.exe", path}};
    sys_.processes.list[0].ends_when_terminated = c.ends_when_terminated;
    sys_.processes.terminated.clear();
    std::unique_ptr<ProcessHandle> held =
        sys_.processes.OpenProcess(kProcessQueryAndTerminate, false, 100);
    ASSERT_NE(held, nullptr);
    switch (c.then) {
      case Then::kNothing:
        break;
      case Then::kEnds:
        sys_.processes.list[0].alive = false;
        break;
      case Then::kIdTakenOver:
        sys_.processes.list[0].generation = 1;
        break;
      case Then::kStartsOther:
        sys_.processes.list[0].module_path = other;
        break;
    }
    EXPECT_EQ(KillProcess(sys_.processes, 100, held.get(), id), c.ending);
    EXPECT_EQ(sys_.processes.terminated, c.terminated
                                             ? std::vector<uint32_t>{100}
                                             : std::vector<uint32_t>{});
    EXPECT_EQ(
        sys_.processes.list[0].alive,
        c.then != Then::kEnds && !(c.terminated && c.ends_when_terminated));
  }

  // Nothing held, or ourselves: nothing is terminated. An identity never
  // taken leaves the held process's own word.
  sys_.processes.list = {{100, "virus.exe", path},
                         {sys_.processes.current_process_id, "me", path}};
  sys_.processes.terminated.clear();
  EXPECT_EQ(KillProcess(sys_.processes, 100, nullptr, id), Ending::kNotEnded);
  std::unique_ptr<ProcessHandle> self = sys_.processes.OpenProcess(
      kProcessQueryAndTerminate, false, sys_.processes.current_process_id);
  EXPECT_EQ(KillProcess(sys_.processes, sys_.processes.current_process_id,
                        self.get(), id),
            Ending::kNotEnded);
  EXPECT_TRUE(sys_.processes.terminated.empty());
  std::unique_ptr<ProcessHandle> held =
      sys_.processes.OpenProcess(kProcessQueryAndTerminate, false, 100);
  EXPECT_EQ(KillProcess(sys_.processes, 100, held.get(), std::nullopt),
            Ending::kTerminated);
}

TEST_F(RemedyTest, ReportOnlyChangesNothing) {
  const std::string path = dir_.Write("virus.exe", "x");
  window_.terminate_enabled = true;
  window_.terminate_tag = " 100";
  sys_.processes.list = {{100, "a", "a"}};
  EXPECT_FALSE(Act(kReportOnly, path));
  EXPECT_TRUE(window_.log.empty());
  EXPECT_TRUE(sys_.processes.terminated.empty());
  EXPECT_TRUE(Exists(path));
}

TEST_F(RemedyTest, AutoDisableRenamesAndNeverReplaces) {
  const std::string path = dir_.Write("virus.exe", "x");
  EXPECT_TRUE(Act(kAutoDisable, path));
  EXPECT_EQ(window_.log, std::vector<std::string>{"file renamed"});
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(testing::TempDir::Read(dir_.File("virus.VIR")), "x");

  // The .VIR name is taken: it is kept, and the next number is used.
  const std::string again = dir_.Write("virus.com", "y");
  EXPECT_TRUE(Act(kAutoDisable, again));
  EXPECT_EQ(window_.log.back(), "file renamed as virus.VIR.1");
  EXPECT_FALSE(Exists(again));
  EXPECT_EQ(testing::TempDir::Read(dir_.File("virus.VIR.1")), "y");
  EXPECT_EQ(testing::TempDir::Read(dir_.File("virus.VIR")), "x");
}

TEST_F(RemedyTest, AutomaticActionsTerminateAKnownProcessFirst) {
  const std::string one = dir_.Write("one.exe", "1");
  sys_.processes.list = {{100, "one.exe", one}};
  HandOver(100);
  EXPECT_TRUE(Act(kAutoDisable, one));
  EXPECT_EQ(window_.log.back(), "process terminated, file renamed");

  // The process has ended already: it is said so, the delete goes on.
  EXPECT_TRUE(Act(kAutoRemove, dir_.Write("two.exe", "2")));
  EXPECT_EQ(window_.log.back(), "process had already ended, file deleted");
  EXPECT_FALSE(Exists(dir_.File("two.exe")));
  EXPECT_EQ(sys_.processes.terminated, std::vector<uint32_t>{100});

  // A process we could not hold is never ended by its id.
  sys_.processes.list = {{200, "three.exe", dir_.Write("three.exe", "3")}};
  window_.terminate_tag = " 200";
  window_.terminate_process = nullptr;
  EXPECT_TRUE(Act(kAutoRemove, dir_.File("three.exe")));
  EXPECT_EQ(window_.log.back(), "unable to terminate process, file deleted");
  EXPECT_EQ(sys_.processes.terminated, std::vector<uint32_t>{100});

  window_.terminate_enabled = false;
  EXPECT_TRUE(Act(kAutoRemove, dir_.File("missing.exe")));
  EXPECT_EQ(window_.log.back(), "unable to delete file (file not found)");
}

// Before the file is renamed or deleted every process that runs it ends,
// told by the file it runs, not by its name: a process of a copy runs on,
// and so does the scanner itself. One that may not be ended is named too.
TEST_F(RemedyTest, AutomaticActionsTerminateEveryProcessOfTheFile) {
  const struct {
    int16_t action;
    bool handed_over;  // process 100 is the one being examined
    const char* line;
  } cases[] = {
      {kAutoDisable, true,
       "process terminated, process 200 terminated, unable to terminate "
       "process 400, unable to terminate process 500, file renamed"},
      // As in a folder walk: the first process found goes without its id.
      {kAutoRemove, false,
       "process terminated, process 200 terminated, unable to terminate "
       "process 400, unable to terminate process 500, file deleted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = dir_.Write("virus.exe", "evil");
    const std::string copy = dir_.Write("copy.exe", "evil");
    sys_.processes.list = {
        {100, "virus.exe", path},
        {200, "virus.exe", path},
        {300, "copy.exe", copy},
        {400, "virus.exe", path},
        {500, "virus.exe", path},
        {sys_.processes.current_process_id, "virus.exe", path}};
    sys_.processes.list[3].denied_access = 0x1;  // PROCESS_TERMINATE
    sys_.processes.list[4].ends_when_terminated = false;
    sys_.processes.terminated.clear();
    HandOver(100);
    window_.terminate_enabled = c.handed_over;
    EXPECT_TRUE(Act(c.action, path));
    EXPECT_EQ(window_.log.back(), c.line);
    EXPECT_EQ(sys_.processes.terminated,
              (std::vector<uint32_t>{100, 200, 500}));
    EXPECT_TRUE(sys_.processes.list[2].alive);
    EXPECT_FALSE(Exists(path));
    std::filesystem::remove(dir_.File("virus.VIR"));
  }
}

// A file no process can run, by its first bytes, is not looked for in the
// process list; a program is.
TEST_F(RemedyTest, OnlyProgramsAreLookedForAmongTheProcesses) {
  std::unique_ptr<ReadableFile> self;
  ASSERT_TRUE(
      native_.files->OpenReadable(native_.files->ProgramFile(), &self).ok());
  char head[4];
  size_t got = 0;
  ASSERT_TRUE(self->Read(head, sizeof head, &got).ok());
  const struct {
    std::string contents;
    bool looked_for;
    const char* line;
  } cases[] = {
      {"evil", false, "file renamed"},
      {std::string(head, got) + "evil", true,
       "process terminated, file renamed"},
  };
  sys_.processes.any_file_runs = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = dir_.Write("virus.exe", c.contents);
    sys_.processes.list = {{100, "virus.exe", path}};
    sys_.processes.opened.clear();
    EXPECT_TRUE(Act(kAutoDisable, path));
    EXPECT_EQ(window_.log.back(), c.line);
    EXPECT_EQ(!sys_.processes.opened.empty(), c.looked_for);
    std::filesystem::remove(dir_.File("virus.VIR"));
  }
}

// A taken ".VIR" name never leaves the file active: the next free number
// is taken, whatever holds the name, and nothing is replaced. By path and
// through the walk's folder handle alike.
TEST(VirNameTest, TakenNamesArePassedOverNeverReplaced) {
  const struct {
    const char* name;                // the identified file
    std::vector<std::string> files;  // names taken by files
    const char* folder;              // a name taken by a folder, or null
    const char* line;
    const char* renamed;  // its new name; null: it stays
  } cases[] = {
      {"virus.exe", {}, nullptr, "file renamed", "virus.VIR"},
      {"virus.exe",
       {"virus.VIR"},
       nullptr,
       "file renamed as virus.VIR.1",
       "virus.VIR.1"},
      {"virus.exe",
       {"virus.VIR", "virus.VIR.1"},
       nullptr,
       "file renamed as virus.VIR.2",
       "virus.VIR.2"},
      {"virus.exe",
       {},
       "virus.VIR",
       "file renamed as virus.VIR.1",
       "virus.VIR.1"},
      // Disabled already: a number would rename it again at every scan.
      {"virus.VIR",
       {},
       nullptr,
       "unable to rename file (file already exists)",
       nullptr},
  };
  NativeSystem sys_native;
  std::optional<System> sys{sys_native.get()};
  for (const bool through_folder : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.line) + (through_folder ? ", folder" : ""));
      testing::TempDir dir;
      const std::string path = dir.Write(c.name, "evil");
      for (const std::string& taken : c.files) dir.Write(taken, taken);
      if (c.folder != nullptr) {
        std::filesystem::create_directory(dir.File(c.folder));
      }
      FileIdentity id;
      ASSERT_TRUE(sys->files.IdentityOf(path, &id).ok());
      FolderRoute route(sys->files);
      std::unique_ptr<Folder> folder;
      if (through_folder) {
        ASSERT_TRUE(sys->files.OpenFolder(dir.path(), &folder).ok());
        route.Route(*folder, c.name, path);
      }
      testing::FakeWindow window;
      std::string work_text = "Worm";
      EXPECT_TRUE(ApplyAction({route, sys->processes, sys->registry}, window,
                              kAutoDisable, path, work_text, id));
      EXPECT_EQ(window.log, std::vector<std::string>{c.line});
      for (const std::string& taken : c.files) {
        EXPECT_EQ(testing::TempDir::Read(dir.File(taken)), taken);
      }
      if (c.folder != nullptr) {
        EXPECT_TRUE(std::filesystem::is_directory(dir.File(c.folder)));
      }
      if (c.renamed != nullptr) {
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(testing::TempDir::Read(dir.File(c.renamed)), "evil");
      } else {
        EXPECT_EQ(testing::TempDir::Read(path), "evil");
      }
    }
  }
}

// Files as Windows shows a name its code page cannot write: the core
// reaches the file by a short name, and the file system holds, and a
// rename gives, the long name's stem.
class ShortNameFiles final : public testing::PassThroughFiles {
 public:
  // `short_path` stands for the existing `long_path`; `files` must outlive
  // this object.
  ShortNameFiles(FileSystem& files, std::string short_path,
                 std::string long_path)
      : PassThroughFiles(files),
        short_(std::move(short_path)),
        long_(std::move(long_path)) {}

  std::string SystemPath(const std::string& path) override {
    return path == short_ ? long_ : path;
  }
  Status IdentityOf(const std::string& path, FileIdentity* id) override {
    return PassThroughFiles::IdentityOf(SystemPath(path), id);
  }
  Status RemedyFile(const std::string& path, const std::string* new_path,
                    const FileIdentity& identified,
                    std::string* renamed_to) override {
    const std::string stem = StripExtension(short_, '/');
    if (path != short_ || new_path == nullptr ||
        new_path->compare(0, stem.size(), stem) != 0) {
      return Status::Error(err::kBadFileName);
    }
    const std::string target =
        StripExtension(long_, '/') + new_path->substr(stem.size());
    return PassThroughFiles::RemedyFile(long_, &target, identified, renamed_to);
  }

 private:
  const std::string short_;
  const std::string long_;
};

// A file reached by its short name is written down under its long name,
// the intent with the first name tried and the outcome with the name it
// really got; the outcome line names that name's stem.
TEST(VirNameTest, JournalAndLineNameTheLongNamesTheFileHadAndGot) {
  NativeSystem native;
  if (native.files->PathSeparator() != '/') GTEST_SKIP() << "the fake's paths";
  const struct {
    std::vector<std::string> taken;
    const char* line;
    const char* renamed;
  } cases[] = {
      {{},
       "file renamed",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA.VIR"},
      {{"\xC5\x81\xC3\xB3"
        "d\xC5\xBA.VIR"},
       "file renamed as \xC5\x81\xC3\xB3"
       "d\xC5\xBA.VIR.1",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA.VIR.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renamed);
    testing::TempDir dir;
    const std::string long_path = dir.Write(
        "\xC5\x81\xC3\xB3"
        "d\xC5\xBA.exe",
        "evil");
    for (const std::string& name : c.taken) dir.Write(name, name);
    const std::string short_path = dir.File("__D_~WWR.EXE");
    ShortNameFiles files(*native.files, short_path, long_path);
    FileIdentity id;
    ASSERT_TRUE(files.IdentityOf(short_path, &id).ok());

    testing::MemoryEnv env;
    env.AddFolder("/logs");
    JournalWriter writer(env, "/logs/quil.log", "quil");
    ActionJournal journal{&writer, {}, true};
    testing::FakeWindow window;
    std::string renamed_to;
    ASSERT_TRUE(
        RemedyWrittenDown(files, &journal, short_path, true, id, &renamed_to)
            .ok());
    EXPECT_EQ(renamed_to, dir.File(c.renamed));
    EXPECT_EQ(RenamedText(renamed_to, '/'), c.line);
    EXPECT_EQ(testing::TempDir::Read(dir.File(c.renamed)), "evil");

    std::string text;
    ASSERT_TRUE(ReadWholeFile(env, "/logs/quil.undo", &text).ok());
    Journal read;
    ASSERT_TRUE(ParseJournal(text, &read).ok());
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].path, long_path);
    EXPECT_EQ(read.entries[0].new_path, dir.File(c.renamed));
    // The intent alone names the first name tried.
    const std::string intent = text.substr(text.find('\n') + 1);
    Journal killed;
    ASSERT_TRUE(ParseJournal(text.substr(0, text.find('\n') + 1) +
                                 intent.substr(0, intent.find('\n') + 1),
                             &killed)
                    .ok());
    ASSERT_EQ(killed.entries.size(), 1u);
    EXPECT_EQ(killed.entries[0].new_path, dir.File("\xC5\x81\xC3\xB3"
                                                   "d\xC5\xBA.VIR"));
  }
}

// The numbers end somewhere: with all of them taken the file stays, as
// when NAME.VIR alone was tried.
TEST(VirNameTest, NoFreeNumberLeavesTheFileWhereItIs) {
  NativeSystem sys_native;
  std::optional<System> sys{sys_native.get()};
  if (sys->files.PathSeparator() == '\\') {
    // The count is the core's alone; what each try meets is in the table.
    GTEST_SKIP() << "a thousand taken names take seconds under Wine";
  }
  testing::TempDir dir;
  const std::string path = dir.Write("virus.exe", "evil");
  dir.Write("virus.VIR", "taken");
  for (int n = 1; n <= kMostVirNumbers; ++n) {
    dir.Write("virus.VIR." + std::to_string(n), "taken");
  }
  FileIdentity id;
  ASSERT_TRUE(sys->files.IdentityOf(path, &id).ok());
  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(sys->files.OpenFolder(dir.path(), &folder).ok());
  FolderRoute route(sys->files);
  route.Route(*folder, "virus.exe", path);
  testing::FakeWindow window;
  std::string work_text = "Worm";
  EXPECT_TRUE(ApplyAction({route, sys->processes, sys->registry}, window,
                          kAutoDisable, path, work_text, id));
  EXPECT_EQ(window.log, std::vector<std::string>{
                            "unable to rename file (file already exists)"});
  EXPECT_EQ(testing::TempDir::Read(path), "evil");
  EXPECT_EQ(testing::TempDir::Read(
                dir.File("virus.VIR." + std::to_string(kMostVirNumbers))),
            "taken");
  EXPECT_FALSE(std::filesystem::exists(
      dir.File("virus.VIR." + std::to_string(kMostVirNumbers + 1))));
}

// A running program whose file was deleted: its process is terminated as
// ever, but no file is touched, not even one whose identity matches: the
// name leads to another file, or to none.
TEST_F(RemedyTest, DeletedProgramIsTerminatedAndNoFileTouched) {
  const std::string shown = dir_.Write("virus (deleted)", "x");
  const std::string former = dir_.Write("virus", "y");
  FileIdentity id;
  ASSERT_TRUE(sys_.files.IdentityOf(shown, &id).ok());
  const struct {
    int16_t action;
    bool known;  // a process is handed over
    bool result;
    const char* line;  // null: none
  } cases[] = {
      {kReportOnly, true, false, nullptr},
      {kAutoDisable, true, true, "process terminated, file already deleted"},
      {kAutoRemove, true, true, "process terminated, file already deleted"},
      // Not handed over, but it runs the identified file.
      {kAutoRemove, false, true, "process terminated, file already deleted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    sys_.processes.list = {{100, shown, shown}};
    sys_.processes.terminated.clear();
    window_.log.clear();
    HandOver(100);
    window_.terminate_enabled = c.known;
    std::string work_text = "Worm";
    EXPECT_EQ(ApplyAction(sys_, window_, c.action, shown, work_text, id,
                          /*file_deleted=*/true),
              c.result);
    EXPECT_EQ(window_.log, c.line == nullptr
                               ? std::vector<std::string>{}
                               : std::vector<std::string>{c.line});
    EXPECT_EQ(sys_.processes.terminated,
              c.result ? std::vector<uint32_t>{100} : std::vector<uint32_t>{});
  }
  EXPECT_EQ(testing::TempDir::Read(shown), "x");
  EXPECT_EQ(testing::TempDir::Read(former), "y");
  EXPECT_FALSE(Exists(dir_.File("virus (deleted).VIR")));
  EXPECT_FALSE(Exists(dir_.File("virus.VIR")));
}

TEST_F(RemedyTest, PromptOutcomeIsLoggedWhenLongerThanOneCharacter) {
  const std::string path = dir_.Write("virus.exe", "x");
  window_.prompt_answers = {"", "x", "process terminated, file deleted"};
  EXPECT_FALSE(Act(kPromptUser, path));
  EXPECT_FALSE(Act(kPromptUser, path));
  EXPECT_TRUE(Act(kPromptUser, path));
  EXPECT_EQ(window_.log,
            std::vector<std::string>{"process terminated, file deleted"});
  EXPECT_EQ(window_.prompts.front(), path + "|Worm");
}

TEST_F(RemedyTest, AnotherFileInThePlaceOfTheIdentifiedOneIsLeftAlone) {
  const std::string path = dir_.Write("virus.exe", "evil");
  FileIdentity id;
  ASSERT_TRUE(sys_.files.IdentityOf(path, &id).ok());
  const std::optional<FileIdentity> identified = id;

  // Replaced by another file of the same length.
  const std::string other = dir_.Write("other", "good");
  std::filesystem::remove(path);
  std::filesystem::rename(other, path);
  for (int16_t action : {kAutoDisable, kAutoRemove}) {
    std::string work_text = "Worm";
    EXPECT_TRUE(
        ApplyAction(sys_, window_, action, path, work_text, identified));
  }
  EXPECT_EQ(
      window_.log,
      (std::vector<std::string>{
          "unable to rename file (file changed since it was identified)",
          "unable to delete file (file changed since it was identified)"}));
  EXPECT_EQ(testing::TempDir::Read(path), "good");
  EXPECT_FALSE(Exists(dir_.File("virus.VIR")));

  // An identity that was never taken proves nothing either.
  EXPECT_EQ(
      RemedyIdentifiedFile(sys_.files, path, false, std::nullopt).number(),
      err::kFileChanged);
  EXPECT_TRUE(Exists(path));
}

}  // namespace
}  // namespace quil
