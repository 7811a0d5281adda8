// The start-up sequence: the database must pass its check and load, or the
// program ends after one warning box and shows no window.

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "base/local_time.h"
#include "base/run_time_error.h"
#include "gtest/gtest.h"
#include "sigdb/integrity.h"
#include "testing/fake_system.h"
#include "testing/scripted_toolkit.h"
#include "testing/temp_dir.h"
#include "testing/test_database.h"
#include "ui/forms.h"
#include "ui/scanner.h"

namespace quil::ui {
namespace {

using std::string_literals::operator""s;

// Compared as a whole, so a change of wording or of the \r between its two lines fails each test
// that expects a refusal.
constexpr char kWarning[] =
    "WARNING! The signature file was damaged or modified!\r"
    "Quil Scanner will refuse to work. Restore the file from a backup!";

class StartupTest : public ::testing::Test {
 public:  // the damage table below reaches into the fixture
  void SetUp() override {
    // Points at a folder that exists, so Load has no need to ask for one;
    // SystemFolderIsAskedForUntilItExists clears it to force the question.
    sys_.registry.system_directory = dir_.path();
    // The damage table rewrites these files by their bare names through dir_, so the names there
    // and here must agree.
    paths_ = {dir_.File("quil.sig"), dir_.File("quil.chk")};
  }

  // Starts the scanner; true when its window may be shown.
  bool Start() {
    // On a second call the new scanner is built before the assignment destroys the old one, so for
    // a moment both use toolkit_.
    scanner_ = std::make_unique<Scanner>(toolkit_, sys_, paths_);
    return scanner_->Load();
  }

  // Starts the scanner itself and expects exactly one message, so a caller that has already
  // started one must clear toolkit_.messages first.
  void ExpectRefused(const std::string& why) {
    EXPECT_FALSE(Start()) << why;
    // Stops here on a wrong count because messages[0] is read next; this leaves only the helper,
    // and the calling test goes on.
    ASSERT_EQ(toolkit_.messages.size(), 1u) << why;
    EXPECT_EQ(toolkit_.messages[0].text, kWarning);
    EXPECT_EQ(toolkit_.messages[0].icon, MessageIcon::kCritical);
    EXPECT_EQ(toolkit_.messages[0].title, "Quil Scanner");
    // No window is left to show.
    EXPECT_EQ(toolkit_.Find("Scanner"), nullptr) << why;
    EXPECT_EQ(toolkit_.Find("PromptUser"), nullptr) << why;
  }

  void WriteGood(const std::string& list = "2026-12-16\n"s +
                                           testing::kTestFileSignature) {
    testing::WriteDatabase(sys_.files, paths_.database, paths_.check_file,
                           list);
  }

  // Declaration order matters: native_ must exist before sys_ takes its pointer, and scanner_
  // comes last so that it is destroyed before the toolkit and system it was given.
  NativeSystem native_;
  testing::FakeSystem sys_{native_.get()};
  testing::ScriptedToolkit toolkit_;
  testing::TempDir dir_;
  StartupPaths paths_;
  std::unique_ptr<Scanner> scanner_;
};

TEST_F(StartupTest, LoadsAndShowsTheCount) {
  WriteGood();
  ASSERT_TRUE(Start());
  EXPECT_TRUE(toolkit_.messages.empty());
  EXPECT_EQ(scanner_->Status(), " 1 signatures loaded");
  EXPECT_EQ(scanner_->db.LastUpdate, "2026-12-16");
  EXPECT_EQ(scanner_->PristineSignatures[0], scanner_->db.Signatures[0]);
  EXPECT_EQ(scanner_->ActionIndex, 2);
  EXPECT_FALSE(scanner_->IsScanning());
  EXPECT_EQ(scanner_->SystemDir, dir_.path());
  // Both dialogs exist, hidden; the options dialog ran its load step.
  ASSERT_NE(toolkit_.Find("AdvancedOpt"), nullptr);
  EXPECT_FALSE(toolkit_.Find("AdvancedOpt")->Visible());
  EXPECT_EQ(toolkit_.Find("AdvancedOpt")->Text("Label1", -1),
            "Signature tolerance 0%");
  ASSERT_NE(toolkit_.Find("PromptUser"), nullptr);
  // Centred on the screen.
  const TwipsRect r = scanner_->window().Geometry();
  EXPECT_NEAR(r.left + r.width / 2, toolkit_.screen_width / 2, 1);
  EXPECT_NEAR(r.top + r.height / 2, toolkit_.screen_height / 2, 1);
}

TEST_F(StartupTest, EmptyAndFullDatabasesLoad) {
  // The first line of the list is the header and not a record, so the count is 0.
  WriteGood("header only\n");
  ASSERT_TRUE(Start());
  EXPECT_EQ(scanner_->Status(), " 0 signatures loaded");

  std::string list = "full\n";
  // i runs from 0 to 512, giving 513 records, which still load; the damage table shows that 514
  // are refused.
  for (int i = 0; i < 513; ++i) {
    list += "S" + std::to_string(i) + "\t1\t2\t0\t0\t10000194\n";
  }
  WriteGood(list);
  // A separate toolkit keeps the windows of this scanner apart from those of scanner_, which is
  // still alive.
  testing::ScriptedToolkit second;
  Scanner full(second, sys_, paths_);
  ASSERT_TRUE(full.Load());
  EXPECT_EQ(full.Status(), " 513 signatures loaded");
}

TEST_F(StartupTest, EveryDatabaseFailureEndsWithTheWarning) {
  const struct {
    const char* why;
    std::function<void(StartupTest&)> damage;
  } cases[] = {
      {"missing check file",
       [](StartupTest& t) { std::remove(t.paths_.check_file.c_str()); }},
      {"one-line check file",
       [](StartupTest& t) { t.dir_.Write("quil.chk", "just one line\r\n"); }},
      {"check text in other case",
       [](StartupTest& t) {
         const std::string text =
             SignatureFileIntact(t.sys_.files, t.paths_.database);
         std::string lower;
         for (char c : text)
           lower.push_back(static_cast<char>(std::tolower(c)));
         // Without an upper-case letter in the text, lowering would change nothing and the case
         // would test a good check file.
         ASSERT_NE(lower, text);
         t.dir_.Write("quil.chk", "x\r\n" + lower + "\r\n");
       }},
      {"the right text on line 1 only",
       [](StartupTest& t) {
         const std::string text =
             SignatureFileIntact(t.sys_.files, t.paths_.database);
         t.dir_.Write("quil.chk", text + "\r\nsomething else\r\n");
       }},
      {"modification time one second later",
       [](StartupTest& t) {
         // The bytes stay as they were, so the refusal must come from the time alone. The addition
         // does not carry, so kDatabaseTime needs a second below 59.
         LocalTime later = testing::kDatabaseTime;
         later.second += 1;
         ASSERT_TRUE(
             t.sys_.files.SetModifiedTime(t.paths_.database, later).ok());
       }},
      {"one damaged byte",
       [](StartupTest& t) {
         std::string bytes = testing::TempDir::Read(t.paths_.database);
         // Flips a single bit and keeps the length: a byte 0x41 would become 0x61, and 0x61 would
         // become 0x41.
         bytes[bytes.size() - 3] ^= 0x20;
         t.dir_.Write("quil.sig", bytes);
         // Writing the file changed its time; putting it back leaves the damaged byte as the only
         // difference.
         ASSERT_TRUE(
             t.sys_.files
                 .SetModifiedTime(t.paths_.database, testing::kDatabaseTime)
                 .ok());
       }},
      {"missing database",
       [](StartupTest& t) { std::remove(t.paths_.database.c_str()); }},
      {"514 records",
       [](StartupTest& t) {
         // The s suffix keeps each \0, where a plain C string would end. The fields are separate
         // literals because "S\01" would be read as S and one byte of value 1, not as S, a NUL and
         // the digit 1.
         std::string text = "hdr\0"s;
         for (int i = 0; i < 514; ++i) {
           text += "S\0"s + "1\0"s + "2\0"s + "0\0"s + "0\0"s + "10000194\0"s;
         }
         testing::WriteRawDatabase(t.sys_.files, t.paths_.database,
                                   t.paths_.check_file, text);
       }},
  };
  for (const auto& c : cases) {
    // Restores both files, so each case starts without the damage or deletion of the one before.
    WriteGood();
    c.damage(*this);
    toolkit_.messages.clear();
    ExpectRefused(c.why);
  }
}

// The check file holds no password: a database read with another one
// passes its check and deciphers to nonsense, which is refused as damage.
TEST_F(StartupTest, AnotherPasswordEndsWithTheWarning) {
  std::string list = "2026-12-16\n";
  for (int i = 0; i < 290; ++i) {
    list += "W32/Sample-" + std::to_string(i) + "\t1\t2\t0\t0\t10000194\n";
  }
  WriteGood(list);
  // Proves that these files load before the password changes, so the later refusal can only be due
  // to the password.
  ASSERT_TRUE(Start());
  EXPECT_EQ(scanner_->DatabaseRefusal(), 0);
  toolkit_.messages.clear();
  sys_.files.variables["QUIL_DATABASE_PASSWORD"] = "not-the-password";
  ExpectRefused("another password");
  // The warning box is the same for each failure; this code tells nonsense after deciphering from
  // a failed check.
  EXPECT_EQ(scanner_->DatabaseRefusal(), err::kNotSignatures);
}

TEST_F(StartupTest, SystemFolderIsAskedForUntilItExists) {
  WriteGood();
  sys_.registry.system_directory.clear();  // the call fails
  const std::string typed = dir_.path() + sys_.files.PathSeparator();
  // Answers are used in order: the empty one and the missing folder are turned down and the third
  // exists, hence three prompts.
  toolkit_.inputs = {"", dir_.File("missing"), typed};
  ASSERT_TRUE(Start());
  EXPECT_EQ(toolkit_.input_prompts.size(), 3u);
  EXPECT_EQ(toolkit_.input_prompts[0],
            "Error: Unable to find System-Directory. Please enter path:");
  EXPECT_EQ(scanner_->SystemDir, typed);  // as typed, separator included
}

// The database takes the program's path with its extension replaced by .sig, while the check file
// is always quil.chk in the same folder: scan.exe gives scan.sig but quil.chk. A dot in a folder
// name, as in dir.d, does not count as an extension.
TEST(StartupPathsTest, DatabaseFollowsTheProgramCheckFileDoesNot) {
  const struct {
    const char* program;
    char separator;
    const char* database;
    const char* check;
  } cases[] = {
      {"C:\\quil.exe", '\\', "C:\\quil.sig", "C:\\quil.chk"},
      {"C:\\Tools\\scan.exe", '\\', "C:\\Tools\\scan.sig",
       "C:\\Tools\\quil.chk"},
      {"C:\\dir.d\\quil", '\\', "C:\\dir.d\\quil.sig", "C:\\dir.d\\quil.chk"},
      {"/quil", '/', "/quil.sig", "/quil.chk"},
      {"/opt/quil/bin/quil", '/', "/opt/quil/bin/quil.sig",
       "/opt/quil/bin/quil.chk"},
  };
  for (const auto& c : cases) {
    // The separator is passed in, so both path styles are tested on whichever platform runs the
    // test.
    const StartupPaths p = DefaultStartupPaths(c.program, c.separator);
    EXPECT_EQ(p.database, c.database) << c.program;
    EXPECT_EQ(p.check_file, c.check) << c.program;
  }
}

}  // namespace
}  // namespace quil::ui
