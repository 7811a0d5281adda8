#include "base/lossless_name.h"

#include <algorithm>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>

#include "base/wide_path_win32.h"
#endif
#include "base/text.h"

namespace quil {

namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The valid UTF-8 of `name` as it stands, U+FFFD for each byte that is no
// part of it.
std::string ValidUtf8(std::string_view name, bool* exact) {
  std::string out;
  out.reserve(name.size());
  *exact = true;
  for (size_t i = 0; i < name.size();) {
    const size_t n = Utf8SequenceLength(name.substr(i));
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      *exact = false;
      ++i;
    } else {
      out.append(name.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) {
      group <<= 8;
      if (k < n) group |= static_cast<unsigned char>(bytes[i + k]);
    }
    for (size_t k = 0; k < 4; ++k) {
      out.push_back(k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
    }
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t group = 0;
  int bits = 0;
  for (const char c : text) {
    const int v = Sextet(c);
    if (v < 0) return std::nullopt;
    group = (group << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((group >> bits) & 0xFF));
    }
  }
  // Bits left over that are not zero were never written by an encoder.
  if ((group & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

#ifdef _WIN32

std::string ReadableName(std::string_view name, bool* exact) {
  const std::wstring wide = Widen(name);
  // A byte the code page does not define does not come back.
  *exact = MarkedNarrow(wide) == name;
  std::optional<std::string> utf8 = Utf8FromWide(wide);
  if (!utf8) {
    *exact = false;
    return {};
  }
  return *utf8;
}

std::string NameFromReadable(std::string_view readable) {
  if (readable.empty()) return {};
  const int size = static_cast<int>(readable.size());
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, readable.data(), size, nullptr, 0);
  if (n <= 0) return std::string(readable);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, readable.data(), size, wide.data(), n);
  return MarkedNarrow(wide);
}

std::string SystemNameOf(std::string_view name) {
  bool exact = false;
  return ReadableName(name, &exact);
}

std::string CoreNameOf(std::string_view name) { return NameFromReadable(name); }

std::string ReadableSystemName(std::string_view name, bool* exact) {
  // UTF-8 made from UTF-16 is valid; anything else cannot be a system
  // name, and is kept as its bytes.
  return ValidUtf8(name, exact);
}

#else

std::string ReadableName(std::string_view name, bool* exact) {
  return ValidUtf8(name, exact);
}

std::string NameFromReadable(std::string_view readable) {
  return std::string(readable);
}

// The core's names are the system's bytes.
std::string SystemNameOf(std::string_view name) { return std::string(name); }

std::string CoreNameOf(std::string_view name) { return std::string(name); }

std::string ReadableSystemName(std::string_view name, bool* exact) {
  return ReadableName(name, exact);
}

#endif

}  // namespace quil
