#include "sigdb/signature.h"

#include "base/numbers.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "sigdb/cipher.h"

namespace quil {

SignatureRecord& SignatureAt(SignatureTable& table, int32_t index) {
  if (index < 0 || index >= kSignatureSlots) {
    throw RunTimeError(
        err::kSubscriptOutOfRange,
        "more than " + std::to_string(kSignatureSlots) + " signatures");
  }
  return table[static_cast<size_t>(index)];
}

const SignatureRecord& SignatureAt(const SignatureTable& table, int32_t index) {
  return SignatureAt(const_cast<SignatureTable&>(table), index);
}

std::string FitMalwareName(std::string_view name) {
  std::string out(name.substr(0, kMalwareNameLength));
  out.resize(kMalwareNameLength, ' ');
  return out;
}

void ParseSignatureText(std::string_view text, SignatureDatabase& db) {
  int field_number = -1;
  size_t start = 0;
  db.LastSignatureIndex = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\0') continue;
    const std::string field = TrimBlanks(text.substr(start, i - start));
    start = i + 1;
    switch (field_number) {
      case -1:
        db.LastUpdate = field;
        break;
      case 0:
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
        db.LastSignatureIndex = CheckedAdd16(db.LastSignatureIndex, 1);
        field_number = -1;
        break;
    }
    ++field_number;
  }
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
  const size_t stored_length =
      static_cast<uint8_t>(bytes[0]) |
      (static_cast<size_t>(static_cast<uint8_t>(bytes[1])) << 8);
  if (stored_length + 2 > bytes.size()) {
    throw RunTimeError(err::kBadRecordLength,
                       "stored length " + std::to_string(stored_length) +
                           " does not fit a file of " +
                           std::to_string(bytes.size()) + " bytes");
  }

  LocalTime modified;
  env.ModifiedTime(xfil, &modified).ThrowIfError();
  const int32_t stamp = HourStamp(modified);

  const std::string text = DecryptText(
      std::string_view(bytes).substr(2, stored_length), passwd, stamp);
  ParseSignatureText(text, db);
}

void CopySignatures(const SignatureTable& from, int16_t last_index,
                    SignatureTable& to) {
  for (int32_t i = 0; i <= last_index; ++i) {
    SignatureAt(to, i) = SignatureAt(from, i);
  }
}

}  // namespace quil
