/*
 * Runs the parser over two tables of argument lists, one it must accept and one it must refuse,
 * against a single set of known options. Accepted lists are compared by words and options
 * separately, refused ones by the exact message.
 */
#include "app/command_line.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace quil {
namespace {

const std::vector<KnownOption> kKnown = {
    {{"--log", "-l"}, true},
    {{"--quiet", "-q"}, false},
};

// The options are expected under their first name, so "-l" comes back as "--log".
TEST(CommandLineTest, ReadsWordsOptionsAndFlags) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> words;
    std::vector<std::string> options;  // "name=value"
  } cases[] = {
      {{"a", "-l", "x.log", "b"}, {"a", "b"}, {"--log=x.log"}},
      {{"--log=x=y", "-q"}, {}, {"--log=x=y", "--quiet="}},
      {{"--log", "-q"}, {}, {"--log=-q"}},  // a value may look like an option
      {{"-", "", "--", "-q", "--log"}, {"-", "", "-q", "--log"}, {}},
      {{"-l", "1", "--log", "2"}, {}, {"--log=1", "--log=2"}},
  };
  for (const auto& c : cases) {
    // Fresh for each case, since the parser appends to what it is given.
    CommandLine parsed;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(c.args, 0, kKnown, &parsed, &error)) << error;
    EXPECT_EQ(parsed.words, c.words);
    std::vector<std::string> options;
    for (const CommandLine::Option& o : parsed.options) {
      // A flag has an empty value and so reads "--quiet=".
      options.push_back(o.name + "=" + o.value);
    }
    EXPECT_EQ(options, c.options);
  }
}

TEST(CommandLineTest, RefusesWhatItCannotRead) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--what"}, "unknown option '--what'"},
      {{"-x=1"}, "unknown option '-x=1'"},
      {{"--quiet=yes"}, "option '--quiet' takes no value"},
      {{"a", "--log"}, "option '--log' needs a value"},
  };
  for (const auto& c : cases) {
    CommandLine parsed;
    std::string error;
    // In "a --log" the word is stored before the refusal; only the result and the message are
    // compared.
    EXPECT_FALSE(ParseCommandLine(c.args, 0, kKnown, &parsed, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace quil
