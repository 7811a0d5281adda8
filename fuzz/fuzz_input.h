// The layout of the fuzz targets' inputs: fixed fields read from the front,
// the rest as raw bytes. The seed writer builds inputs with the same
// functions, so seeds and targets cannot disagree about the layout.

#ifndef QUIL_FUZZ_FUZZ_INPUT_H_
#define QUIL_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/local_time.h"

namespace quil::fuzz {

// Takes fields from the front of an input. A field that runs past the end
// reads the missing bytes as 0, so every input is usable.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  uint8_t Byte() {
    if (rest_.empty()) return 0;
    const uint8_t b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // Least significant byte first.
  uint16_t U16() {
    const uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }

  // Least significant byte first, two's complement.
  int32_t I32() {
    uint32_t v = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      v |= static_cast<uint32_t>(Byte()) << shift;
    }
    return static_cast<int32_t>(v);
  }

  // Up to `n` bytes.
  std::string_view Bytes(size_t n) {
    const std::string_view taken = rest_.substr(0, n);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  std::string_view Rest() {
    const std::string_view taken = rest_;
    rest_ = {};
    return taken;
  }

 private:
  std::string_view rest_;
};

// A modification time as an Env may report it: any 32-bit year, the other
// fields within their calendar ranges (a leap second included), 9 bytes.
inline LocalTime ReadTime(InputReader& in) {
  LocalTime t;
  t.year = in.I32();
  t.month = in.Byte() % 12 + 1;
  t.day = in.Byte() % 31 + 1;
  t.hour = in.Byte() % 24;
  t.minute = in.Byte() % 60;
  t.second = in.Byte() % 61;
  return t;
}

inline void AppendU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

inline void AppendI32(std::string& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((u >> shift) & 0xFF));
  }
}

// The bytes that ReadTime reads back as `t` (fields within their ranges).
inline void AppendTime(std::string& out, const LocalTime& t) {
  AppendI32(out, t.year);
  out.push_back(static_cast<char>(t.month - 1));
  out.push_back(static_cast<char>(t.day - 1));
  out.push_back(static_cast<char>(t.hour));
  out.push_back(static_cast<char>(t.minute));
  out.push_back(static_cast<char>(t.second));
}

// Flags of the database reader's input: [flags][time][password length and
// bytes, with kReadOwnPassword][file]. The upper four bits of the flags
// choose the padded length.
inline constexpr uint8_t kReadOwnPassword = 1;
inline constexpr uint8_t kReadPadFile = 2;  // zeros make it about 32 KiB
// The own password goes through QUIL_DATABASE_PASSWORD.
inline constexpr uint8_t kReadPasswordVariable = 4;
// The file part is plain text, enciphered here as quil-sigtool make does:
// a database that anyone can make with the built-in password.
inline constexpr uint8_t kReadEncipher = 8;

// Flags of the integrity check's input: [flags][time][changed byte's
// index: 2][change: 1][database length: 2][database][check file].
inline constexpr uint8_t kCheckNoCheckFile = 1;

// Flags of the fingerprint's input: [flags][StartPos: 4][EndPos: 4][read
// limit - 1: 1, with kPrintShortReads][failing read call: 1, its value
// modulo 8, 0 for none; length excess: 1, with kPrintFaults][file].
inline constexpr uint8_t kPrintEndZero = 1;      // EndPos 0: the whole file
inline constexpr uint8_t kPrintStartInside = 2;  // StartPos folded into it
inline constexpr uint8_t kPrintEndInside = 4;    // EndPos folded into it
inline constexpr uint8_t kPrintShortReads = 8;   // reads return 1 to 256 bytes
// One read call of each opened file fails, and the file's length may claim
// more bytes than it holds.
inline constexpr uint8_t kPrintFaults = 16;

}  // namespace quil::fuzz

#endif  // QUIL_FUZZ_FUZZ_INPUT_H_
