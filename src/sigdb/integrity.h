// The database integrity check: a check text computed from the database
// file's modification time (to the second) and all of its bytes, compared
// with line 2 of the check file written when the database was made.

#ifndef QUIL_SIGDB_INTEGRITY_H_
#define QUIL_SIGDB_INTEGRITY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/local_time.h"
#include "sigdb/signature.h"

namespace quil {

// The names of the shipped database and its check file, which the
// programs look for beside themselves (the window: beside its database).
inline constexpr char kDatabaseFileName[] = "quil.sig";
inline constexpr char kCheckFileName[] = "quil.chk";

// The check file that belongs to the database `database` when none is
// named: the same name with ".chk" in place of its extension (quil.sig ->
// quil.chk, my.sig -> my.chk, db -> db.chk), so that two databases in one
// folder never share one. `separator` ends the folder part.
std::string CheckFileBeside(const std::string& database, char separator);

// The check text of the largest database has about 4,130 characters; a
// check file far beyond that is not one.
inline constexpr int64_t kMaxCheckFileLength = 64 * 1024;

// The check text of the file at `path` as it is now: groups of upper-case
// hexadecimal, first for the time text "yyyy-mm-dd hh:mm:ss", then one per
// block of the file. Every failure (missing or unreadable file, overflow) is
// raised as a RunTimeError; a file longer than a database can be (32,767
// bytes) is refused with RunTimeError 6 before it is read.
std::string SignatureFileIntact(Env& env, const std::string& path);

// The check text of a time text and the file bytes, as SignatureFileIntact
// computes it from a file.
std::string CheckText(std::string_view time_text, std::string_view bytes);

// The n-th line (1-based) of a check file's contents. A carriage return, or
// a carriage return and line feed, ends a line; a line feed alone does not.
// False when the contents hold fewer lines.
bool CheckFileLine(std::string_view contents, int n, std::string* line);

// Line 2 of the check file at `path`, the expected check text. Raises
// RunTimeError 53/76 when the file is missing, 6 when it is longer than
// kMaxCheckFileLength (before it is read) and 62 when it holds fewer than
// two lines.
std::string ReadExpectedCheckText(Env& env, const std::string& path);

// How far a modification time whose local reading moved (another time
// zone, daylight saving) is looked for: the widest gap between two zones,
// with daylight saving, in quarter hours.
inline constexpr int32_t kShiftQuarterHours = 26 * 4;

// The shifts, in minutes, of whole quarter hours up to kShiftQuarterHours
// either way (0 left out), each `present` minus a time whose text, seconds
// kept, gives the check text `expected` with the database bytes `bytes`:
// the times a database could have been made at when only the local reading
// of its modification time moved. Raises what CheckText raises.
std::vector<int32_t> ShiftsThatPass(const LocalTime& present,
                                    std::string_view bytes,
                                    std::string_view expected);

// A shift as text: "+1 h 00 min", "-5 h 45 min".
std::string ShiftText(int32_t minutes);

// The modification time a database passed its check at.
struct DatabaseTime {
  // The time as the file system reads it now.
  LocalTime present;
  // 0 when the database passed at `present`; else `present` minus the one
  // time it passed at (ShiftsThatPass found exactly one).
  int32_t shift = 0;

  LocalTime Read() const { return AddMinutes(present, -shift); }
};

// Checks the database `path` against the check text `expected`: at its
// modification time, or else at the one time that a moved local reading of
// it explains (a copy keeps its time in UTC; another zone or daylight-saving
// season reads it otherwise). Nothing on disk changes. Raises RunTimeError
// 5 when it passes at no such time or at several, and what reading the file
// raises.
DatabaseTime CheckDatabase(Env& env, const std::string& path,
                           std::string_view expected);

// The log line that says a database was read at a moved time: "signature
// file time read as 2026-12-16 12:00:00 (+5 h 45 min from its local time;
// a time zone change)". Empty when it was not.
std::string DatabaseTimeNote(const DatabaseTime& time);

// Reads the modification time of the file `path` as `time.Read()`, and is
// `env` for everything else: what the check and the decipher of a database
// take its time from.
class DatabaseTimeEnv final : public EnvWrapper {
 public:
  DatabaseTimeEnv(Env& env, std::string path, const DatabaseTime& time)
      : EnvWrapper(env), path_(std::move(path)), time_(time.Read()) {}

  Status ModifiedTime(const std::string& path, LocalTime* time) override {
    if (path != path_) return EnvWrapper::ModifiedTime(path, time);
    *time = time_;
    return Status::Ok();
  }

 private:
  const std::string path_;
  const LocalTime time_;
};

// ReadCrypted with the database's time read as `time` gives it: the
// cipher is keyed by the time the database passed its check at.
void ReadCryptedAt(Env& env, const std::string& path, const std::string& passwd,
                   const DatabaseTime& time, SignatureDatabase& db);

// The contents of a check file for `check_text`, with CR LF line ends.
std::string MakeCheckFile(std::string_view check_text);

}  // namespace quil

#endif  // QUIL_SIGDB_INTEGRITY_H_
