// How both command-line programs read their arguments: words, options that
// take a value ("--log FILE" or "--log=FILE"; short names only the first
// way), and flags that take none. "--" ends the options; "-" alone and the
// empty argument are words.

#ifndef QUIL_APP_COMMAND_LINE_H_
#define QUIL_APP_COMMAND_LINE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace quil {

struct KnownOption {
  // Every name of the option; the first is the one it is reported by.
  std::vector<std::string> names;
  bool takes_value = false;
};

struct CommandLine {
  struct Option {
    std::string name;  // its first name among the known ones
    std::string value;
  };
  std::vector<std::string> words;
  // In the order given; an option given twice is there twice.
  std::vector<Option> options;
};

// Reads `args` from index `first` by `known` into `*parsed`. False, with a
// message for the user in `*error`, for an unknown option, a flag given a
// value or an option missing its value.
bool ParseCommandLine(const std::vector<std::string>& args, size_t first,
                      const std::vector<KnownOption>& known,
                      CommandLine* parsed, std::string* error);

}  // namespace quil

#endif  // QUIL_APP_COMMAND_LINE_H_
