// The database integrity check: a check text computed from the database
// file's modification time (to the second) and all of its bytes, compared
// with line 2 of the check file written when the database was made.

#ifndef QUIL_SIGDB_INTEGRITY_H_
#define QUIL_SIGDB_INTEGRITY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/env.h"

namespace quil {

// The names of the shipped database and its check file, which the
// programs look for beside themselves (the window: beside its database).
inline constexpr char kDatabaseFileName[] = "quil.sig";
inline constexpr char kCheckFileName[] = "quil.chk";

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

// The contents of a check file for `check_text`, with CR LF line ends.
std::string MakeCheckFile(std::string_view check_text);

}  // namespace quil

#endif  // QUIL_SIGDB_INTEGRITY_H_
