/*
 * Checks the reading, stripping and escaping of access marks against each other on the same
 * captions.
 */
#include "toolkit/access_key.h"

#include <string>

#include "gtest/gtest.h"

namespace quil::ui {
namespace {

TEST(AccessKeyTest, ReadsTheMarkedLetterAndTheShownCaption) {
  // The literals with \xDF are split before "e" because 'e' is a hex digit and would otherwise be
  // read as part of the escape.
  const struct {
    const char* caption;
    char key;
    const char* shown;
  } cases[] = {
      {"&Scan", 's', "Scan"},
      {"S&top", 't', "Stop"},
      {"Stop && exit", 0, "Stop & exit"},
      {"Save && &go", 'g', "Save & go"},
      {"&&&Quit", 'q', "&Quit"},
      {"Plain", 0, "Plain"},
      {"", 0, ""},
      {"Ends with &", 0, "Ends with "},
      {"&1st", '1', "1st"},
      {"&Gr\xD6\xDF"
       "e",
       'g',
       "Gr\xD6\xDF"
       "e"},
      {"&\xC4nderung", '\xC4', "\xC4nderung"},  // only ASCII is lowered
      {"&a and &b", 'a', "a and b"},            // the first one counts
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccessKey(c.caption), c.key) << c.caption;
    EXPECT_EQ(WithoutAccessMarks(c.caption), c.shown) << c.caption;
  }
}

// Escaping must survive a round trip: stripping the marks gives back the text, even for "&&",
// which becomes four ampersands in between.
TEST(AccessKeyTest, EscapedTextShowsAsWrittenAndHasNoKey) {
  for (const char* text : {"Save & go", "&&", "a&b&c", "none", ""}) {
    const std::string escaped = EscapeAccessMarks(text);
    EXPECT_EQ(AccessKey(escaped), 0) << text;
    EXPECT_EQ(WithoutAccessMarks(escaped), text) << text;
  }
  EXPECT_EQ(EscapeAccessMarks("Save & go"), "Save && go");
}

}  // namespace
}  // namespace quil::ui
