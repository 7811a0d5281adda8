/*
 * Runs the whole tool in process through RunSigtool, on real files in a temporary folder, and
 * judges it by exit status, by the two output streams and by what is left on disk. The fixture
 * puts an ErrorEnv between the tool and the native environment, so that a test can set variables,
 * make calls fail or count them; changes made behind the tool's back go to the native one. The
 * usual test makes a database from a small list, then shows it, checks it, damages it or moves its
 * time.
 */
#include "app/sigtool.h"

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/local_time.h"
#include "base/run_time_error.h"
#include "gtest/gtest.h"
#include "sigdb/signature_list.h"
#include "testing/error_env.h"
#include "testing/temp_dir.h"
#include "testing/test_files.h"

namespace quil {
namespace {

// env_ is built from *native_, so native_ must be declared before it and is destroyed after it.
// Faults and variables set on env_ stay until they are reset, and a Run in between sees them.
class SigtoolTest : public ::testing::Test {
 protected:
  // Empties both streams first, so that a test reads only the last run's text; what an earlier run
  // printed must be looked at before the next call.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunSigtool(env_, args, out_, err_);
  }

  std::string MakeList(const std::string& name, const std::string& contents) {
    return dir_.Write(name, contents);
  }

  std::unique_ptr<Env> native_ = NewNativeEnv();
  testing::ErrorEnv env_{*native_};
  testing::TempDir dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// The path that the other tests build on: a list goes in, the same records come out, and the
// file's modification time is the one given, not the time of writing.
TEST_F(SigtoolTest, MakeShowAndCheckRoundTrip) {
  const std::string list = MakeList(
      "list.tsv",
      "# test list\n2026-12-16\nEICAR-Test-File\t68\t128\t1\t68\t100272FE\n"
      "Second One\t10\t20\t0\t0\t10000194\n");
  const std::string sig = dir_.File("quil.sig");
  ASSERT_EQ(Run({"make", list, sig, "--time", "2026-12-16 14:35:07"}), 0)
      << err_.str();
  LocalTime t;
  ASSERT_TRUE(native_->ModifiedTime(sig, &t).ok());
  EXPECT_EQ(FormatDateTime(t), "2026-12-16 14:35:07");

  ASSERT_EQ(Run({"show", sig}), 0) << err_.str();
  // The "#" line is dropped, and the first line after it becomes the last update text.
  EXPECT_EQ(out_.str(),
            "last update: 2026-12-16\n"
            "EICAR-Test-File\t68\t128\t1\t68\t100272FE\n"
            "Second One\t10\t20\t0\t0\t10000194\n");

  EXPECT_EQ(Run({"check", sig}), 0);
  EXPECT_EQ(out_.str(), "intact\n");
  EXPECT_EQ(Run({"check", sig, dir_.File("quil.chk")}), 0);

  // One second later the database no longer matches its check file.
  ASSERT_TRUE(native_->SetModifiedTime(sig, {2026, 12, 16, 14, 35, 8}).ok());
  // One second is no whole quarter hour, so no shift of the local time explains it, and the check
  // fails instead of reading the database at another time.
  EXPECT_EQ(Run({"check", sig}), 1);
  EXPECT_EQ(out_.str(), "damaged or modified\n");
}

TEST_F(SigtoolTest, ChangedByteIsDamage) {
  const std::string list = MakeList("list.tsv", "h\nA\t1\t2\t0\t0\t10000194\n");
  const std::string sig = dir_.File("db.sig");
  const std::string chk = dir_.File("db.chk");
  ASSERT_EQ(
      Run({"make", list, sig, "--check", chk, "--time", "2026-01-02 03:04:05"}),
      0)
      << err_.str();
  std::string bytes = testing::TempDir::Read(sig);
  bytes[bytes.size() / 2] ^= 1;
  dir_.Write("db.sig", bytes);
  // Write gave the file a new modification time. The one it was made at is put back, so that the
  // changed byte alone is at fault.
  ASSERT_TRUE(native_->SetModifiedTime(sig, {2026, 1, 2, 3, 4, 5}).ok());
  EXPECT_EQ(Run({"check", sig, chk}), 1);

  // A check file without a second line is damage too; a missing one is an
  // error.
  EXPECT_EQ(Run({"check", sig, dir_.Write("one.chk", "x\r\n")}), 1);
  EXPECT_EQ(Run({"check", sig, dir_.File("none.chk")}), 2);

  // A check file longer than its format allows is refused by its length,
  // unread (4 GiB, sparse).
  const std::string huge = dir_.Write("huge.chk", "x\r\n");
  std::filesystem::resize_file(huge, int64_t{4} << 30);
  EXPECT_EQ(Run({"check", sig, huge}), 2);
  EXPECT_NE(err_.str().find("overflow"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"check", dir_.File("none.sig"), chk}), 2);
}

TEST_F(SigtoolTest, PasswordComesFromTheEnvironment) {
  const std::string list =
      MakeList("list.tsv", "secret header\nA\t1\t2\t0\t0\t10000194\n");
  const std::string sig = dir_.File("quil.sig");
  env_.variables["QUIL_DATABASE_PASSWORD"] = "another password";
  ASSERT_EQ(Run({"make", list, sig}), 0) << err_.str();
  ASSERT_EQ(Run({"show", sig}), 0);
  // The 13 characters of "last update: ", 13 of the header and the line end make 27.
  EXPECT_EQ(out_.str().substr(0, 27), "last update: secret header\n");
  // The built-in password deciphers nonsense.
  env_.variables.clear();
  // Only the header's absence is asked for, whatever status show ends with.
  Run({"show", sig});
  EXPECT_EQ(out_.str().find("secret header"), std::string::npos);
  // An empty variable counts as unset.
  env_.variables["QUIL_DATABASE_PASSWORD"] = "";
  ASSERT_EQ(Run({"make", list, sig}), 0) << err_.str();
  env_.variables.clear();
  ASSERT_EQ(Run({"show", sig}), 0);
  EXPECT_EQ(out_.str().substr(0, 27), "last update: secret header\n");
}

// The check file holds no password: an intact database made with another
// one deciphers to nonsense, which check and show refuse, saying why.
TEST_F(SigtoolTest, AnotherPasswordIsRefusedByCheckAndShow) {
  std::string contents = "2026-12-16\n";
  for (int i = 0; i < 290; ++i) {
    contents += "W32/Sample-" + std::to_string(i) + "\t1\t2\t0\t0\t10000194\n";
  }
  const std::string list = MakeList("list.tsv", contents);
  const std::string sig = dir_.File("quil.sig");
  env_.variables["QUIL_DATABASE_PASSWORD"] = "one";
  ASSERT_EQ(Run({"make", list, sig, "--time", "2026-12-16 14:35:07"}), 0)
      << err_.str();
  ASSERT_EQ(Run({"check", sig}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "intact\n");

  const std::string hint =
      "quil-sigtool: " + sig +
      ": the database does not decipher to signatures: the password may be "
      "wrong (QUIL_DATABASE_PASSWORD)\n";
  // An empty variable counts as unset, so the first round tries the built-in password and the
  // second a password that differs from the "one" used by make.
  for (const char* password : {"", "two"}) {
    SCOPED_TRACE(password);
    env_.variables["QUIL_DATABASE_PASSWORD"] = password;
    EXPECT_EQ(Run({"check", sig}), 2);
    // Check prints "intact" only once the database has deciphered, so out stays empty although the
    // check text matched.
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str().substr(0, hint.size()), hint) << err_.str();
    // Then what showed it, a record or the end of the text.
    EXPECT_EQ(err_.str().substr(hint.size(), sig.size() + 16),
              "quil-sigtool: " + sig + ": ")
        << err_.str();
    EXPECT_EQ(Run({"show", sig}), 2);
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find("the password may be wrong"), std::string::npos)
        << err_.str();
  }
}

// Each case must end in status 2 with its reason on err. The lists in the --time cases are not
// reached, since Make settles the time before it reads the list.
TEST_F(SigtoolTest, MakeRefusesBadInput) {
  std::string many = "h\n";
  for (int i = 0; i < 514; ++i) many += "S\t1\t2\t0\t0\t10000194\n";
  // 100 records of 40-character names and long checksums exceed 32,765.
  std::string long_text = "h\n";
  // A checksum of 37 blocks has 296 digits, so with its name a record takes at least 336 bytes and
  // a hundred take 33,600, while their number stays below the limit of 513.
  for (int i = 0; i < 100; ++i) {
    long_text += std::string(40, 'n') + "\t1\t2\t0\t0\t";
    for (int g = 0; g < 37; ++g) long_text += "10000194";
    long_text += "\n";
  }
  const struct {
    std::string list;
    std::vector<std::string> extra;
    std::string message;
  } cases[] = {
      {many, {}, "line 515: more than 513 records"},
      {long_text, {}, "the database text would be"},
      {"h\nA\t1\tx\t0\t0\tC\n", {}, "line 2: MaxSize is not a whole number"},
      {"h\n" + std::string(41, 'n') + "\t1\t2\t0\t0\tC\n",
       {},
       "line 2: the name is longer than 40 characters"},
      {"h\nA\t1\t2\t0\t0\tC\n",
       {"--time", "2026-02-30 00:00:00"},
       "is not a date and time"},
      {"h\nA\t1\t2\t0\t0\tC\n",
       {"--time", "2148-01-01 00:00:00"},
       "the year must be before 2148"},
      {"h\nA\t1\t2\t0\t0\tC\n", {"--bogus", "1"}, "unknown option '--bogus'"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string list =
        MakeList("l" + std::to_string(n++) + ".tsv", c.list);
    std::vector<std::string> args = {"make", list, dir_.File("out.sig")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(Run(args), 2) << c.message;
    EXPECT_NE(err_.str().find(c.message), std::string::npos)
        << "got: " << err_.str();
  }
  EXPECT_EQ(Run({"make", dir_.File("missing.tsv"), dir_.File("out.sig")}), 2);
  EXPECT_NE(err_.str().find("file not found"), std::string::npos);
}

// The files of the test folder, by name.
std::set<std::string> FilesIn(const std::string& folder) {
  // A set, because directory_iterator gives its entries in no specified order and the tests
  // compare whole folders.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The cases stop make at later and later steps: before a file is written, after the new database
// file, and at the first rename, when both new files exist. The old pair must survive byte for
// byte, and the temporary files must be gone.
TEST_F(SigtoolTest, FailedMakeLeavesTheOldDatabaseAndNoNewFiles) {
  const std::string list =
      MakeList("list.tsv", "old\nA\t1\t2\t0\t0\t10000194\n");
  const std::string sig = dir_.File("quil.sig");
  const std::string chk = dir_.File("quil.chk");
  ASSERT_EQ(Run({"make", list, sig, "--time", "2026-01-02 03:04:05"}), 0)
      << err_.str();
  const std::string old_sig = testing::TempDir::Read(sig);
  const std::string old_chk = testing::TempDir::Read(chk);
  const std::set<std::string> old_files = FilesIn(dir_.path());
  MakeList("list.tsv", "new\nB\t1\t2\t0\t0\t10000194\n");

  const struct {
    const char* what;
    const char* time;
    int16_t modified_time_error;
    int16_t rename_error;
    std::string message;
  } cases[] = {
      {"a year before 1900", "1899-06-01 12:00:00", 0, 0, "1900 or later"},
      {"a time the file does not take", "2026-03-04 05:06:07", err::kIoError, 0,
       "cannot be given to a file here"},
      {"the database cannot be replaced", "2026-03-04 05:06:07", 0,
       err::kAccessDenied, "quil.sig: cannot be replaced: permission denied"},
  };
  for (const auto& c : cases) {
    // This error hits Make where it reads the new file's time back, and is reported as a time that
    // the file cannot be given.
    env_.modified_time_error = c.modified_time_error;
    env_.rename_error = c.rename_error;
    EXPECT_EQ(Run({"make", list, sig, "--time", c.time}), 2) << c.what;
    EXPECT_NE(err_.str().find(c.message), std::string::npos)
        << c.what << ": " << err_.str();
    // Reset before the old pair is looked at: check reads the modification time through the same
    // env_ and would fail too.
    env_.modified_time_error = 0;
    env_.rename_error = 0;
    EXPECT_EQ(testing::TempDir::Read(sig), old_sig) << c.what;
    EXPECT_EQ(testing::TempDir::Read(chk), old_chk) << c.what;
    EXPECT_EQ(FilesIn(dir_.path()), old_files) << c.what;
    EXPECT_EQ(Run({"check", sig}), 0) << c.what;
    ASSERT_EQ(Run({"show", sig}), 0) << c.what;
    EXPECT_EQ(out_.str().substr(0, 17), "last update: old\n") << c.what;
  }

  // The one failure left after the database is in place: its check file
  // cannot be replaced. The user is told, and no new file stays behind.
  env_.rename_error = err::kAccessDenied;
  // Make renames the database first and its check file second, so counting two calls on from now
  // lets the first pass and fails the second.
  env_.rename_error_from = env_.rename_calls() + 2;
  EXPECT_EQ(Run({"make", list, sig}), 2);
  EXPECT_NE(
      err_.str().find("quil.chk: cannot be replaced: permission denied; " +
                      sig + " is new and no longer matches it"),
      std::string::npos)
      << err_.str();
  // The database has new contents under its old name, so the names are unchanged; a temporary file
  // left behind would add one.
  EXPECT_EQ(FilesIn(dir_.path()), old_files);
  EXPECT_EQ(testing::TempDir::Read(chk), old_chk);
}

// Each database gets its own check file by default: a second database
// made beside the shipped pair must leave quil.chk alone.
TEST_F(SigtoolTest, DefaultCheckFileIsNamedAfterTheDatabase) {
  const std::string list = MakeList("list.tsv", "h\nA\t1\t2\t0\t0\t10000194\n");
  ASSERT_EQ(Run({"make", list, dir_.File("quil.sig")}), 0) << err_.str();
  const std::string shipped_chk = testing::TempDir::Read(dir_.File("quil.chk"));
  // Another time gives another check text, so a write to quil.chk would show in the comparison
  // below.
  ASSERT_EQ(
      Run({"make", list, dir_.File("my.sig"), "--time", "2026-03-04 05:06:07"}),
      0)
      << err_.str();
  EXPECT_NE(out_.str().find("my.chk"), std::string::npos) << out_.str();
  EXPECT_EQ(testing::TempDir::Read(dir_.File("quil.chk")), shipped_chk);
  EXPECT_EQ(Run({"check", dir_.File("quil.sig")}), 0);
  EXPECT_EQ(Run({"check", dir_.File("my.sig")}), 0);
  EXPECT_EQ(Run({"check", dir_.File("my.sig"), dir_.File("my.chk")}), 0);
}

// Makes into one database at once: whichever ends last, the database and
// its check file are one pair, and no new file is left behind.
TEST_F(SigtoolTest, MakesAtOnceLeaveAPair) {
  // The lists differ in header and record, and the times below differ too, so a database from one
  // make beside the check file of the other would fail its check.
  const std::string list_a = MakeList("a.tsv", "a\nA\t1\t2\t0\t0\t10000194\n");
  const std::string list_b = MakeList("b.tsv", "b\nB\t3\t4\t0\t0\t10000194\n");
  const std::string sig = dir_.File("quil.sig");
  for (int round = 0; round < 20; ++round) {
    int results[2] = {-1, -1};
    std::string errors[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
      // The index is captured by value, as the loop counter moves on while the thread runs. Each
      // thread writes only its own element of the arrays, so they need no lock.
      threads[i] = std::thread([&, i] {
        std::ostringstream out, err;
        // Times one second apart give each make its own pair.
        const std::string time =
            "2026-03-04 05:06:0" + std::to_string(i == 0 ? 1 : 2);
        // Run is not used here, because both threads would write to the fixture's streams. Inside
        // Make, the lock on the output's folder is what makes one of the two wait.
        results[i] = RunSigtool(
            *native_, {"make", i == 0 ? list_a : list_b, sig, "--time", time},
            out, err);
        errors[i] = err.str();
      });
    }
    // Joined before the first ASSERT, which returns from the test when it fails: destroying a
    // thread that is still joinable ends the program.
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(results[0], 0) << errors[0];
    ASSERT_EQ(results[1], 0) << errors[1];
    ASSERT_EQ(Run({"check", sig}), 0) << "round " << round;
    ASSERT_EQ(
        FilesIn(dir_.path()),
        (std::set<std::string>{"a.tsv", "b.tsv", "quil.chk", "quil.sig"}));
  }
}

#ifndef _WIN32
// A name the new file would take, planted beforehand as a link, is passed
// over: the make never writes through it.
TEST_F(SigtoolTest, MakeNeverWritesThroughAPlantedNewName) {
  const std::string list = MakeList("list.tsv", "h\nA\t1\t2\t0\t0\t10000194\n");
  const std::string victim = dir_.Write("victim.txt", "keep me");
  // WriteNewFile tries quil.sig.new first. The link makes that name count as taken, so the
  // database is written as quil.sig.new1 and renamed from there.
  std::filesystem::create_symlink(victim, dir_.File("quil.sig.new"));
  // This link has no target, so a plain creating open would follow it and make the file "nowhere".
  std::filesystem::create_symlink(dir_.File("nowhere"),
                                  dir_.File("quil.chk.new"));
  ASSERT_EQ(Run({"make", list, dir_.File("quil.sig")}), 0) << err_.str();
  EXPECT_EQ(testing::TempDir::Read(victim), "keep me");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("nowhere")));
  EXPECT_EQ(Run({"check", dir_.File("quil.sig")}), 0);
  // TemporaryFiles holds only names that WriteNewFile created itself, so the clean-up leaves the
  // planted link where it was.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("quil.sig.new")));
}
#endif

// An escape sequence in an option or a database's text must not reach the
// terminal as it stands.
TEST_F(SigtoolTest, OptionsAndDatabaseTextsAreWrittenEscaped) {
  // The literal is split after \x9B because a hex escape takes in all the hex digits that follow,
  // and would swallow the 1 of "1m".
  const std::string list = MakeList("list.tsv",
                                    "v1 \x1B[2J\x9B"
                                    "1m\nA\t1\t2\t0\t0\t10000194\n");
  const std::string sig = dir_.File("quil.sig");
  ASSERT_EQ(Run({"make", list, sig}), 0) << err_.str();
  EXPECT_EQ(out_.str().find('\x1B'), std::string::npos) << out_.str();
  ASSERT_EQ(Run({"show", sig}), 0);
  EXPECT_EQ(out_.str().find('\x1B'), std::string::npos) << out_.str();
#ifdef _WIN32
  // A letter of the ANSI code page there.
  const std::string shown =
      "last update: v1 \\x1B[2J\x9B"
      "1m\n";
#else
  const std::string shown = "last update: v1 \\x1B[2J\\x9B1m\n";
#endif
  EXPECT_NE(out_.str().find(shown), std::string::npos) << out_.str();
  // An unknown option is quoted back in the error message, so the arguments need escaping as much
  // as the database's text does.
  EXPECT_EQ(Run({"show", "--bad\x1B]0;x\x07", sig}), 2);
  EXPECT_EQ(err_.str().find('\x1B'), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("--bad\\x1B]0;x\\x07"), std::string::npos)
      << err_.str();
  EXPECT_EQ(Run({"show", dir_.File("no\x1B[2J.sig")}), 2);
  EXPECT_EQ(err_.str().find('\x1B'), std::string::npos) << err_.str();
}

// SameFile must see through other spellings and hard links, since writing an output over the list
// would destroy the user's input. The refusal must come before a file is written, which the last
// three assertions look at.
TEST_F(SigtoolTest, MakeRefusesOutputsThatAreInputs) {
  const std::string list_text = "h\nA\t1\t2\t0\t0\t10000194\n";
  const std::string list = MakeList("list.tsv", list_text);
  const std::string sig = dir_.File("quil.sig");
  ASSERT_EQ(Run({"make", list, sig}), 0) << err_.str();
  const std::string old_sig = testing::TempDir::Read(sig);
  std::filesystem::create_directory(dir_.File("sub"));
  // A hard link has a name of its own but the same volume and index as list.tsv, and these are
  // what SameFile compares for files that exist.
  std::filesystem::create_hard_link(list, dir_.File("linked.tsv"));
  // Goes into sub and back out, so the spelling differs while the folder is the same.
  const std::string other = dir_.path() + "/sub/../";

  const struct {
    std::string out;
    std::string check;  // empty: the default beside the database
    const char* message;
  } cases[] = {
      {list, "", "is the signature list"},
      {other + "list.tsv", "", "is the signature list"},
      {dir_.File("linked.tsv"), "", "is the signature list"},
      {dir_.File("new.sig"), list, "is the signature list"},
      {dir_.File("new.sig"), dir_.File("linked.tsv"), "is the signature list"},
      {sig, sig, "is the database"},
      {sig, other + "quil.sig", "is the database"},
      // Neither exists yet: the same folder and name.
      {dir_.File("new.sig"), other + "new.sig", "is the database"},
      // Not a file at all: it could not be replaced.
      {dir_.File("new.sig"), dir_.File("sub"), "is no file that can be"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"make", list, c.out};
    if (!c.check.empty()) args.insert(args.end(), {"--check", c.check});
    EXPECT_EQ(Run(args), 2) << c.out << " " << c.check;
    EXPECT_NE(err_.str().find(c.message), std::string::npos)
        << c.out << " " << c.check << ": " << err_.str();
    EXPECT_EQ(testing::TempDir::Read(list), list_text);
    EXPECT_EQ(testing::TempDir::Read(sig), old_sig);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("new.sig")));
  }
}

TEST_F(SigtoolTest, ListIsRefusedByItsLengthBeforeItIsRead) {
  // The list ends in a comment line that is padded with "c", so it stays valid at exactly
  // 1,048,576 bytes, the longest that is accepted.
  std::string at_cap = "h\nA\t1\t2\t0\t0\t10000194\n#";
  at_cap.resize(static_cast<size_t>(kMaxSignatureListLength), 'c');
  const std::string list = MakeList("list.tsv", at_cap);
  EXPECT_EQ(Run({"make", list, dir_.File("quil.sig")}), 0) << err_.str();
  MakeList("list.tsv", at_cap + "c");
  EXPECT_EQ(Run({"make", list, dir_.File("quil.sig")}), 2);
  EXPECT_NE(err_.str().find("longer than 1048576 bytes"), std::string::npos)
      << err_.str();

  // A file that says it is longer is not read at all.
  MakeList("list.tsv", "h\n");
  // The file has 2 bytes, but env_ reports one more than the limit. ReadList must go by that
  // length and stop before its first Read, so the count of reads may not move.
  env_.fake_length = kMaxSignatureListLength + 1;
  const int reads = env_.read_calls();
  EXPECT_EQ(Run({"make", list, dir_.File("quil.sig")}), 2);
  EXPECT_EQ(env_.read_calls(), reads);
  EXPECT_NE(err_.str().find("longer than 1048576 bytes"), std::string::npos);

  // The cap is stated where users look.
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.str().find("1048576 bytes"), std::string::npos);
}

TEST_F(SigtoolTest, FingerprintAndSignatureLines) {
  // The bytes are 65 to 70, and the weights count from 1 at the start of the chosen range. The
  // whole file gives 66 + 134 + 204 + 276 + 350 + 426 = 1456, hex 5B0. Bytes 2 to 4 give 67 + 136
  // + 207 = 410, hex 19A.
  const std::string sample = dir_.Write("sample.bin", "ABCDEF");
  EXPECT_EQ(Run({"fingerprint", sample}), 0);
  EXPECT_EQ(out_.str(), "100005B0\n");  // sum of (byte + 1) * weight: 1456
  // A value may follow its option as the next word or after "=", and the run after this one puts
  // the options behind the path.
  EXPECT_EQ(Run({"fingerprint", "--start", "2", "--end=4", sample}), 0);
  EXPECT_EQ(out_.str(), "1000019A\n");
  EXPECT_EQ(Run({"fingerprint", sample, "--start", "2", "--end", "4"}), 0);
  EXPECT_EQ(out_.str(), "1000019A\n");

  EXPECT_EQ(
      Run({"signature", "Test-Name", sample, "--start", "2", "--end", "4"}), 0);
  EXPECT_EQ(out_.str(), "Test-Name\t6\t6\t2\t4\t1000019A\n");
  EXPECT_EQ(Run({"signature", "T", sample, "--min", "1", "--max", "99"}), 0);
  // Without --start and --end the positions are 0 and 0, which take in the whole sample, so the
  // fingerprint is that of the first run.
  EXPECT_EQ(out_.str(), "T\t1\t99\t0\t0\t100005B0\n");

  const std::string missing = dir_.File("missing.bin");
  EXPECT_EQ(Run({"fingerprint", missing}), 2);
  // Fingerprint prints its line even on failure: "[error]" goes to out while the reason goes to
  // err.
  EXPECT_EQ(out_.str(), "[error]\n");
  EXPECT_EQ(err_.str(), "quil-sigtool: " + missing + ": file not found\n");

  EXPECT_EQ(Run({"fingerprint", "--start", "x", sample}), 2);
  EXPECT_EQ(Run({"fingerprint"}), 2);
  EXPECT_EQ(Run({"signature", std::string(41, 'n'), sample}), 2);
  EXPECT_EQ(Run({"signature", " padded", sample}), 2);
  // A sample that does not reach --start would match no file.
  EXPECT_EQ(Run({"signature", "T", sample, "--start", "8"}), 2);
  EXPECT_EQ(err_.str(), "quil-sigtool: " + sample +
                            ": 6 bytes, shorter than its --start 8\n");
  // Position 6 is the last of the 6 bytes, so the sample still reaches it.
  EXPECT_EQ(Run({"signature", "T", sample, "--start", "6"}), 0);
  // Numbers that make would refuse, with make's reason.
  const struct {
    std::vector<std::string> options;
    const char* reason;
  } refused[] = {
      {{"--start", "-5", "--end", "-7"}, "StartPos is negative"},
      {{"--end", "-7"}, "EndPos is negative"},
      {{"--min", "-1"}, "MinSize is negative"},
      {{"--min", "9", "--max", "8"}, "MinSize is larger than MaxSize"},
  };
  // LineProblem runs before the sample is fingerprinted, so out stays empty. With both positions
  // negative, StartPos is the one named.
  for (const auto& c : refused) {
    std::vector<std::string> args = {"signature", "T", sample};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Run(args), 2) << c.reason;
    EXPECT_EQ(out_.str(), "") << c.reason;
    EXPECT_NE(err_.str().find(c.reason), std::string::npos) << err_.str();
  }
  // Names that make would refuse in the line printed.
  for (const char* name : {"a\tb", "a\nb", "\x1B[2J", "a\x7F"}) {
    EXPECT_EQ(Run({"signature", name, sample}), 2) << name;
    EXPECT_EQ(out_.str(), "") << name;
  }
}

// Show loads the whole database before it prints, so a file that cannot be read as one gives an
// error that begins with "cannot load", not half a listing.
TEST_F(SigtoolTest, ShowRefusesDatabasesThatDoNotLoad) {
  const struct {
    const char* name;
    std::string contents;
  } cases[] = {{"empty.sig", ""},
               {"short.sig",
                "\x10\x00"
                "abc"},
               {"big.sig", std::string(40000, 'x')}};
  for (const auto& c : cases) {
    EXPECT_EQ(Run({"show", dir_.Write(c.name, c.contents)}), 2) << c.name;
    EXPECT_NE(err_.str().find("cannot load"), std::string::npos) << c.name;
  }
  EXPECT_EQ(Run({"show", dir_.File("missing.sig")}), 2);
  EXPECT_NE(err_.str().find("file not found"), std::string::npos);
}

// The modification time of `path` as its check text reads it.
std::string ModifiedText(Env& env, const std::string& path) {
  LocalTime t;
  // EXPECT and not ASSERT, which gtest allows only in functions that return void.
  EXPECT_TRUE(env.ModifiedTime(path, &t).ok()) << path;
  return FormatDateTime(t);
}

// Times 4 h 30 min apart can share a check text (08:15 and 03:45 on one
// day): the databases that are to be found back are made at times without
// such a twin; TwinsAreNotGuessedBetween shows one with.
TEST_F(SigtoolTest, RepairTimeFindsAShiftedTimeBack) {
  const std::string list =
      MakeList("list.tsv", "v1\nOne\t3\t3\t0\t0\t10000194\n");
  const std::string sig = dir_.File("quil.sig");
  // The shift is the present time minus the one made at: 14:25:45 minus 08:40:45 is +5 h 45 min.
  // The last three cases cross the end of a year or a leap day, and the final two stand at the
  // limit of 26 hours: from 14:12 on 28 February to 16:12 on the 29th is 24 + 2 hours.
  const struct {
    const char* made;
    const char* shifted;
    const char* moved;
  } cases[] = {
      {"2026-01-15 08:40:45", "2026-01-15 09:40:45", "moved by +1 h 00 min"},
      {"2026-01-15 08:40:45", "2026-01-15 07:40:45", "moved by -1 h 00 min"},
      {"2026-01-15 08:40:45", "2026-01-15 14:25:45", "moved by +5 h 45 min"},
      {"2026-12-31 21:35:07", "2027-01-01 10:35:07", "moved by +13 h 00 min"},
      {"2024-02-28 14:12:00", "2024-02-29 16:12:00", "moved by +26 h 00 min"},
      {"2024-03-01 01:10:00", "2024-02-28 23:10:00", "moved by -26 h 00 min"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Run({"make", list, sig, "--time", c.made}), 0) << err_.str();
    const std::string bytes = testing::TempDir::Read(sig);
    const std::set<std::string> files = FilesIn(dir_.path());
    LocalTime shifted;
    ASSERT_TRUE(ParseDateTime(c.shifted, &shifted));
    ASSERT_TRUE(native_->SetModifiedTime(sig, shifted).ok());
    // The plain check reads it at the one time the shift explains, and
    // says so; only --repair-time changes the file.
    ASSERT_EQ(Run({"check", sig}), 0) << c.shifted;
    // Cutting the 9 characters of "moved by " leaves "+1 h 00 min", the form used in the note.
    EXPECT_EQ(out_.str(), "signature file time read as " + std::string(c.made) +
                              " (" + std::string(c.moved).substr(9) +
                              " from its local time; a time zone change)\n"
                              "intact\n");
    EXPECT_EQ(ModifiedText(*native_, sig), c.shifted);

    EXPECT_EQ(Run({"check", "--repair-time", sig}), 0)
        << c.shifted << ": " << out_.str() << err_.str();
    EXPECT_NE(out_.str().find(c.moved), std::string::npos) << out_.str();
    EXPECT_EQ(ModifiedText(*native_, sig), c.made);
    EXPECT_EQ(testing::TempDir::Read(sig), bytes);
    EXPECT_EQ(FilesIn(dir_.path()), files);
    EXPECT_EQ(Run({"check", sig}), 0) << c.shifted;
    // The cipher is keyed by the hour of the file's time, so this also reads the records back at
    // the restored hour.
    ASSERT_EQ(Run({"show", sig}), 0);
    EXPECT_EQ(out_.str(), "last update: v1\nOne\t3\t3\t0\t0\t10000194\n");
  }

  // An intact database is left as it is.
  EXPECT_EQ(Run({"check", "--repair-time", sig, dir_.File("quil.chk")}), 0);
  EXPECT_EQ(out_.str(), "intact\n");
  EXPECT_EQ(ModifiedText(*native_, sig), "2024-03-01 01:10:00");
}

// RepairTime keeps a new time only when exactly one matching shift can be set. Here none or two
// match, so the bytes, the time and the folder must come out as they were.
TEST_F(SigtoolTest, RepairTimeChangesNothingItCannotTellApart) {
  const std::string list =
      MakeList("list.tsv", "v1\nOne\t3\t3\t0\t0\t10000194\n");
  const std::string sig = dir_.File("db.sig");
  const std::string chk = dir_.File("db.chk");
  // Shifts are looked for in whole quarter hours up to 26 hours: 7 seconds is no quarter hour, and
  // 26 h 15 min is the first step beyond. From 09:15, taking off 1 h gives 08:15 and taking off 5
  // h 30 min gives 03:45, and both match.
  const struct {
    const char* what;
    const char* made;
    const char* shifted;
    bool change_a_byte;
    const char* message;
  } cases[] = {
      {"a changed byte", "2026-01-15 08:40:45", "2026-01-15 09:40:45", true,
       "not repaired: no time"},
      {"moved by 7 seconds", "2026-01-15 08:40:45", "2026-01-15 08:40:52",
       false, "not repaired: no time"},
      {"moved by 26 h 15 min", "2026-01-15 08:40:45", "2026-01-16 10:55:45",
       false, "not repaired: no time"},
      // 08:15 has the twin 03:45; the database passes at either.
      {"two times that match", "2026-01-15 08:15:00", "2026-01-15 09:15:00",
       false,
       "2 times match the check file (2026-01-15 08:15:00, 2026-01-15 "
       "03:45:00)"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Run({"make", list, sig, "--check", chk, "--time", c.made}), 0)
        << err_.str();
    if (c.change_a_byte) {
      std::string bytes = testing::TempDir::Read(sig);
      bytes[bytes.size() - 1] ^= 1;
      dir_.Write("db.sig", bytes);
    }
    const std::string bytes = testing::TempDir::Read(sig);
    const std::set<std::string> files = FilesIn(dir_.path());
    LocalTime shifted;
    ASSERT_TRUE(ParseDateTime(c.shifted, &shifted));
    ASSERT_TRUE(native_->SetModifiedTime(sig, shifted).ok());

    EXPECT_EQ(Run({"check", "--repair-time", sig, chk}), 1) << c.what;
    EXPECT_NE(out_.str().find(c.message), std::string::npos)
        << c.what << ": " << out_.str();
    EXPECT_NE(out_.str().find("nothing was changed"), std::string::npos);
    // With two matches the file was really set to one time after the other, so this also shows
    // that the present time was given back.
    EXPECT_EQ(ModifiedText(*native_, sig), c.shifted) << c.what;
    EXPECT_EQ(testing::TempDir::Read(sig), bytes) << c.what;
    EXPECT_EQ(FilesIn(dir_.path()), files) << c.what;
    // Check accepts a shifted reading only when there is exactly one, so it refuses the case of
    // the twins as well.
    EXPECT_EQ(Run({"check", sig, chk}), 1) << c.what;
  }

  // Either twin passes the check.
  ASSERT_TRUE(native_->SetModifiedTime(sig, {2026, 1, 15, 3, 45, 0}).ok());
  // At 03:45 the check text matches as it stands, so no shift is looked for.
  EXPECT_EQ(Run({"check", sig, chk}), 0);

  // Input that cannot be read is an error, as for a plain check.
  ASSERT_TRUE(native_->SetModifiedTime(sig, {2026, 1, 15, 10, 15, 0}).ok());
  EXPECT_EQ(Run({"check", "--repair-time", sig, dir_.File("none.chk")}), 2);
  EXPECT_NE(err_.str().find("none.chk: file not found"), std::string::npos)
      << err_.str();
  // No lone.chk beside it.
  EXPECT_EQ(Run({"check", "--repair-time",
                 dir_.Write("lone.sig", testing::TempDir::Read(sig))}),
            2);
  EXPECT_EQ(Run({"check", "--repair-time", dir_.File("none.sig"), chk}), 2);
  env_.modified_time_error = err::kIoError;
  EXPECT_EQ(Run({"check", "--repair-time", sig, chk}), 2);
  env_.modified_time_error = 0;
  // The check file can be read but has no second line, which counts as damage, so the status is 1
  // and not 2.
  EXPECT_EQ(
      Run({"check", "--repair-time", sig, dir_.Write("one.chk", "x\r\n")}), 1);
  EXPECT_EQ(Run({"check", "--repair-time=yes", sig, chk}), 2);
  EXPECT_NE(err_.str().find("takes no value"), std::string::npos);
  // The runs since 10:15 was set all ended before a time was tried on the file, so it must still
  // read 10:15.
  EXPECT_EQ(ModifiedText(*native_, sig), "2026-01-15 10:15:00");
}

// What a signature author reads to tune a tolerance: every admitting
// signature's comparison and the scanner's verdict.
TEST_F(SigtoolTest, ExplainTellsEachSignatureAndTheVerdict) {
  // 10000194 is the fingerprint of "ABC": 66 + 134 + 204 = 404, hex 194. Far starts at 100 bytes,
  // too much for a 3-byte file even when widened, so it gets no line of its own and only counts
  // among the 2.
  const std::string list = MakeList(
      "list.tsv",
      "v1\nFar\t100\t200\t0\t0\t10000194\nExact\t1\t10\t0\t0\t10000194\n");
  const std::string sig = dir_.File("db.sig");
  ASSERT_EQ(Run({"make", list, sig}), 0) << err_.str();
  const std::string abc = dir_.Write("abc", "ABC");
  const std::string abd = dir_.Write("abd", "ABD");  // one digit off
  // "ABD" gives 66 + 134 + 207 = 407, hex 197. One digit of 8 differs, 12.5% shown as 12%, and 3
  // in 404 is 0.74%. A tolerance of 20 covers that, and it also widens the upper size from 10 to
  // 12 bytes.
  const struct {
    std::string file;
    const char* tolerance;
    int status;
    const char* out;
  } cases[] = {
      {abc, "0", 1,
       "Exact\tsize window 1 to 10 bytes\tmatch: exact (1 block(s))\n"
       "1 of 2 signature(s) admit a file of 3 bytes\n"
       "verdict: identified as Exact\n"},
      {abd, "0", 0,
       "Exact\tsize window 1 to 10 bytes\tno match: 1 block(s), 1 of 8 "
       "digits differ (12%, tolerance 0%), first differing block 1, largest "
       "deviation of one block 0.74% (block 1)\n"
       "1 of 2 signature(s) admit a file of 3 bytes\n"
       "verdict: not identified\n"},
      {abd, "20", 1,
       "Exact\tsize window 1 to 12 bytes\tmatch: 1 block(s), 1 of 8 digits "
       "differ (12%, tolerance 20%), first differing block 1, largest "
       "deviation of one block 0.74% (block 1)\n"
       "1 of 2 signature(s) admit a file of 3 bytes\n"
       "verdict: identified as Exact (within tolerance)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run({"explain", sig, c.file, "--tolerance", c.tolerance}),
              c.status)
        << c.file << " " << err_.str();
    EXPECT_EQ(out_.str(), c.out) << c.file << " " << c.tolerance;
  }
  // Read as the scanner reads it: a database that fails its check is
  // refused.
  ASSERT_TRUE(native_->SetModifiedTime(sig, {2026, 1, 15, 8, 40, 52}).ok());
  // Explain answers 2 where check would answer 1: a damaged database keeps it from judging the
  // file, and its own 1 means identified.
  EXPECT_EQ(Run({"explain", sig, abc}), 2);
  EXPECT_NE(err_.str().find("damaged or modified"), std::string::npos)
      << err_.str();
  // The tolerance is judged before the database is opened, so 21 is refused whatever state db.sig
  // is in.
  EXPECT_EQ(Run({"explain", sig, abc, "--tolerance", "21"}), 2);
}

// Asking for help is status 0 even for a command whose paths are left out, while no command at all
// or an unknown one is an error.
TEST_F(SigtoolTest, HelpAndUsage) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.str().find("Usage: quil-sigtool COMMAND"), std::string::npos);
  for (const char* command :
       {"fingerprint", "signature", "make", "show", "check", "explain"}) {
    EXPECT_EQ(Run({command, "--help"}), 0) << command;
    EXPECT_NE(out_.str().find(std::string("Usage: quil-sigtool ") + command),
              std::string::npos)
        << command;
  }
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.str().find("check [--repair-time] DB.sig"), std::string::npos);
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(Run({"frobnicate"}), 2);
  EXPECT_NE(err_.str().find("unknown command 'frobnicate'"), std::string::npos);
}

}  // namespace
}  // namespace quil
