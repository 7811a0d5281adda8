// Signature records, the signature tables and the database reader.
//
// The database file is a 16-bit length L (least significant byte first),
// then L enciphered bytes; the plain text is a list of NUL-ended fields: the
// last-update text, then six fields per record. The file's modification time
// to the hour keys the cipher.

#ifndef QUIL_SIGDB_SIGNATURE_H_
#define QUIL_SIGDB_SIGNATURE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/env.h"

namespace quil {

inline constexpr int kMalwareNameLength = 40;
inline constexpr int kSignatureSlots = 513;
inline constexpr int32_t kMaxDatabaseFileLength = 32767;

struct SignatureRecord {
  std::string MalwareName;  // exactly 40 characters, padded with blanks
  int32_t MinSize = 0;
  int32_t MaxSize = 0;
  int32_t StartPos = 0;  // 1-based; 0 or less means the first byte
  int32_t EndPos = 0;    // inclusive; 0 means the end of the file
  std::string Checksum;

  friend bool operator==(const SignatureRecord&,
                         const SignatureRecord&) = default;
};

// Indexes 0 to 512; only 0 to the last loaded index are ever read.
using SignatureTable = std::array<SignatureRecord, kSignatureSlots>;

// The entry `index` of `table`; an index outside 0..512 raises
// RunTimeError 9.
SignatureRecord& SignatureAt(SignatureTable& table, int32_t index);
const SignatureRecord& SignatureAt(const SignatureTable& table, int32_t index);

// What the database reader fills.
struct SignatureDatabase {
  SignatureTable Signatures;
  // The number of loaded signatures minus 1; -1 when there are none.
  int16_t LastSignatureIndex = -1;
  std::string LastUpdate;
};

// Cuts or fills `name` with blanks to 40 characters.
std::string FitMalwareName(std::string_view name);

// The six fields of a record as written, in their order.
inline constexpr size_t kSignatureFieldCount = 6;
using SignatureFields = std::array<std::string_view, kSignatureFieldCount>;
inline constexpr std::array<const char*, kSignatureFieldCount>
    kSignatureFieldNames = {"name",     "MinSize", "MaxSize",
                            "StartPos", "EndPos",  "Checksum"};

// Why `name` is no malware name that a list can give; empty when it is one:
// 1 to 40 characters, none of them a control character of Windows-1252.
std::string MalwareNameProblem(std::string_view name);

// Why `fields` are no record that quil-sigtool make writes; empty when they
// are one, and then `*record` (may be null) gets them, the name as written.
// The one rule of make, which refuses such a list line, and of the reader,
// which refuses such a database: deciphered with another password, a
// database reads as fields like these. A record is: a name that
// MalwareNameProblem accepts; MinSize, MaxSize, StartPos and EndPos
// decimal whole numbers within 32 bits, none negative, MinSize at most
// MaxSize (else no file size fits); and a checksum that a fingerprint can
// be (FingerprintTextProblem).
std::string SignatureFieldsProblem(const SignatureFields& fields,
                                   SignatureRecord* record);

// Why `checksum` is no text that a fingerprint can be; empty when it is
// one: groups of 8 upper-case hexadecimal digits, each with bit 28 set and
// nothing above the largest block sum (18020000).
std::string FingerprintTextProblem(std::string_view checksum);

// Parses a deciphered text into `db`. Fields are trimmed of blanks. Raises
// RunTimeError 6 for a numeric field outside 32 bits, 9 for a 514th record
// (when its name field is complete), and kNotSignatures for a text that
// make does not write: a record that SignatureFieldsProblem refuses, an
// incomplete last record, bytes after the last NUL, no last-update field.
void ParseSignatureText(std::string_view text, SignatureDatabase& db);

// Reads, deciphers and parses the database at `xfil`. Every failure is
// raised as a RunTimeError: 53/76 missing file, 6 longer than 32,767 bytes
// or a modification year of 2148 or later, 59 a stored length that does not
// fit the file (also a file shorter than its 2-byte length), 5 an empty
// password, and the parse failures above (kNotSignatures: most likely the
// wrong password).
void ReadCrypted(Env& env, const std::string& xfil, const std::string& passwd,
                 SignatureDatabase& db);

// Copies entries 0 to `last_index` of `from` over those of `to`, as whole
// records.
void CopySignatures(const SignatureTable& from, int16_t last_index,
                    SignatureTable& to);

}  // namespace quil

#endif  // QUIL_SIGDB_SIGNATURE_H_
