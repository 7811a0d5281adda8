/*
 * Loads a signature database into a fixed table and holds the rules for what a valid record is.
 * ReadCrypted bounds the file's length, takes the stored length from the first two bytes,
 * deciphers the rest with the password and the hour of the file's modification time, and hands the
 * text to ParseSignatureText. That walks the NUL-ended fields, stores them through SignatureAt and
 * has SignatureFieldsProblem judge each completed record. The functions whose names end in Problem
 * return an empty string for valid input and otherwise the reason.
 */
#include "sigdb/signature.h"

#include "base/cp1252.h"
#include "base/numbers.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "sigdb/cipher.h"

namespace quil {

SignatureRecord& SignatureAt(SignatureTable& table, int32_t index) {
  // Tested while still signed: after the cast, a negative index would be a huge one. 512 is the
  // last valid index.
  if (index < 0 || index >= kSignatureSlots) {
    throw RunTimeError(
        err::kSubscriptOutOfRange,
        "more than " + std::to_string(kSignatureSlots) + " signatures");
  }
  return table[static_cast<size_t>(index)];
}

const SignatureRecord& SignatureAt(const SignatureTable& table, int32_t index) {
  // Dropping const is harmless here, since the other overload only checks the index and picks the
  // entry; the result is const again.
  return SignatureAt(const_cast<SignatureTable&>(table), index);
}

std::string FitMalwareName(std::string_view name) {
  // substr stops at the end of a shorter name, so "Other" comes out whole and gets 35 blanks, and
  // a name of 43 characters loses its last 3.
  std::string out(name.substr(0, kMalwareNameLength));
  out.resize(kMalwareNameLength, ' ');
  return out;
}

std::string MalwareNameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > static_cast<size_t>(kMalwareNameLength)) {
    return "the name is longer than 40 characters";
  }
  for (const char c : name) {
    // The C0 and C1 controls, DEL among them; Windows-1252's five unused
    // bytes stand for C1 controls.
    const uint32_t code_point = Cp1252ToCodePoint(static_cast<uint8_t>(c));
    if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const uint8_t byte = static_cast<uint8_t>(c);
      return std::string("the name holds a control character, byte 0x") +
             kHex[byte >> 4] + kHex[byte & 0xF];
    }
  }
  return {};
}

// The checks run in field order and the first failure is reported. `record` is written only after
// the last check, so a refused record leaves it as it was.
std::string SignatureFieldsProblem(const SignatureFields& fields,
                                   SignatureRecord* record) {
  if (std::string problem = MalwareNameProblem(fields[0]); !problem.empty()) {
    return problem;
  }
  int32_t numbers[4] = {};
  for (size_t i = 0; i < 4; ++i) {
    const char* name = kSignatureFieldNames[i + 1];
    if (!ParseInt32(fields[i + 1], &numbers[i])) {
      return std::string(name) + " is not a whole number within 32 bits";
    }
    if (numbers[i] < 0) return std::string(name) + " is negative";
  }
  // Equal sizes are valid and fit exactly one file size. StartPos and EndPos are not compared,
  // because EndPos 0 means the end of the file: 5 with 0 is a valid pair.
  if (numbers[0] > numbers[1]) {
    return "MinSize is larger than MaxSize, so no file size fits";
  }
  if (fields[5].empty()) return "the checksum is empty";
  if (const std::string problem = FingerprintTextProblem(fields[5]);
      !problem.empty()) {
    return "Checksum " + problem + ": no file has such a fingerprint";
  }
  if (record != nullptr) {
    record->MalwareName = std::string(fields[0]);
    record->MinSize = numbers[0];
    record->MaxSize = numbers[1];
    record->StartPos = numbers[2];
    record->EndPos = numbers[3];
    record->Checksum = std::string(fields[5]);
  }
  return {};
}

std::string FingerprintTextProblem(std::string_view checksum) {
  // Bit 28 marks every group; 256 * (1 + 2 + ... + 1024) is the most that
  // a block of 1024 bytes adds to it.
  constexpr uint32_t kLargestGroup = 0x10000000u + 0x8020000u;
  constexpr size_t kGroup = 8;
  // Needs its own test, since 0 is a multiple of 8 and the loop below would accept an empty text.
  if (checksum.empty()) return "is empty";
  if (checksum.size() % kGroup != 0) {
    return "has " + std::to_string(checksum.size()) +
           " characters, not a multiple of 8";
  }
  for (size_t g = 0; g < checksum.size() / kGroup; ++g) {
    const std::string_view group = checksum.substr(g * kGroup, kGroup);
    const std::string which =
        "group " + std::to_string(g + 1) + ", \"" + std::string(group) + "\",";
    uint32_t value = 0;
    for (const char c : group) {
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return which + " is not 8 upper-case hexadecimal digits";
      }
      // Eight hexadecimal digits fill exactly 32 bits, so the value cannot overflow.
      value = value * 16 + digit;
    }
    // Stricter than testing bit 28: F0000000 has that bit too, but also higher ones. Past this
    // line the value lies between 10000000 and 1FFFFFFF, and the next test cuts off the top of
    // that range.
    if (group.front() != '1') return which + " does not begin with 1";
    if (value > kLargestGroup) {
      return which + " is above 18020000, the most a block can sum to";
    }
  }
  return {};
}

// A state machine over the text: field_number is -1 for the last-update field, then 0 to 5 within
// a record. While it runs, LastSignatureIndex is the slot being filled, which is also the number
// of complete records. Fields go into `db` as they are read, so an exception leaves it partly
// filled.
void ParseSignatureText(std::string_view text, SignatureDatabase& db) {
  int field_number = -1;
  size_t start = 0;
  // The fields of the record being filled, for the check once it is
  // complete.
  std::array<std::string, kSignatureFieldCount> fields;
  db.LastSignatureIndex = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\0') continue;
    const std::string field = TrimBlanks(text.substr(start, i - start));
    start = i + 1;
    if (field_number >= 0) fields[static_cast<size_t>(field_number)] = field;
    switch (field_number) {
      case -1:
        db.LastUpdate = field;
        break;
      case 0:
        // The table gets the name cut and padded, but `fields` keeps it as read. A name of 50
        // characters is therefore still refused once the record is complete.
        SignatureAt(db.Signatures, db.LastSignatureIndex).MalwareName =
            FitMalwareName(field);
        break;
      case 1:
        SignatureAt(db.Signatures, db.LastSignatureIndex).MinSize =
            ReadNumericField(field);
        break;
      case 2:
        SignatureAt(db.Signatures, db.LastSignatureIndex).MaxSize =
            ReadNumericField(field);
        break;
      case 3:
        SignatureAt(db.Signatures, db.LastSignatureIndex).StartPos =
            ReadNumericField(field);
        break;
      case 4:
        SignatureAt(db.Signatures, db.LastSignatureIndex).EndPos =
            ReadNumericField(field);
        break;
      case 5:
        SignatureAt(db.Signatures, db.LastSignatureIndex).Checksum = field;
        // Nothing that make writes reads so: a wrong password or forged
        // bytes. Such a record would at best never match, and a scan with
        // it would call its files clean.
        if (const std::string problem =
                SignatureFieldsProblem({fields[0], fields[1], fields[2],
                                        fields[3], fields[4], fields[5]},
                                       nullptr);
            !problem.empty()) {
          throw RunTimeError(err::kNotSignatures,
                             "record " +
                                 std::to_string(db.LastSignatureIndex + 1) +
                                 ": " + Printable(problem));
        }
        // Can reach 513 at most: after a full table, the name field of the next record makes
        // SignatureAt raise.
        db.LastSignatureIndex = CheckedAdd16(db.LastSignatureIndex, 1);
        // The increment after the switch turns this into 0, so the next field is a name and the
        // last-update case runs just once.
        field_number = -1;
        break;
    }
    ++field_number;
  }
  // make ends its text with the NUL of the last-update field or of a
  // complete record; another password leaves bytes after the last NUL.
  if (start < text.size()) {
    throw RunTimeError(
        err::kNotSignatures,
        std::to_string(text.size() - start) + " bytes after the last field");
  }
  // Only an empty text gets here with -1; other text without a NUL was refused just above as bytes
  // after the last field.
  if (field_number < 0) {
    throw RunTimeError(err::kNotSignatures, "no last-update field");
  }
  if (field_number > 0) {
    throw RunTimeError(err::kNotSignatures,
                       "record " + std::to_string(db.LastSignatureIndex + 1) +
                           " lacks its last fields");
  }
  // Turns the count into the last index: two records leave 2, which becomes 1, and a text with
  // only the last-update field gives -1.
  db.LastSignatureIndex = CheckedAdd16(db.LastSignatureIndex, -1);
}

void ReadCrypted(Env& env, const std::string& xfil, const std::string& passwd,
                 SignatureDatabase& db) {
  int64_t file_length = 0;
  env.FileLength(xfil, &file_length).ThrowIfError();
  if (file_length > kMaxDatabaseFileLength) {
    throw RunTimeError(err::kOverflow,
                       "the database file is longer than " +
                           std::to_string(kMaxDatabaseFileLength) + " bytes");
  }
  const int16_t record_length = ToInt16(file_length);

  // The length is taken again from the opened file: a name that now holds
  // gigabytes is not read.
  std::string bytes;
  ReadWholeFile(env, xfil, kMaxDatabaseFileLength, &bytes).ThrowIfError();
  // The whole file is one record; it may have changed since its length was
  // taken, and only that many bytes belong to the record.
  if (bytes.size() > static_cast<size_t>(record_length)) {
    bytes.resize(static_cast<size_t>(record_length));
  }
  if (bytes.size() < 2) {
    throw RunTimeError(err::kBadRecordLength,
                       "the database file has no length field");
  }
  // The casts to uint8_t prevent sign extension. Bytes 34 12 (hexadecimal) give 0x1234, which is
  // 4660.
  const size_t stored_length =
      static_cast<uint8_t>(bytes[0]) |
      (static_cast<size_t>(static_cast<uint8_t>(bytes[1])) << 8);
  // Only a stored length that is too large is refused. With a stored length of 3 in a file of 10
  // bytes, bytes 2 to 4 are deciphered and the rest is ignored.
  if (stored_length + 2 > bytes.size()) {
    throw RunTimeError(err::kBadRecordLength,
                       "stored length " + std::to_string(stored_length) +
                           " does not fit a file of " +
                           std::to_string(bytes.size()) + " bytes");
  }

  LocalTime modified;
  env.ModifiedTime(xfil, &modified).ThrowIfError();
  // Must be the same hour the file was enciphered under. A copy stamped with another hour gives
  // another key, even with the right password.
  const int32_t stamp = HourStamp(modified);

  const std::string text = DecryptText(
      std::string_view(bytes).substr(2, stored_length), passwd, stamp);
  ParseSignatureText(text, db);
}

void CopySignatures(const SignatureTable& from, int16_t last_index,
                    SignatureTable& to) {
  // A last_index of -1 copies nothing. Entries of `to` beyond last_index keep their old contents.
  for (int32_t i = 0; i <= last_index; ++i) {
    SignatureAt(to, i) = SignatureAt(from, i);
  }
}

}  // namespace quil
