/*
 * Checks the file, time and identity calls of Env, and the error numbers they give, by running
 * them on small files in a temporary folder. Tests of the contract run once for each Kind: the
 * fixture points `env_` at the chosen Env before the test body starts, and the bodies work through
 * that pointer. What needs a real disk, a time zone or the running program is tested on the native
 * Env alone. The last tests turn to ErrorEnv itself: which calls it fails, how it counts them, and
 * that a failed call changes no file.
 */
#include "base/env.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "testing/error_env.h"
#include "testing/memory_env.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

// The Envs that must keep the contract of base/env.h alike: the native
// one, ErrorEnv passing every call through, and the in-memory one.
enum class Kind { kNative, kPassingErrorEnv, kMemory };

// Gives the last part of a test's name, as in Envs/EnvContractTest.WritesReadsAndSeeks/Memory.
// GoogleTest wants these names unique and made of letters, digits and underscores.
std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::kNative:
      return "Native";
    case Kind::kPassingErrorEnv:
      return "PassingErrorEnv";
    case Kind::kMemory:
      return "Memory";
  }
  return "Unknown";
}

// Holds the Envs as members and lets `env_` name the one under test. Test bodies should go through
// `env_`, because a call on `native_` would bypass the Env that the parameter chose.
class EnvContractTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    switch (GetParam()) {
      case Kind::kNative:
        env_ = native_.get();
        break;
      case Kind::kPassingErrorEnv:
        // Wraps the native Env and has no failures set, so its results must equal those of
        // `native_`.
        error_env_ = std::make_unique<testing::ErrorEnv>(*native_);
        env_ = error_env_.get();
        break;
      case Kind::kMemory:
        // The folder that TempDir made is on disk, so the in-memory Env has to be told of it.
        // Otherwise paths from `dir_.File()` would lie in a folder it does not know, and the
        // contract tells a missing folder from a missing file.
        memory_.AddFolder(dir_.path());
        env_ = &memory_;
        break;
    }
  }

  // Guards steps that reach a file through std::filesystem, which cannot see the files of the
  // in-memory Env.
  bool on_disk() const { return GetParam() != Kind::kMemory; }

  // A file of the temporary folder with `contents`, made through the Env.
  std::string Write(const std::string& name, const std::string& contents) {
    const std::string path = dir_.File(name);
    // EXPECT and not ASSERT, since the fatal macros return without a value and so need a void
    // function. After a failure the path is still returned and the test goes on.
    EXPECT_OK(WriteWholeFile(*env_, path, contents)) << path;
    return path;
  }
  std::string Read(const std::string& path) {
    std::string contents;
    EXPECT_OK(ReadWholeFile(*env_, path, &contents)) << path;
    return contents;
  }

  // Declared before `error_env_`, and so destroyed after the wrapper that was built on it.
  std::unique_ptr<Env> native_ = NewNativeEnv();
  std::unique_ptr<testing::ErrorEnv> error_env_;
  testing::MemoryEnv memory_;
  // Not owned: points into one of the three members above, and is null until SetUp has run.
  Env* env_ = nullptr;
  testing::TempDir dir_;
};

// Runs each TEST_P of the fixture three times, once for each Kind. A new Env joins the contract by
// a Kind, a case in SetUp and in KindName, and an entry here.
INSTANTIATE_TEST_SUITE_P(Envs, EnvContractTest,
                         ::testing::Values(Kind::kNative,
                                           Kind::kPassingErrorEnv,
                                           Kind::kMemory),
                         KindName);

// What only the native Env can show: links, the zone's rules, the program.
class EnvTest : public ::testing::Test {
 protected:
  std::unique_ptr<Env> env_ = NewNativeEnv();
  testing::TempDir dir_;
};

TEST_P(EnvContractTest, MissingFileAndMissingFolderAreTold) {
  int64_t length = 0;
  EXPECT_EQ(env_->FileLength(dir_.File("nothing"), &length).number(),
            err::kFileNotFound);
  // The folder itself is missing here, not just the file, and that must give another number:
  // kPathNotFound in place of kFileNotFound.
  const std::string deep =
      dir_.File("no-folder") + env_->PathSeparator() + "file";
  EXPECT_EQ(env_->FileLength(deep, &length).number(), err::kPathNotFound);
  std::unique_ptr<ReadableFile> file;
  EXPECT_EQ(env_->OpenReadable(dir_.File("nothing"), &file).number(),
            err::kFileNotFound);
  LocalTime t;
  EXPECT_EQ(env_->ModifiedTime(dir_.File("nothing"), &t).number(),
            err::kFileNotFound);
}

TEST_P(EnvContractTest, WritesReadsAndSeeks) {
  const std::string path = dir_.File("data.bin");
  // The length is passed because the zero byte would otherwise end the string after "ab". The nine
  // bytes are a, b, 0, c, d, CR, LF, e, f; the CR LF pair would show up any translation of line
  // ends.
  const std::string contents("ab\0cd\r\nef", 9);
  ASSERT_OK(WriteWholeFile(*env_, path, contents));

  int64_t length = 0;
  ASSERT_OK(env_->FileLength(path, &length));
  EXPECT_EQ(length, 9);
  std::string back;
  ASSERT_OK(ReadWholeFile(*env_, path, &back));
  EXPECT_EQ(back, contents);

  std::unique_ptr<ReadableFile> file;
  ASSERT_OK(env_->OpenReadable(path, &file));
  ASSERT_OK(file->Length(&length));
  EXPECT_EQ(length, 9);
  char buf[4];
  size_t got = 0;
  // Offset 7 leaves two of the nine bytes, so a buffer of four is filled in part: `got` is 2 and
  // the call still succeeds.
  ASSERT_OK(file->Seek(7));
  ASSERT_OK(file->Read(buf, sizeof buf, &got));
  EXPECT_EQ(std::string(buf, got), "ef");
  // Seeking beyond the end is allowed. The read there succeeds with zero bytes, which is how the
  // end of a file is told; it is no error.
  ASSERT_OK(file->Seek(100));
  ASSERT_OK(file->Read(buf, sizeof buf, &got));
  EXPECT_EQ(got, 0u);
}

TEST_P(EnvContractTest, CreatingEmptiesAnExistingFile) {
  // The old contents are longer than the new ones, so bytes left over from them would show after
  // "new".
  const std::string path = Write("log.txt", "old contents");
  std::unique_ptr<WritableFile> file;
  ASSERT_OK(env_->CreateWritable(path, &file));
  ASSERT_OK(file->Append("new"));
  ASSERT_OK(file->Close());
  // A closed file object stays valid to call but refuses with an error number, and the read below
  // shows that "late" did not reach the file.
  EXPECT_EQ(file->Append("late").number(), err::kBadFileNameOrNumber);
  EXPECT_EQ(Read(path), "new");
}

// A second name of a file is no log file of its own: emptying it would
// empty the file under its first name.
TEST_F(EnvTest, CreatingRefusesAFileWithAnotherName) {
  const std::string victim = dir_.Write("victim.txt", "precious");
  const std::string link = dir_.File("link.log");
  // Both names now lead to the same file, whose link count is 2. The Windows Env refuses any count
  // above 1.
  std::filesystem::create_hard_link(victim, link);
  std::unique_ptr<WritableFile> file;
  EXPECT_EQ(env_->CreateWritable(link, &file).number(), err::kPathFileAccess);
  EXPECT_EQ(file, nullptr);
  // Read under the first name, to show that the refusal came before the file was emptied and not
  // after.
  EXPECT_EQ(testing::TempDir::Read(victim), "precious");
  // With its other name gone it is a file of its own again.
  std::filesystem::remove(victim);
  // The link count is back to 1, so the same call now succeeds and empties the file.
  ASSERT_OK(env_->CreateWritable(link, &file));
  ASSERT_OK(file->Close());
  EXPECT_EQ(testing::TempDir::Read(link), "");
}

// The cap is inclusive: 100 bytes pass with a cap of 100 and overflow with 99. ErrorEnv counts the
// reads, which shows that a file whose told length is over the cap is refused without reading any
// of it.
TEST_P(EnvContractTest, ReadingWholeFilesStopsAtTheirCap) {
  const std::string small = Write("small", std::string(100, 's'));
  std::string huge;
  if (on_disk()) {
    // Sparse: gigabytes that cost no disk.
    huge = Write("huge", "");
    // 5 << 30 is 5,368,709,120 bytes, more than 32 bits can hold, hence the int64_t operand. With
    // the in-memory Env `huge` stays empty and its row is skipped below.
    std::filesystem::resize_file(huge, int64_t{5} << 30);
  }
  const struct {
    const char* what;
    std::string path;
    int64_t cap;
    int64_t fake_length;  // the opened file's length as told, 0: as it is
    int16_t error;
    // An upper bound. Two leaves room for the contents and a read that finds the end; the grown
    // file, told as 10 bytes but holding 100, must be caught by the first read against its cap of
    // 50.
    int most_reads;
  } cases[] = {
      {"within", small, 100, 0, err::kNone, 2},
      {"one byte over", small, 99, 0, err::kOverflow, 0},
      {"gigabytes", huge, 32767, 0, err::kOverflow, 0},
      {"grown since its length was told", small, 50, 10, err::kOverflow, 1},
  };
  for (const auto& c : cases) {
    if (c.path.empty()) continue;
    // A new wrapper for each row, so that the read count starts at zero and a faked length does
    // not carry over to the next row.
    testing::ErrorEnv env(*env_);
    env.fake_length = c.fake_length;
    std::string contents;
    EXPECT_EQ(ReadWholeFile(env, c.path, c.cap, &contents).number(), c.error)
        << c.what;
    EXPECT_LE(env.read_calls(), c.most_reads) << c.what;
    if (c.error == err::kNone) {
      EXPECT_EQ(contents, std::string(100, 's')) << c.what;
    }
  }
}

// Odd seconds would fail on a store that keeps even ones only. The year 2147 lies beyond 2038,
// where a signed 32-bit count of seconds since 1970 ends.
TEST_P(EnvContractTest, ModificationTimeRoundTripsInLocalTime) {
  const std::string path = Write("db.sig", "x");
  for (const LocalTime& t :
       {LocalTime{2002, 10, 28, 14, 35, 7}, LocalTime{2026, 1, 15, 0, 0, 59},
        LocalTime{2147, 12, 31, 23, 59, 59}}) {
    ASSERT_OK(env_->SetModifiedTime(path, t));
    LocalTime back;
    ASSERT_OK(env_->ModifiedTime(path, &back));
    EXPECT_EQ(FormatDateTime(back), FormatDateTime(t));
  }
}

TEST_P(EnvContractTest, RenameReplacesAndKeepsTheTime) {
  const std::string from = Write("quil.sig.new", "new");
  const std::string to = Write("quil.sig", "old");
  const LocalTime t{2026, 3, 4, 5, 6, 7};
  // Set on the source before the rename, so that the time read from the target afterwards can only
  // have come along with the file.
  ASSERT_OK(env_->SetModifiedTime(from, t));
  ASSERT_OK(env_->RenameReplacing(from, to));
  EXPECT_EQ(Read(to), "new");
  LocalTime back;
  ASSERT_OK(env_->ModifiedTime(to, &back));
  EXPECT_EQ(FormatDateTime(back), FormatDateTime(t));
  int64_t length = 0;
  EXPECT_EQ(env_->FileLength(from, &length).number(), err::kFileNotFound);
  // Failures leave the target alone.
  EXPECT_FALSE(env_->RenameReplacing(from, to).ok());
  // Here `to` is the source and a folder the target. The read that follows therefore also shows
  // that a refused rename keeps its source.
  EXPECT_FALSE(env_->RenameReplacing(to, dir_.path()).ok());
  EXPECT_EQ(Read(to), "new");

  ASSERT_OK(env_->RemoveFile(to));
  EXPECT_EQ(env_->FileLength(to, &length).number(), err::kFileNotFound);
  // Removing a file that is gone is an error, not a silent success.
  EXPECT_EQ(env_->RemoveFile(to).number(), err::kFileNotFound);
}

// `t` read as UTC, and back.
std::chrono::sys_seconds AsUtc(const LocalTime& t) {
  const std::chrono::year_month_day date{
      std::chrono::year{t.year},
      std::chrono::month{static_cast<unsigned>(t.month)},
      std::chrono::day{static_cast<unsigned>(t.day)}};
  // The date gives midnight UTC and the time of day is added to it; no zone enters the sum.
  return std::chrono::sys_days{date} + std::chrono::hours{t.hour} +
         std::chrono::minutes{t.minute} + std::chrono::seconds{t.second};
}

// The reverse of AsUtc, as text. Rounding down to whole days, also for instants before 1970, keeps
// the remainder a time of day from 0 to 24 hours. Month and day convert to unsigned only, hence
// the second cast to int.
std::string UtcText(std::chrono::sys_seconds utc) {
  const auto days = std::chrono::floor<std::chrono::days>(utc);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss time{utc - days};
  return FormatDateTime({static_cast<int>(date.year()),
                         static_cast<int>(static_cast<unsigned>(date.month())),
                         static_cast<int>(static_cast<unsigned>(date.day())),
                         static_cast<int>(time.hours().count()),
                         static_cast<int>(time.minutes().count()),
                         static_cast<int>(time.seconds().count())});
}

LocalTime Parsed(const char* text) {
  LocalTime t;
  EXPECT_TRUE(ParseDateTime(text, &t)) << text;
  return t;
}

// Local time goes by the zone's rules at the file's date, whatever the
// season today; the instant on disk is checked through std::filesystem,
// which works in UTC. The zone is the one TZ names (Wine follows it too);
// ctest runs this under the zones of the table.
TEST_F(EnvTest, LocalTimeGoesByTheRulesAtTheFilesDate) {
  struct Case {
    const char* zone;
    const char* written;
    // In Berlin, 02:30 on 2026-10-25 occurs at 00:30 and again at 01:30 UTC, and the test accepts
    // either.
    const char* utc;  // nullptr where either of two instants will do
    const char* read;
  };
  // For the skipped hour, the offset before the change applies. Berlin goes from 02:00 to 03:00 on
  // 2026-03-29: 02:30 less the winter offset of one hour is 01:30 UTC, and that instant read with
  // the summer offset of two hours is 03:30.
  const Case cases[] = {
      // Summer and winter.
      {"Europe/Berlin", "2026-07-01 12:00:00", "2026-07-01 10:00:00",
       "2026-07-01 12:00:00"},
      {"Europe/Berlin", "2026-01-15 08:30:45", "2026-01-15 07:30:45",
       "2026-01-15 08:30:45"},
      {"America/New_York", "2026-07-01 12:00:00", "2026-07-01 16:00:00",
       "2026-07-01 12:00:00"},
      {"America/New_York", "2026-01-15 08:30:45", "2026-01-15 13:30:45",
       "2026-01-15 08:30:45"},
      // An hour that the clocks skip reads back an hour later.
      {"Europe/Berlin", "2026-03-29 02:30:00", "2026-03-29 01:30:00",
       "2026-03-29 03:30:00"},
      {"America/New_York", "2026-03-08 02:30:00", "2026-03-08 07:30:00",
       "2026-03-08 03:30:00"},
      // An hour that occurs twice reads back as written.
      {"Europe/Berlin", "2026-10-25 02:30:00", nullptr, "2026-10-25 02:30:00"},
      {"America/New_York", "2026-11-01 01:30:00", nullptr,
       "2026-11-01 01:30:00"},
  };
  const std::string zone = env_->EnvironmentVariable("TZ").value_or("");
  const std::string path = dir_.Write("db.sig", "x");
  int ran = 0;
  for (const Case& c : cases) {
    if (zone != c.zone) continue;
    ++ran;
    SCOPED_TRACE(zone + " " + c.written);
    // First direction: the Env sets the time, then reads it back, and std::filesystem tells which
    // instant was really stored.
    ASSERT_OK(env_->SetModifiedTime(path, Parsed(c.written)));
    LocalTime back;
    ASSERT_OK(env_->ModifiedTime(path, &back));
    EXPECT_EQ(FormatDateTime(back), c.read);
    if (c.utc == nullptr) continue;
    // The file clock has its own epoch and may count finer than seconds, so the time is moved to
    // the system clock and cut to whole seconds before it is compared.
    EXPECT_EQ(UtcText(std::chrono::floor<std::chrono::seconds>(
                  std::chrono::file_clock::to_sys(
                      std::filesystem::last_write_time(path)))),
              c.utc);

    // Second direction: the instant is stored without the Env, so ModifiedTime is tested by
    // itself. Equal mistakes in setting and reading would cancel out in the round trip above.
    std::filesystem::last_write_time(
        path, std::chrono::file_clock::from_sys(AsUtc(Parsed(c.utc))));
    ASSERT_OK(env_->ModifiedTime(path, &back));
    EXPECT_EQ(FormatDateTime(back), c.read);
  }
  // Without this a run in another zone would pass while having checked nothing.
  if (ran == 0) GTEST_SKIP() << "TZ names no zone of the table";
}

TEST_F(EnvTest, KnowsItsProgramAndEnvironment) {
  EXPECT_FALSE(env_->ProgramFile().empty());
  int64_t length = 0;
  // The path must be one that the Env's own calls can open again, not just some text.
  EXPECT_OK(env_->FileLength(env_->ProgramFile(), &length));
  EXPECT_GT(length, 0);
  EXPECT_TRUE(env_->EnvironmentVariable("PATH").has_value());
  // An unset variable gives no value at all, which callers can tell from one that is set but
  // empty.
  EXPECT_FALSE(env_->EnvironmentVariable("QUIL_SURELY_UNSET_4711").has_value());
  const LocalTime now = env_->Now();
  EXPECT_GE(now.year, 2000);
}

TEST_P(EnvContractTest, IdentityTellsAReplacedFileApart) {
  const std::string path = Write("x.exe", "first");
  std::unique_ptr<ReadableFile> file;
  ASSERT_OK(env_->OpenReadable(path, &file));
  FileIdentity opened, named;
  ASSERT_OK(file->Identity(&opened));
  ASSERT_OK(env_->IdentityOf(path, &named));
  // The identity taken from the open file and the one taken by name must agree, or a comparison
  // between the two would report a change where there was none.
  EXPECT_EQ(opened, named);
  EXPECT_EQ(opened.size, 5);

  // Put another file of the same contents in its place while the first is
  // still open.
  const std::string other = Write("other", "first");
  // Contents and size are the same for both files, so neither can tell them apart; a differing
  // modification time can.
  ASSERT_OK(env_->SetModifiedTime(other, LocalTime{2020, 1, 2, 3, 4, 5}));
  // On Windows a removed file can keep its name until its last handle is closed. `opened` is a
  // value of its own and outlives the file object.
  file.reset();
  ASSERT_OK(env_->RemoveFile(path));
  ASSERT_OK(env_->RenameReplacing(other, path));
  FileIdentity now;
  ASSERT_OK(env_->IdentityOf(path, &now));
  EXPECT_NE(now, opened);
  EXPECT_EQ(env_->IdentityOf(dir_.File("nothing"), &now).number(),
            err::kFileNotFound);
}

TEST_P(EnvContractTest, AFolderDoesNotOpenAsAFile) {
  std::unique_ptr<ReadableFile> file;
  EXPECT_FALSE(env_->OpenReadable(dir_.path(), &file).ok());
  EXPECT_EQ(file, nullptr);
  std::unique_ptr<WritableFile> written;
  // Reading is held only to failing, writing to this very number. The Windows Env gets it by
  // looking at the folder attribute once access was denied.
  EXPECT_EQ(env_->CreateWritable(dir_.path(), &written).number(),
            err::kPathFileAccess);
}

// Every call that returns a Status, the Env's and its files', fails by
// its number among the calls of its kind: here the second and third.
TEST(ErrorEnvTest, FailsAnyCallByItsNumber) {
  testing::TempDir dir;
  std::unique_ptr<Env> native = NewNativeEnv();
  const std::string path = dir.File("a.txt");
  ASSERT_OK(WriteWholeFile(*native, path, "abc"));
  // Shared by `scratch` and the kCreateNewWritable row, so that no name comes twice.
  int fresh = 0;
  // A file of its own for each call that uses one up.
  const auto scratch = [&] {
    const std::string name = dir.File("s" + std::to_string(++fresh));
    // Written through the native Env and not the one under test, so that preparing a file adds
    // nothing to the counted calls.
    EXPECT_OK(WriteWholeFile(*native, name, "x"));
    return name;
  };
  // Opens a file through `env` and hands it to `use`. The open counts under its own kind, so it
  // does not shift the numbers of the read, seek, length or identity call being tested.
  const auto reading = [&](Env& env,
                           const std::function<Status(ReadableFile&)>& use) {
    std::unique_ptr<ReadableFile> file;
    const Status s = env.OpenReadable(path, &file);
    return s.ok() ? use(*file) : s;
  };
  // The same for writing. Each round empties and reuses w.txt, and the file object is gone before
  // the next round begins.
  const auto writing = [&](Env& env,
                           const std::function<Status(WritableFile&)>& use) {
    std::unique_ptr<WritableFile> file;
    const Status s = env.CreateWritable(dir.File("w.txt"), &file);
    return s.ok() ? use(*file) : s;
  };
  int64_t length = 0;
  LocalTime time;
  FileIdentity identity;
  char byte = 0;
  size_t got = 0;
  using Call = testing::EnvCall;
  // Each row makes exactly one call of its kind whenever `make` runs; a second one would shift
  // which round fails and break the count of 4.
  const struct {
    Call call;
    std::function<Status(Env&)> make;  // one call of the kind
  } cases[] = {
      {Call::kFileLength, [&](Env& e) { return e.FileLength(path, &length); }},
      {Call::kModifiedTime,
       [&](Env& e) { return e.ModifiedTime(path, &time); }},
      {Call::kSetModifiedTime,
       [&](Env& e) {
         return e.SetModifiedTime(path, {2020, 5, 6, 7, 8, 9});
       }},
      {Call::kIdentityOf,
       [&](Env& e) { return e.IdentityOf(path, &identity); }},
      {Call::kOpenReadable,
       [&](Env& e) {
         std::unique_ptr<ReadableFile> file;
         return e.OpenReadable(path, &file);
       }},
      {Call::kCreateWritable,
       [&](Env& e) {
         // Destroyed on return, which frees the file for the next round. The Windows Env shares a
         // file being written for reading only, so a second writer would be refused.
         std::unique_ptr<WritableFile> file;
         return e.CreateWritable(dir.File("w.txt"), &file);
       }},
      {Call::kCreateNewWritable,
       [&](Env& e) {
         std::unique_ptr<WritableFile> file;
         // Needs a name that does not exist yet; a repeated one would fail for a reason of its
         // own.
         return e.CreateNewWritable(dir.File("n" + std::to_string(++fresh)),
                                    &file);
       }},
      {Call::kLockFolderOf,
       [&](Env& e) {
         // Given back when the lambda returns, so no round meets the lock of the round before.
         std::unique_ptr<FolderLock> lock;
         return e.LockFolderOf(path, &lock);
       }},
      {Call::kRenameReplacing,
       [&](Env& e) { return e.RenameReplacing(scratch(), dir.File("r")); }},
      {Call::kRemoveFile, [&](Env& e) { return e.RemoveFile(scratch()); }},
      {Call::kRead,
       [&](Env& e) {
         return reading(
             e, [&](ReadableFile& f) { return f.Read(&byte, 1, &got); });
       }},
      {Call::kSeek,
       [&](Env& e) {
         return reading(e, [](ReadableFile& f) { return f.Seek(1); });
       }},
      {Call::kLength,
       [&](Env& e) {
         return reading(e, [&](ReadableFile& f) { return f.Length(&length); });
       }},
      {Call::kFileIdentity,
       [&](Env& e) {
         return reading(e,
                        [&](ReadableFile& f) { return f.Identity(&identity); });
       }},
      {Call::kAppend,
       [&](Env& e) {
         return writing(e, [](WritableFile& f) { return f.Append("xy"); });
       }},
      {Call::kFlush,
       [&](Env& e) {
         return writing(e, [](WritableFile& f) { return f.Flush(); });
       }},
      {Call::kSync,
       [&](Env& e) {
         return writing(e, [](WritableFile& f) { return f.Sync(); });
       }},
      {Call::kClose,
       [&](Env& e) {
         return writing(e, [](WritableFile& f) { return f.Close(); });
       }},
  };
  for (const auto& c : cases) {
    const int kind = static_cast<int>(c.call);
    // Counts and planned failures belong to one ErrorEnv, so each row starts afresh with its first
    // call.
    testing::ErrorEnv env(*native);
    // The range takes in both ends: calls 2 and 3 fail, while 1 and 4 pass through.
    env.Fail(c.call, err::kDiskFull, 2, 3);
    EXPECT_OK(c.make(env)) << "call kind " << kind;
    EXPECT_EQ(c.make(env), Status::Error(err::kDiskFull)) << kind;
    EXPECT_EQ(c.make(env), Status::Error(err::kDiskFull)) << kind;
    EXPECT_OK(c.make(env)) << "call kind " << kind;
    // Failed calls count too: two that passed and two that failed make 4.
    EXPECT_EQ(env.Calls(c.call), 4) << kind;
  }
}

// A failed call does not reach the Env below.
TEST(ErrorEnvTest, AFailedCallLeavesTheFilesAsTheyWere) {
  testing::TempDir dir;
  std::unique_ptr<Env> native = NewNativeEnv();
  const std::string path = dir.File("a.txt");
  ASSERT_OK(WriteWholeFile(*native, path, "abc"));
  testing::ErrorEnv env(*native);
  // With no range given, the first call of the kind fails already; each of the three kinds is
  // called once below.
  env.Fail(testing::EnvCall::kRemoveFile, err::kAccessDenied);
  env.Fail(testing::EnvCall::kRenameReplacing, err::kAccessDenied);
  env.Fail(testing::EnvCall::kAppend, err::kDiskFull);

  EXPECT_EQ(env.RemoveFile(path), Status::Error(err::kAccessDenied));
  EXPECT_EQ(env.RenameReplacing(path, dir.File("b.txt")),
            Status::Error(err::kAccessDenied));
  std::unique_ptr<WritableFile> file;
  ASSERT_OK(env.CreateWritable(dir.File("c.txt"), &file));
  EXPECT_EQ(file->Append("xyz"), Status::Error(err::kDiskFull));
  // A failed append does not use up the file, which can still be closed in the ordinary way.
  EXPECT_OK(file->Close());

  std::string contents;
  // Checked through the native Env, which shows the files as they really are, past any planned
  // failure.
  EXPECT_OK(ReadWholeFile(*native, path, &contents));
  EXPECT_EQ(contents, "abc");
  int64_t length = 0;
  EXPECT_EQ(native->FileLength(dir.File("b.txt"), &length).number(),
            err::kFileNotFound);
  EXPECT_OK(native->FileLength(dir.File("c.txt"), &length));
  // Creating the file was not set to fail, so it exists; a length of 0 shows that nothing of "xyz"
  // was written.
  EXPECT_EQ(length, 0);
}

// Failures print with their number and description.
TEST(ErrorEnvTest, StatusPrintsItsNumberAndDescription) {
  EXPECT_EQ(::testing::PrintToString(Status::Ok()), "OK");
  // The number is spelled out, which pins the value of the constant, while the description is
  // looked up and may be reworded freely.
  EXPECT_EQ(::testing::PrintToString(Status::Error(err::kFileNotFound)),
            "error 53 (" + DescribeError(err::kFileNotFound) + ")");
  // Called directly and not through a macro, so that the message of a failure can be examined
  // without failing this test. The first argument is the text that opens the message.
  const ::testing::AssertionResult failed =
      testing::IsOk("Open()", Status::Error(err::kDiskFull));
  EXPECT_FALSE(failed);
  EXPECT_EQ(std::string(failed.message()),
            "Open() failed: error 61 (" + DescribeError(err::kDiskFull) + ")");
}

}  // namespace
}  // namespace quil
