// The plain signature list from which databases are made: '#' comment
// lines, then the last-update text on the first other line, then one record
// per line with six TAB-separated fields: name, MinSize, MaxSize, StartPos,
// EndPos, Checksum. Lines end with LF, CR LF or CR alone; empty lines are
// skipped, and so is a UTF-8 byte-order mark at the start.

#ifndef QUIL_SIGDB_SIGNATURE_LIST_H_
#define QUIL_SIGDB_SIGNATURE_LIST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sigdb/signature.h"

namespace quil {

struct SignatureList {
  std::string last_update;
  // Names are kept as written, without the padding to 40 characters.
  std::vector<SignatureRecord> records;
};

// Parses a list. On a malformed list returns false and sets `*error` to a
// message naming the line ("line 7: MinSize is not a whole number").
// Refused: a missing last-update line, a line without exactly six fields, a
// field with blanks at either end (the reader would cut them off) or with a
// NUL, more than 513 records, and a record that SignatureFieldsProblem
// refuses (the reader refuses the same): among them, since the scanner
// would never match such a record and would call its files clean, a
// negative size or position, a MinSize above the MaxSize, and a checksum
// that no file can have.
bool ParseSignatureList(std::string_view contents, SignatureList* list,
                        std::string* error);

// The largest signature list that make reads. A database holds at most
// 32,765 bytes of text, and a list holds the same fields with TABs and line
// ends for the NULs; the rest leaves room for comments.
inline constexpr int64_t kMaxSignatureListLength = 1024 * 1024;

// The plain text of a database: the last-update field, then six fields per
// record, each ended by NUL.
std::string BuildSignatureText(const SignatureList& list);

// The largest enciphered text a database file can hold.
inline constexpr size_t kMaxSignatureTextLength = kMaxDatabaseFileLength - 2;

// The database file contents: the 2-byte length, least significant byte
// first, then `enciphered`. `enciphered` must not be longer than
// kMaxSignatureTextLength.
std::string DatabaseFileBytes(std::string_view enciphered);

}  // namespace quil

#endif  // QUIL_SIGDB_SIGNATURE_LIST_H_
