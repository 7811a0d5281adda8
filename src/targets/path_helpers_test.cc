#include "targets/path_helpers.h"

#include <string>

#include "gtest/gtest.h"

namespace quil {
namespace {

using std::string_literals::operator""s;

TEST(PathHelpersTest, TrimNullCutsAtTheFirstNul) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {{"abc", "abc"},
               {"", ""},
               {"\0abc"s, ""},
               {"abc\0def"s, "abc"},
               {"abc\0\0\0"s, "abc"},
               {"C:\\WINDOWS\\system32" + std::string(235, '\0'),
                "C:\\WINDOWS\\system32"}};
  for (const auto& c : cases) EXPECT_EQ(TrimNull(c.in), c.out);
}

}  // namespace
}  // namespace quil
