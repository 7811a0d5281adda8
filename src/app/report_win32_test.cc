#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/report.h"
#include "nlohmann/json.hpp"

namespace quil {
namespace {

// Windows names are code-page bytes: the readable text is their UTF-8,
// which gives every byte of Windows-1252 back, so no base64 is needed.
TEST(ReportWin32Test, CodePageNamesBecomeUtf8) {
  if (::GetACP() != 1252) GTEST_SKIP() << "code page " << ::GetACP();
  static const struct {
    const char* name;
    const char* utf8;
  } kCases[] = {
      {"C:\\Temp\\caf\xe9.exe", "C:\\Temp\\caf\xc3\xa9.exe"},
      {"C:\\\x80uro\x9f.com", "C:\\\xe2\x82\xacuro\xc5\xb8.com"},
      // A hole of the code page stays its C1 control.
      {"C:\\a\x81.com", "C:\\a\xc2\x81.com"},
  };
  for (const auto& c : kCases) {
    const std::string line = std::string(c.name) + "\terror: access denied";
    const nlohmann::json r = nlohmann::json::parse(NotExaminedRecord(line));
    EXPECT_EQ(r.at("path"), c.utf8) << c.name;
    EXPECT_FALSE(r.contains("path_base64")) << c.name;
  }
}

}  // namespace
}  // namespace quil
