/*
 * Converts text between Windows-1252 and UTF-8 by way of single code points. Pure ASCII input
 * comes back as a copy; otherwise, on the way from UTF-8, bytes outside a well-formed multi-byte
 * sequence are copied as they are. One table serves both directions: indexed by byte towards
 * UTF-8, searched by value on the way back.
 */
#include "base/cp1252.h"

#include <algorithm>
#include <array>

namespace quil {

namespace {

// Windows-1252 0x80..0x9F.
constexpr std::array<uint16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass as
// below 0x80.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    return static_cast<unsigned char>(ch) < 0x80;
  });
}

void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Windows-1252 reaches no further than the Basic Multilingual Plane.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point of the well-formed sequence at `at`, and its length in
// `length`; 0 in `length` when there is none.
uint32_t DecodeUtf8(std::string_view text, size_t at, size_t& length) {
  const auto byte = [&text](size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(at);
  uint32_t cp = 0;
  // The smallest code point that needs this many bytes. E0 80 AF has the right shape but decodes
  // to 0x2F, below 0x800, and so is refused as overlong.
  uint32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    lowest = 0x10000;
  } else {
    length = 0;
    return 0;
  }
  // Must come before the loop, which reads up to at + length - 1 with no bounds check of its own.
  if (at + length > text.size()) {
    length = 0;
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      length = 0;
      return 0;
    }
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    length = 0;
    return 0;
  }
  return cp;
}

}  // namespace

uint32_t Cp1252ToCodePoint(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

char CodePointToCp1252(uint32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    return static_cast<char>(code_point);
  }
  // The index gives the byte back: 0x20AC at index 0 becomes 0x80, 0x0178 at index 31 becomes
  // 0x9F.
  const auto it = std::find(kHigh.begin(), kHigh.end(), code_point);
  return it == kHigh.end() ? '?'
                           : static_cast<char>(0x80 + (it - kHigh.begin()));
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  // Most texts are plain ASCII, which is UTF-8 already; the status line
  // changes with every file a scan examines.
  if (IsAscii(cp1252)) return std::string(cp1252);
  std::string out;
  out.reserve(cp1252.size() + cp1252.size() / 2);
  for (const char ch : cp1252) {
    AppendUtf8(Cp1252ToCodePoint(static_cast<unsigned char>(ch)), out);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    size_t length = 0;
    const uint32_t cp = DecodeUtf8(utf8, at, length);
    // ASCII takes this path too, since DecodeUtf8 gives length 0 for a lead below 0xC2. Stepping a
    // single byte lets decoding start afresh at the next one.
    if (length == 0) {
      out += utf8[at++];
      continue;
    }
    out += CodePointToCp1252(cp);
    at += length;
  }
  return out;
}

}  // namespace quil
