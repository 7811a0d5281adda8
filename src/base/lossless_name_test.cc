#include "base/lossless_name.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

TEST(LosslessNameTest, Base64RoundTripsAndRefusesWhatIsNone) {
  for (const std::string& bytes :
       {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
        std::string("\0\xFF\x80 tail", 8)}) {
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
  }
  EXPECT_EQ(Base64Encode("foob"), "Zm9vYg==");
  EXPECT_EQ(Base64Decode("Zm9vYg"), "foob");
  for (const char* bad : {"Zm9vY", "Zm9v!A==", "Zm9vYh=="}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
}

#ifndef _WIN32
// Valid UTF-8 is kept as it is; only what is not takes its bytes along.
TEST(LosslessNameTest, ReadableNamesAreValidUtf8) {
  const struct {
    std::string name;
    std::string readable;
    bool needs_bytes;
  } cases[] = {
      {"plain.exe", "plain.exe", false},
      {"caf\xC3\xA9", "caf\xC3\xA9", false},
      {"bad\xFF.exe", "bad\xEF\xBF\xBD.exe", true},
      {"cut\xC3", "cut\xEF\xBF\xBD", true},
      {"surrogate\xED\xA0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       true},
  };
  for (const auto& c : cases) {
    bool exact = false;
    EXPECT_EQ(ReadableName(c.name, &exact), c.readable) << c.name;
    EXPECT_EQ(exact, !c.needs_bytes) << c.name;
    if (exact) {
      EXPECT_EQ(NameFromReadable(c.readable), c.name);
    }
  }
}
#endif

// A file's system name: the bytes of Linux as they are; on Windows the
// UTF-8 of its wide name, which the core's code page form may not hold.
TEST(LosslessNameTest, SystemNamesAndTheCoresForm) {
  const struct {
    std::string core;    // the core's form of the name
    std::string system;  // as the file system holds it
    bool lossless;       // whether the core's form gives it back
  } cases[] = {
      {"plain.exe", "plain.exe", true},
#ifdef _WIN32
      {"caf\xE9.exe", "caf\xC3\xA9.exe", true},
      {"?\xF3"
       "d?.exe",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA.exe",
       false},
#else
      {"caf\xC3\xA9.exe", "caf\xC3\xA9.exe", true},
      {"bad\xFF.exe", "bad\xFF.exe", true},
#endif
  };
  for (const auto& c : cases) {
    if (c.lossless) {
      EXPECT_EQ(SystemNameOf(c.core), c.system) << c.core;
    }
    EXPECT_EQ(CoreNameOf(c.system), c.core) << c.core;
  }
  bool exact = false;
  EXPECT_EQ(ReadableSystemName("\xC5\x81\xC3\xB3"
                               "d\xC5\xBA",
                               &exact),
            "\xC5\x81\xC3\xB3"
            "d\xC5\xBA");
  EXPECT_TRUE(exact);
  EXPECT_EQ(ReadableSystemName("bad\xFF", &exact), "bad\xEF\xBF\xBD");
  EXPECT_FALSE(exact);
}

}  // namespace
}  // namespace quil
