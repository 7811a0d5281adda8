// The plain signature list from which databases are made: '#' comment
// lines, then the last-update text on the first other line, then one record
// per line with six TAB-separated fields: name, MinSize, MaxSize, StartPos,
// EndPos, Checksum. Empty lines are skipped.

#ifndef QUIL_SIGDB_SIGNATURE_LIST_H_
#define QUIL_SIGDB_SIGNATURE_LIST_H_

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
// number that is not a decimal integer within 32 bits, an empty or too long
// name (over 40 characters), an empty checksum, a field with blanks at
// either end (the reader would cut them off) or with a NUL, and more than
// 513 records.
bool ParseSignatureList(std::string_view contents, SignatureList* list,
                        std::string* error);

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
