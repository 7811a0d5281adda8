// quil-scan's command line: its options, the checks they must pass before
// a scan starts, and the --help text.

#ifndef QUIL_APP_SCAN_OPTIONS_H_
#define QUIL_APP_SCAN_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/scan_cli.h"
#include "engine/read_ahead.h"
#include "engine/scan_window.h"
#include "remedy/remedy.h"

namespace quil::scan_cli {

// The exit statuses.
inline constexpr int kClean = 0;
inline constexpr int kIdentified = 1;
inline constexpr int kError = 2;

extern const char kUsage[];

// The actions' names on the command line and in the report, by the index
// of the window's action option.
inline constexpr std::string_view kActionNames[] = {"report", "prompt",
                                                    "disable", "remove"};
static_assert(kReportOnly == 0 && kPromptUser == 1 && kAutoDisable == 2 &&
              kAutoRemove == 3);

struct Options {
  std::vector<std::string> paths;
  std::optional<std::string> file_list;
  bool null_separated = false;
  bool full = false;
  WalkRules walk;
  int16_t action = kReportOnly;
  int16_t tolerance = 0;
  int jobs = kDefaultJobs;
  // No log file unless one is named: standard output has the lines.
  std::optional<std::string> log;
  std::optional<std::string> report;
  bool list_clean = false;
  std::optional<std::string> database;
  std::optional<std::string> check;
  std::vector<std::string> windows_roots;
  bool quiet = false;
  bool infected = false;
  bool no_summary = false;
  bool explain = false;
  bool no_journal = false;
  std::optional<std::string> undo;
  bool help = false;
  bool version = false;
};

// Reads `args` into `*o`; false, with the reason in `*error`, for an
// unknown option, a missing value or a value out of range.
bool ParseOptions(const std::vector<std::string>& args, Options* o,
                  std::string* error);

// The paths of a list file: one a line (a CR before the line end is no
// part of the path) or NUL-terminated; empty ones are left out.
std::vector<std::string> ListedPaths(const std::string& contents, bool nul);

// What a scan needs beyond the words: the paths of -f's list added to
// PATHs, --windows-root's folders made full and each installation named
// once, --full's drives added to the paths. False, after saying why on
// `err`, for options that do not go together or cannot be met here.
bool CompleteOptions(const System& sys, const ConsoleState& console,
                     const InstallationFinder* finder, Options* o,
                     std::ostream& err);

}  // namespace quil::scan_cli

#endif  // QUIL_APP_SCAN_OPTIONS_H_
