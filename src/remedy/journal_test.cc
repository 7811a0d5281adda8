/*
 * Tests the journal by building record lines with the real writing functions, parsing them back
 * and comparing, and by feeding the reader damaged text. Renamed and Blanked make sample entries
 * that the tests then adjust, and ExpectSame compares what was read with what was written. The
 * writer is run on an in-memory file system, once with an append made to fail, and then judged by
 * the files it leaves and the names it picks.
 */
#include "remedy/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/lossless_name.h"
#include "base/run_time_error.h"
#include "testing/error_env.h"
#include "testing/memory_env.h"

namespace quil {
namespace {

using quil::testing::MemoryEnv;

// Fills in all that the intent of a rename needs. The id stays 0 and must be set before a line is
// made by hand, because the reader refuses a record without a positive id; Begin sets it by
// itself.
JournalEntry Renamed(const std::string& path) {
  JournalEntry e;
  e.act = JournalAct::kRename;
  e.path = path;
  e.new_path = path + ".VIR";
  e.identity = {2049, 1234567, 68, 1765000000};
  e.signature = "Test-Worm";
  e.start = 1;
  e.end = 68;
  e.fingerprint = "1A2B3C";
  return e;
}

// The view stays 0, so it is left out of the line. The hive is set, which makes the entry one of a
// rescue scan.
JournalEntry Blanked(const std::string& value, const std::string& data) {
  JournalEntry e;
  e.act = JournalAct::kBlankValue;
  e.key =
      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion"
      "\\RunOnce";
  e.value = value;
  e.type = 2;
  e.data = data;
  e.hive = "/mnt/win/Windows/System32/config/SOFTWARE";
  return e;
}

// Uses EXPECT throughout, so that one differing field does not hide the others.
void ExpectSame(const JournalEntry& a, const JournalEntry& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.act, b.act);
  EXPECT_EQ(a.outcome, b.outcome);
  EXPECT_EQ(a.reason, b.reason);
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(a.new_path, b.new_path);
  EXPECT_EQ(a.identity, b.identity);
  EXPECT_EQ(a.signature, b.signature);
  EXPECT_EQ(a.start, b.start);
  EXPECT_EQ(a.end, b.end);
  EXPECT_EQ(a.fingerprint, b.fingerprint);
  EXPECT_EQ(a.key, b.key);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(a.hive, b.hive);
  EXPECT_EQ(a.pid, b.pid);
}

// Every kind of entry, with names no text can hold as they are, reads
// back byte for byte with its outcome.
TEST(JournalTest, EntriesReadBackByteForByte) {
  std::vector<JournalEntry> entries;
  // "café" as each system holds it: the bytes of Linux, the UTF-8 of the
  // wide name on Windows.
  entries.push_back(Renamed("/home/u/caf\xC3\xA9/evil.exe"));
#ifdef _WIN32
  // Windows holds no name that is not UTF-16.
  entries.push_back(Renamed("/home/u/bad\xC3\xBF\xC3\xBEname\x01\t.exe"));
#else
  // The bytes FF and FE never occur in UTF-8, so this name can only come back through its base64
  // field. The control characters test the escaping within a line.
  entries.push_back(Renamed("/home/u/bad\xFF\xFEname\x01\t.exe"));
#endif
  // The length is given because the string would otherwise end at the first NUL: eight characters
  // and two NULs make 10. The data must come back with both.
  entries.push_back(Blanked("worm\x80", std::string("C:\\x.exe\0\0", 10)));
  // An empty hive is not written at all, so this entry checks that the missing field reads back as
  // empty.
  entries.back().hive.clear();
  JournalEntry deleted = Renamed("/tmp/gone.exe");
  deleted.act = JournalAct::kDelete;
  // A delete's line carries no new name, so one left here would not read back and the comparison
  // would fail.
  deleted.new_path.clear();
  entries.push_back(deleted);
  JournalEntry ended;
  ended.act = JournalAct::kTerminate;
  // The largest uint32_t, the last value GetNumber accepts for a pid.
  ended.pid = 4294967295u;
  ended.path = "/usr/bin/w\xE9";
  entries.push_back(ended);

  std::string text = JournalHeaderLine("quil-scan 1.0", "2026-12-18 04:00:00");
  // Taken in turn by the five entries: done, failed, unknown, done, failed. The third thus has an
  // intent and no outcome line.
  const JournalOutcome outcomes[] = {
      JournalOutcome::kDone, JournalOutcome::kFailed, JournalOutcome::kUnknown};
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].id = static_cast<int64_t>(i + 1);
    // The intent is written before the outcome is set, in the order JournalWriter keeps.
    text += JournalIntentLine(entries[i]);
    entries[i].outcome = outcomes[i % 3];
    if (entries[i].outcome == JournalOutcome::kFailed) {
      entries[i].reason = "access denied";
    }
    if (entries[i].outcome != JournalOutcome::kUnknown) {
      text += JournalOutcomeLine(entries[i]);
    }
  }
  Journal journal;
  ASSERT_TRUE(ParseJournal(text, &journal).ok());
  EXPECT_EQ(journal.program, "quil-scan 1.0");
  EXPECT_EQ(journal.started, "2026-12-18 04:00:00");
  // Checked before the entries, so that a line the reader refused shows its reason and not just a
  // wrong count.
  EXPECT_TRUE(journal.problems.empty())
      << ::testing::PrintToString(journal.problems);
  ASSERT_EQ(journal.entries.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSame(journal.entries[i], entries[i]);
  }
  // A person reads the names in UTF-8.
  EXPECT_NE(text.find("caf\xC3\xA9"), std::string::npos);
}

#ifdef _WIN32
// Journals of earlier scans kept a file name's code page bytes beside its
// text where the text did not give them back; they are read as the name
// the file system holds.
TEST(JournalTest, CodePageBytesOfEarlierJournalsAreReadAsTheName) {
  // The text holds "caf?", where the last letter is already lost, and the base64 holds it as the
  // single byte E9. The name expected has C3 A9, the UTF-8 of that letter, so the reader has to
  // prefer the bytes and then convert them.
  const std::string text =
      JournalHeaderLine("quil-scan 0.1", "2026-12-18 04:00:00") +
      "{\"version\":1,\"record\":\"intent\",\"id\":1,\"act\":\"delete\","
      "\"path\":\"C:\\\\caf?.exe\",\"path_base64\":\"" +
      Base64Encode("C:\\caf\xE9.exe") +
      "\",\"identity\":{\"volume\":1,\"index\":2,\"size\":3,"
      "\"modified\":4},\"signature\":\"W\",\"start\":0,\"end\":0,"
      "\"fingerprint\":\"F\"}\n";
  Journal journal;
  ASSERT_TRUE(ParseJournal(text, &journal).ok());
  ASSERT_EQ(journal.entries.size(), 1u)
      << ::testing::PrintToString(journal.problems);
  EXPECT_EQ(journal.entries[0].path, "C:\\caf\xC3\xA9.exe");
}
#endif

TEST(JournalTest, WhatCannotBeReadIsALineOfItsOwn) {
  const std::string header = JournalHeaderLine("quil-scan", "x");
  JournalEntry e = Renamed("/a/b.exe");
  e.id = 1;
  const std::string intent = JournalIntentLine(e);
  e.outcome = JournalOutcome::kDone;
  // Cut to ten characters below, this leaves {"version" with no newline, which the reader reports
  // as cut short and not as a line that is no record.
  const std::string outcome = JournalOutcomeLine(e);
  struct Case {
    const char* name;
    std::string text;
    int16_t status;
    std::vector<std::string> problems;
    size_t entries;
  } cases[] = {
      {"empty", "", err::kNotAJournal, {}, 0},
      {"another file", "hello\n" + header, err::kNotAJournal, {}, 0},
      {"a later version",
       "{\"version\":2,\"record\":\"journal\"}\n" + intent,
       err::kNotAJournal,
       {},
       0},
      {"killed while writing",
       header + intent + outcome.substr(0, 10),
       err::kNone,
       {"line 3: cut short"},
       1},
      {"an edited line",
       header +
           "{\"version\":1,\"record\":\"intent\","
           "\"id\":2,\"act\":\"rename\"}\n" +
           intent,
       err::kNone,
       {"line 2: an intent that lacks what it needs"},
       1},
      {"twice and none",
       header + intent + intent + outcome + outcome +
           "{\"version\":1,\"record\":\"outcome\",\"id\":9,"
           "\"done\":true}\r\n",
       err::kNone,
       {"line 3: a second intent of 1", "line 5: a second outcome of 1",
        "line 6: an outcome of no intent"},
       1},
      {"bad bytes",
       header + "{\"version\":1,\"record\":\"intent\",\"id\":3,"
                "\"act\":\"terminate\",\"pid\":5,\"path\":\"x\","
                "\"path_base64\":\"!!\"}\n",
       err::kNone,
       {"line 2: an intent that lacks what it needs"},
       0},
      {"an id out of range",
       header + "{\"version\":1,\"record\":\"intent\",\"id\":1,"
                "\"act\":\"terminate\",\"pid\":-1,\"path\":\"x\"}\n",
       err::kNone,
       {"line 2: an intent that lacks what it needs"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    EXPECT_EQ(ParseJournal(c.text, &journal).number(), c.status);
    // Text that is no journal has no problems or entries to compare.
    if (c.status != err::kNone) continue;
    EXPECT_EQ(journal.problems, c.problems);
    EXPECT_EQ(journal.entries.size(), c.entries);
  }
}

// The number goes between the stem and ".undo": "/var/log/quil.log" with 2 loses ".log", then
// gains ".2" and ".undo". Dots in folder names and a dot that starts the name must not be taken
// for an extension.
TEST(JournalTest, NamedAfterTheLogFile) {
  const struct {
    const char* log;
    int n;
    char separator;
    const char* journal;
  } cases[] = {
      {"quil.log", 0, '/', "quil.undo"},
      {"/var/log/quil.log", 2, '/', "/var/log/quil.2.undo"},
      {"/a/b.c/scan", 0, '/', "/a/b.c/scan.undo"},
      {"/a/.log", 0, '/', "/a/.log.undo"},
      {"C:\\x.y\\quil.log", 1, '\\', "C:\\x.y\\quil.1.undo"},
      {"C:\\x.y\\quil", 0, '\\', "C:\\x.y\\quil.undo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JournalPathFor(c.log, c.n, c.separator), c.journal) << c.log;
  }
}

// A marker in place of the text tells a file that is not there from one that is empty.
std::string Contents(MemoryEnv& env, const std::string& path) {
  std::string text;
  return ReadWholeFile(env, path, &text).ok() ? text : "<none>";
}

// An intent is on disk before the act, so that a scan killed in between
// leaves it; a journal with something to undo is never written over.
// A journal whose first line cannot be written (a full disk) fails the
// act and leaves no file behind.
TEST(JournalTest, AJournalThatCannotBeWrittenLeavesNoFile) {
  MemoryEnv memory;
  memory.AddFolder("/logs");
  quil::testing::ErrorEnv env(memory);
  // The append that fails is the header's, made inside Create, so Begin returns the error before
  // it writes any intent.
  env.Fail(quil::testing::EnvCall::kAppend, err::kDiskFull, 1, 0);
  JournalWriter writer(env, "/logs/quil.log", "quil-scan");
  JournalEntry e = Renamed("/d/a.exe");
  EXPECT_EQ(writer.Begin(&e).number(), err::kDiskFull);
  EXPECT_EQ(writer.path(), "");
  // Looked up in `memory` directly, past the wrapper that makes calls fail.
  EXPECT_EQ(Contents(memory, "/logs/quil.undo"), "<none>");
}

TEST(JournalTest, WriterKeepsEveryJournalThatHoldsSomethingToUndo) {
  MemoryEnv env;
  env.AddFolder("/logs");
  {
    // The block ends this writer, and with it its open file, before others look at the same
    // journal.
    JournalWriter writer(env, "/logs/quil.log", "quil-scan");
    EXPECT_EQ(writer.path(), "");
    EXPECT_EQ(Contents(env, "/logs/quil.undo"), "<none>");
    JournalEntry e = Renamed("/d/a.exe");
    ASSERT_TRUE(writer.Begin(&e).ok());
    EXPECT_EQ(writer.path(), "/logs/quil.undo");
    // Parsed while the writer is still open and before End, which is what a scan killed during the
    // act would leave.
    Journal so_far;
    ASSERT_TRUE(ParseJournal(Contents(env, writer.path()), &so_far).ok());
    ASSERT_EQ(so_far.entries.size(), 1u);
    EXPECT_EQ(so_far.entries[0].outcome, JournalOutcome::kUnknown);
    e.outcome = JournalOutcome::kDone;
    ASSERT_TRUE(writer.End(e).ok());
  }
  // Only failed renames and deletes: nothing to undo, written over.
  env.PutFile(
      "/logs/old.undo",
      JournalHeaderLine("q", "t") +
          [] {
            // Neither entry is worth keeping the file for: the rename is undoable but failed, and
            // the delete has no outcome but is not undoable.
            JournalEntry e = Renamed("/x");
            e.id = 1;
            JournalEntry d = Renamed("/y");
            d.act = JournalAct::kDelete;
            d.id = 2;
            e.outcome = JournalOutcome::kFailed;
            return JournalIntentLine(e) + JournalOutcomeLine(e) +
                   JournalIntentLine(d);
          }(),
      env.Now());
  // quil.undo now holds a rename that was done, so the next writer moves on to number 1. old.undo
  // holds nothing to undo, so it is removed and its name used again.
  const struct {
    const char* log;
    const char* journal;
  } cases[] = {
      {"/logs/quil.log", "/logs/quil.1.undo"},
      {"/logs/old.log", "/logs/old.undo"},
  };
  for (const auto& c : cases) {
    JournalWriter writer(env, c.log, "quil-scan");
    JournalEntry e = Blanked("v", "x");
    ASSERT_TRUE(writer.Begin(&e).ok());
    EXPECT_EQ(writer.path(), c.journal);
    // Each writer numbers its entries from 1, whatever other journals contain.
    EXPECT_EQ(e.id, 1);
  }
  // The first journal must still hold its one finished rename after the second writer passed it
  // by.
  Journal first;
  ASSERT_TRUE(ParseJournal(Contents(env, "/logs/quil.undo"), &first).ok());
  ASSERT_EQ(first.entries.size(), 1u);
  EXPECT_EQ(first.entries[0].outcome, JournalOutcome::kDone);
}

}  // namespace
}  // namespace quil
