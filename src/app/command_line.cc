/*
 * Sorts the arguments in one pass from left to right: each becomes a word, or is looked up among
 * the known options and stored under that option's first name. Words and options go to separate
 * lists, so their order relative to each other is not kept. The pass stops at the first argument
 * it cannot read; what was stored before it stays in the result.
 */
#include "app/command_line.h"

#include <algorithm>
#include <optional>

namespace quil {

bool ParseCommandLine(const std::vector<std::string>& args, size_t first,
                      const std::vector<KnownOption>& known,
                      CommandLine* parsed, std::string* error) {
  bool options_done = false;
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_done || a.size() < 2 || a[0] != '-') {
      parsed->words.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    std::string name = a;
    std::optional<std::string> inline_value;
    // Only a double dash splits, at the first '=': "--log=x=y" has the value "x=y", while "-l=x"
    // is looked up whole.
    if (a.rfind("--", 0) == 0) {
      if (const size_t eq = a.find('='); eq != std::string::npos) {
        name = a.substr(0, eq);
        inline_value = a.substr(eq + 1);
      }
    }
    const auto option =
        std::find_if(known.begin(), known.end(), [&](const KnownOption& s) {
          return std::find(s.names.begin(), s.names.end(), name) !=
                 s.names.end();
        });
    if (option == known.end()) {
      *error = "unknown option '" + name + "'";
      return false;
    }
    if (!option->takes_value) {
      if (inline_value) {
        *error = "option '" + name + "' takes no value";
        return false;
      }
      parsed->options.push_back({option->names.front(), {}});
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        *error = "option '" + name + "' needs a value";
        return false;
      }
      // Steps past the value, so that it is not read again as an argument.
      inline_value = args[++i];
    }
    parsed->options.push_back({option->names.front(), *inline_value});
  }
  return true;
}

}  // namespace quil
