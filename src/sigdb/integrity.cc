#include "sigdb/integrity.h"

#include <cstdint>

#include "base/numbers.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "sigdb/signature.h"

namespace quil {

namespace {

// The constants of the check. Each chunk or block starts from
// (position mod m1) * (accumulator mod m2), which stays below m1 * m2, and
// then adds at most 255 * (1 + ... + chunk length) for the time text or
// (255 + addend) * (1 + ... + block length) for the file. With these values
// the accumulator stays below 2^29 for files of any length, so it is well
// inside 32 bits for the database's 32,767 bytes. Within a block the
// weights 1..64 are distinct and no term can wrap, so any change of one byte
// changes its block's group.
constexpr int32_t kChunkLength = 5;
constexpr int32_t kFirstTimeModulus = 31;
constexpr int32_t kSecondTimeModulus = 65521;
constexpr int32_t kBlockLength = 64;
constexpr int32_t kFirstFileModulus = 4093;
constexpr int32_t kSecondFileModulus = 65521;
constexpr int16_t kByteAddend = 7;

// The byte that the read finding the end of the file yields.
constexpr int32_t kEndOfFileByte = 0;

}  // namespace

std::string CheckText(std::string_view time_text, std::string_view bytes) {
  std::string result;
  int32_t acc = 0;

  int32_t position = 0;
  const int32_t time_length = static_cast<int32_t>(time_text.size());
  while (position != time_length) {
    acc = CheckedMul(position % kFirstTimeModulus, acc % kSecondTimeModulus);
    for (int32_t weight = 1; weight <= kChunkLength; ++weight) {
      ++position;
      const int32_t c = static_cast<uint8_t>(time_text[position - 1]);
      acc = CheckedAdd(acc, CheckedMul(c, weight));
      if (position == time_length) break;
    }
    result += HexText(acc);
  }

  int32_t bytes_read = 0;
  size_t next = 0;
  bool end_met = false;
  while (!end_met) {
    acc = CheckedMul(bytes_read % kFirstFileModulus, acc % kSecondFileModulus);
    for (int32_t weight = 1; weight <= kBlockLength; ++weight) {
      int32_t b = kEndOfFileByte;
      if (next < bytes.size()) {
        b = static_cast<uint8_t>(bytes[next++]);
      } else {
        end_met = true;
      }
      acc = CheckedAdd(acc, CheckedMul(b + kByteAddend, weight));
      if (end_met) break;
    }
    result += HexText(acc);
    bytes_read = CheckedAdd(bytes_read, kBlockLength);
  }
  return result;
}

std::string SignatureFileIntact(Env& env, const std::string& path) {
  LocalTime modified;
  env.ModifiedTime(path, &modified).ThrowIfError();
  // A file longer than a database can be is refused by its length: it
  // could be gigabytes.
  std::string bytes;
  ReadWholeFile(env, path, kMaxDatabaseFileLength, &bytes).ThrowIfError();
  return CheckText(FormatDateTime(modified), bytes);
}

bool CheckFileLine(std::string_view contents, int n, std::string* line) {
  size_t pos = 0;
  for (int i = 1; i <= n; ++i) {
    if (pos >= contents.size()) return false;
    const size_t cr = contents.find('\r', pos);
    const size_t end = cr == std::string_view::npos ? contents.size() : cr;
    if (i == n) {
      *line = std::string(contents.substr(pos, end - pos));
      return true;
    }
    pos = end + 1;
    if (pos < contents.size() && contents[pos] == '\n') ++pos;
  }
  return false;
}

std::string ReadExpectedCheckText(Env& env, const std::string& path) {
  std::string contents;
  ReadWholeFile(env, path, kMaxCheckFileLength, &contents).ThrowIfError();
  std::string line;
  if (!CheckFileLine(contents, 2, &line)) {
    throw RunTimeError(err::kInputPastEnd, "the check file has no second line");
  }
  return line;
}

std::string MakeCheckFile(std::string_view check_text) {
  return "Quil Scanner signature check\r\n" + std::string(check_text) + "\r\n";
}

std::string CheckFileBeside(const std::string& database, char separator) {
  // '/' ends a folder everywhere; on Windows so does a drive's colon.
  std::string ends = std::string("/") + separator;
  if (separator == '\\') ends += ':';
  const size_t last = database.find_last_of(ends);
  const size_t name = last == std::string::npos ? 0 : last + 1;
  const size_t dot = database.rfind('.');
  // A name that is all extension (".sig") has no stem to keep apart.
  const size_t stem_end =
      dot != std::string::npos && dot > name ? dot : database.size();
  return database.substr(0, stem_end) + ".chk";
}

std::vector<int32_t> ShiftsThatPass(const LocalTime& present,
                                    std::string_view bytes,
                                    std::string_view expected) {
  std::vector<int32_t> shifts;
  for (int32_t q = -kShiftQuarterHours; q <= kShiftQuarterHours; ++q) {
    const int32_t shift = q * 15;
    if (shift != 0 && CheckText(FormatDateTime(AddMinutes(present, -shift)),
                                bytes) == expected) {
      shifts.push_back(shift);
    }
  }
  return shifts;
}

std::string ShiftText(int32_t minutes) {
  const int32_t m = minutes < 0 ? -minutes : minutes;
  const std::string mm = std::to_string(m % 60);
  return std::string(minutes < 0 ? "-" : "+") + std::to_string(m / 60) + " h " +
         (mm.size() < 2 ? "0" : "") + mm + " min";
}

DatabaseTime CheckDatabase(Env& env, const std::string& path,
                           std::string_view expected) {
  DatabaseTime time;
  env.ModifiedTime(path, &time.present).ThrowIfError();
  std::string bytes;
  ReadWholeFile(env, path, kMaxDatabaseFileLength, &bytes).ThrowIfError();
  if (CheckText(FormatDateTime(time.present), bytes) == expected) return time;
  const std::vector<int32_t> shifts =
      ShiftsThatPass(time.present, bytes, expected);
  // Twins (times that share a check text) cannot be told apart.
  if (shifts.size() != 1) {
    throw RunTimeError(err::kInvalidCall, "the check text differs");
  }
  time.shift = shifts[0];
  return time;
}

std::string DatabaseTimeNote(const DatabaseTime& time) {
  if (time.shift == 0) return {};
  return "signature file time read as " + FormatDateTime(time.Read()) + " (" +
         ShiftText(time.shift) + " from its local time; a time zone change)";
}

void ReadCryptedAt(Env& env, const std::string& path, const std::string& passwd,
                   const DatabaseTime& time, SignatureDatabase& db) {
  DatabaseTimeEnv timed(env, path, time);
  ReadCrypted(timed, path, passwd, db);
}

}  // namespace quil
