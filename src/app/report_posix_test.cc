#include <gtest/gtest.h>

#include <string>

#include "app/report.h"
#include "nlohmann/json.hpp"

namespace quil {
namespace {

// Linux names are bytes: what is UTF-8 is kept as it is, anything else
// also as base64, and the readable text takes U+FFFD for it.
TEST(ReportPosixTest, NamesThatAreNotUtf8KeepTheirBytes) {
  static const struct {
    const char* name;
    const char* base64;  // null: the name is UTF-8 and needs none
    const char* readable;
  } kCases[] = {
      {"/srv/caf\xc3\xa9.exe", nullptr, "/srv/caf\xc3\xa9.exe"},
      {"/srv/\xe6\x97\xa5\xe6\x9c\xac.com", nullptr,
       "/srv/\xe6\x97\xa5\xe6\x9c\xac.com"},
      // Latin-1 as the name's bytes, one to three bytes past a multiple
      // of three.
      {"/srv/caf\xe9.exe", "L3Nydi9jYWbpLmV4ZQ==", "/srv/caf\xef\xbf\xbd.exe"},
      {"\xff", "/w==", "\xef\xbf\xbd"},
      {"a\xff", "Yf8=", "a\xef\xbf\xbd"},
      {"ab\xff", "YWL/", "ab\xef\xbf\xbd"},
      // A cut-off sequence, a surrogate, an overlong slash.
      {"\xc3(", "wyg=", nullptr},
      {"\xed\xa0\x80", "7aCA", nullptr},
      {"\xc0\xaf", "wK8=", nullptr},
  };
  for (const auto& c : kCases) {
    const std::string line = std::string(c.name) + "\terror: access denied";
    const nlohmann::json r = nlohmann::json::parse(NotExaminedRecord(line));
    if (c.base64 == nullptr) {
      EXPECT_FALSE(r.contains("path_base64")) << c.name;
    } else {
      EXPECT_EQ(r.value("path_base64", ""), c.base64) << c.name;
    }
    if (c.readable != nullptr) {
      EXPECT_EQ(r.at("path"), c.readable) << c.name;
    }
  }
}

}  // namespace
}  // namespace quil
