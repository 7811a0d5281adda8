#include "base/cp1252.h"

#include <string>

#include "gtest/gtest.h"

namespace quil {
namespace {

TEST(Cp1252Test, ConvertsBothWays) {
  const struct {
    const char* cp1252;
    const char* utf8;
  } cases[] = {
      {"", ""},
      {"plain ASCII\r\n", "plain ASCII\r\n"},
      {"Gr\xF6\xDF"
       "e",
       "Gr\xC3\xB6\xC3\x9F"
       "e"},
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x96", "\xE2\x80\x93"},  // en dash
      {"\x9F", "\xC5\xB8"},      // Y with diaeresis
      {"\x81\x8D\x8F\x90\x9D",   // the holes: C1 code points
       "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.cp1252;
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
  }
}

TEST(Cp1252Test, EveryByteSurvivesTheRoundTrip) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << byte;
  }
}

TEST(Cp1252Test, WhatWindows1252LacksOrUtf8BreaksComesBack) {
  const struct {
    const char* utf8;
    const char* cp1252;
  } cases[] = {
      {"\xE2\x88\x9E", "?"},             // infinity: no such character
      {"a\xF0\x9F\x98\x80z", "a?z"},     // outside the BMP
      {"\xC3(", "\xC3("},                // lead byte without its tail
      {"\x80x", "\x80x"},                // stray continuation byte
      {"\xC0\xAF", "\xC0\xAF"},          // overlong '/'
      {"\xED\xA0\x80", "\xED\xA0\x80"},  // a surrogate
      {"\xE2\x82", "\xE2\x82"},          // cut off at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
  }
}

}  // namespace
}  // namespace quil
