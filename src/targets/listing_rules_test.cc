#include "targets/listing_rules.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace quil {
namespace {

TEST(ListingRulesTest, MasksMatchAsTheWin32SearchDoes) {
  const struct {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"worm.exe", "*.*", true},
      {"README", "*.*", true},          // no dot, still taken
      {"kernel32.DLL", "*.dll", true},  // letters without case
      {"kernel32.dll.bak", "*.dll", false},
      {"a.dll", "?.dll", true},
      {"ab.dll", "?.dll", false},
      {".dll", "*.dll", true},
      {"x", "*", true},
      {"", "*", true},
      {"abcabd", "*abd", true},  // the star backs off and tries again
      {"abcab", "*abd", false},
      {"a*b", "a*b", true},
      {"\xC4rger.exe", "\xE4*.exe", false},  // only ASCII letters fold
      {"\xC4rger.exe", "\xC4*.EXE", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches)
        << c.name << " with " << c.mask;
  }
}

// '?' also takes nothing before a dot or at the end, a star before a dot
// stops at the last dot, and dots and blanks ending a mask go: what the
// Win32 search does (and Wine's does not).
TEST(ListingRulesTest, QuestionMarksAndDotsFollowTheWin32Search) {
  const struct {
    const char* mask;
    std::vector<std::string> names;
  } cases[] = {
      {"c?.txt", {"c.txt", "cc.txt", "C.TXT"}},
      {"*.com?", {"a.com", "B.COM", "x.b.com", "a.comx"}},
      {"noext??", {"noext", "noext1", "noext12"}},
      {"noext?", {"noext", "noext1"}},
      {"*.",
       {"a.com", "B.COM", "x.b.com", "a.comx", "c.txt", "cc.txt", "C.TXT",
        "noext", "noext1", "noext12", "ccc.txt"}},
      {"*.txt", {"c.txt", "cc.txt", "C.TXT", "ccc.txt"}},
      {"x*.com", {"x.b.com"}},
      {"??.txt", {"c.txt", "cc.txt", "C.TXT"}},
  };
  const std::vector<std::string> names = {
      "a.com", "B.COM", "x.b.com", "a.comx",  "c.txt",  "cc.txt",
      "C.TXT", "noext", "noext1",  "noext12", "ccc.txt"};
  for (const auto& c : cases) {
    std::vector<std::string> matched;
    for (const std::string& name : names) {
      if (MatchesMask(name, c.mask)) matched.push_back(name);
    }
    std::vector<std::string> expected = c.names;
    std::sort(matched.begin(), matched.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(matched, expected) << c.mask;
  }
}

TEST(ListingRulesTest, ListingOrderIsCaseBlindThenByBytes) {
  std::vector<std::string> names = {"b",   "A", "a b", "a",
                                    "a-b", "B", "a.b", "_"};
  std::sort(names.begin(), names.end(), ListingOrder);
  // '_' lies between the capitals and the small letters, which are folded.
  EXPECT_EQ(names, (std::vector<std::string>{"_", "A", "a", "a b", "a-b", "a.b",
                                             "B", "b"}));
}

TEST(ListingRulesTest, MappedPathsKeepSpacesAndSkipAnonymousLines) {
  const char maps[] =
      "55d0c000-55d0d000 r--p 00000000 08:01 1234    /usr/bin/quil scan\n"
      "7f00-7f01 rw-p 00000000 00:00 0 \n"
      "7f01-7f02 r-xp 00001000 08:01 99  /lib/x.so (deleted)\n"
      "7ffd-7ffe rw-p 00000000 00:00 0                          [stack]\n"
      "short line\n"
      "7f02-7f03 r--p 00000000 08:01 7 /no/newline/at/end";
  EXPECT_EQ(MappedPaths(maps), (std::vector<std::string>{
                                   "/usr/bin/quil scan", "/lib/x.so (deleted)",
                                   "[stack]", "/no/newline/at/end"}));
  EXPECT_TRUE(MappedPaths("").empty());
}

}  // namespace
}  // namespace quil
