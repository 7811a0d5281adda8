// The undo journal: every rename to ".VIR" and every blanked RunOnce value
// of a scan, written down as it happens (the intent before the act, its
// outcome after, each flushed to disk), so that a scan killed in between
// leaves a journal that says what it was doing. JSON Lines, one record a
// line; README documents the format.

#ifndef QUIL_REMEDY_JOURNAL_H_
#define QUIL_REMEDY_JOURNAL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/status.h"

namespace quil {

inline constexpr int kJournalVersion = 1;

enum class JournalAct {
  kRename,      // a file renamed to its ".VIR" name: undoable
  kBlankValue,  // a RunOnce value blanked: undoable
  kDelete,      // a file deleted: written down, not undoable
  kTerminate,   // a process terminated: written down, not undoable
};

enum class JournalOutcome {
  kUnknown,  // the intent alone: the scan ended before it could say
  kDone,
  kFailed,
};

struct JournalEntry {
  int64_t id = 0;
  JournalAct act = JournalAct::kRename;
  JournalOutcome outcome = JournalOutcome::kUnknown;
  std::string reason;  // why it failed

  // Files: the full name of the file, and for a rename the name it was
  // given, as the file system holds them (system names, see
  // base/lossless_name.h: on Windows the long names, though the scan
  // reached the file by its short one). The identity is the file's when
  // it was identified.
  std::string path;
  std::string new_path;
  FileIdentity identity;
  std::string signature;
  // The stretch the signature fingerprints (its StartPos and EndPos) and
  // the fingerprint the file had there.
  int32_t start = 0;
  int32_t end = 0;
  std::string fingerprint;

  // RunOnce values: the key's full name, the registry view it was opened
  // in (64, 32 or 0 for the default), the value's name, its type and bytes
  // before it was blanked, and for a rescue scan the hive file and the
  // installation's root.
  std::string key;
  uint32_t view = 0;
  std::string value;
  uint32_t type = 0;
  std::string data;
  std::string hive;
  std::string windows_root;

  // Processes (`path`: the program, in the core's form).
  uint32_t pid = 0;

  bool undoable() const {
    return act == JournalAct::kRename || act == JournalAct::kBlankValue;
  }
};

// What a journal says: its entries in the order they were begun, the
// outcomes joined to their intents.
struct Journal {
  std::string program;  // the program and version that wrote it
  std::string started;  // local time, "YYYY-MM-DD HH:MM:SS"
  std::vector<JournalEntry> entries;
  // Lines that could not be read, each "line N: why". A last line cut
  // short (a scan killed while writing it) is one of them.
  std::vector<std::string> problems;
};

// The act's name in a journal: "rename", "blank-value", "delete",
// "terminate".
const char* JournalActName(JournalAct act);

// Reads a journal's text. Fails (err::kBadFileFormat) only when it is no
// journal at all or one of a later version; anything else that cannot be
// read is a problem of its line and the rest is read.
Status ParseJournal(std::string_view text, Journal* journal);

// The record lines, exposed for the reader's tests and the report.
std::string JournalHeaderLine(const std::string& program,
                              const std::string& started);
std::string JournalIntentLine(const JournalEntry& entry);
std::string JournalOutcomeLine(const JournalEntry& entry);

// The journal's name beside the log file `log_path`: its name with ".undo"
// in place of its extension (quil.log -> quil.undo); number `n` > 0 gives
// quil.N.undo.
std::string JournalPathFor(std::string_view log_path, int n, char separator);

// Writes one scan's journal. Nothing is created until the first entry, so
// a scan that acts on nothing leaves no journal.
class JournalWriter {
 public:
  // The journal will go beside `log_path`, under the first of its names
  // (JournalPathFor 0, 1, 2, ...) that is free or holds nothing undoable
  // that was done.
  JournalWriter(Env& env, std::string log_path, std::string program);
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Writes the intent of `entry` and gives it its id. A journal that
  // cannot be written fails the call: the act must not go on unrecorded.
  Status Begin(JournalEntry* entry);
  // Writes how `entry` came out (its outcome and reason).
  Status End(const JournalEntry& entry);

  // The journal's path once it was created; empty before.
  const std::string& path() const { return path_; }

  // Called with each entry once its outcome was written.
  void SetListener(std::function<void(const JournalEntry&)> listener) {
    listener_ = std::move(listener);
  }

 private:
  Status Create();
  Status Write(const std::string& line);

  Env& env_;
  const std::string log_path_;
  const std::string program_;
  std::string path_;
  std::unique_ptr<WritableFile> file_;
  int64_t next_id_ = 1;
  std::function<void(const JournalEntry&)> listener_;
};

}  // namespace quil

#endif  // QUIL_REMEDY_JOURNAL_H_
