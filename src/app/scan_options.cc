#include "app/scan_options.h"

#include <algorithm>
#include <iterator>

#include "app/command_line.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/error_text.h"
#include "targets/path_helpers.h"

namespace quil::scan_cli {

const char kUsage[] =
    "Usage: quil-scan [OPTIONS] [PATH...]\n"
    "\n"
    "Scans each PATH (a folder's whole tree, or a file), or without PATH the\n"
    "running processes and the start-up places, for the files of the\n"
    "signature database.\n"
    "\n"
    "Options:\n"
    "  -a, --action ACTION   what to do with an identified file:\n"
    "                        report (default), prompt, disable (terminate\n"
    "                        its process, rename it to *.VIR) or remove\n"
    "                        (terminate its process, delete it)\n"
    "  -t, --tolerance N     signature tolerance in percent, 0 to 20\n"
    "  -l, --log FILE        also write the log to FILE (CR LF line ends);\n"
    "                        without it, or with -, the log goes to\n"
    "                        standard output only\n"
    "      --list-clean      list clean files in the log\n"
    "      --exclude PATTERN  do not examine files whose name matches the\n"
    "                        shell PATTERN (with a / or \\: whose path does);\n"
    "                        may be given more than once\n"
    "      --exclude-dir PATTERN  do not enter such folders\n"
    "      --one-file-system  do not enter folders on another file system\n"
    "                        than the PATH's\n"
    "  -j, --jobs N          files read at once ahead of their turn, 1 to\n"
    "                        64 (default 8; 1: each file in its turn); the\n"
    "                        log is the same for any N\n"
    "  -f, --file-list LIST  scan the paths listed in the file LIST, one a\n"
    "                        line (- for standard input); with PATHs too\n"
    "  -0, --null            the list's paths end with NUL, not a line end,\n"
    "                        as find -print0 writes them\n"
    "      --database FILE   signature database (default quil.sig beside\n"
    "                        the program)\n"
    "      --check FILE      its check file (default: the database's name\n"
    "                        with .chk in place of its extension)\n"
    "      --windows-root DIR  scan the start-up places of the Windows\n"
    "                        installation whose system drive is mounted at\n"
    "                        DIR (Linux; may be given more than once); with\n"
    "                        PATHs, those are walked after it\n"
    "      --full            after the start-up places, walk the whole drive\n"
    "                        of each --windows-root too\n"
    "  -q, --quiet           print no progress, no header and no clean\n"
    "                        lines: only hits, what was done to them,\n"
    "                        errors and the verdict\n"
    "  -i, --infected        print only the lines of identified files\n"
    "      --no-summary      print no summary block after the log lines\n"
    "      --report FILE     also write a report for programs to FILE: JSON\n"
    "                        Lines, one record per identified file, per\n"
    "                        item not examined, per act of the undo\n"
    "                        journal, and a summary\n"
    "      --explain         after each hit, tell on standard error why:\n"
    "                        the signature, its size window and how the\n"
    "                        file's fingerprint compared\n"
    "      --no-journal      keep no undo journal of what disable, remove\n"
    "                        and prompt do (by default it goes beside the\n"
    "                        log file, quil.log -> quil.undo, or into the\n"
    "                        current folder)\n"
    "      --undo JOURNAL    put back what the scan of JOURNAL renamed and\n"
    "                        the RunOnce values it blanked, where they are\n"
    "                        still as it left them; one line each\n"
    "  -h, --help            show this help\n"
    "  -V, --version         show the version\n"
    "\n"
    "Exit status: 0 clean, 1 at least one file identified, 2 an error (the\n"
    "database refused, a bad option, a missing PATH, a log file or report\n"
    "that cannot be written), a file or folder that could not be examined,\n"
    "or a scan cancelled with Ctrl+C.\n";

// The usage text names them.
static_assert(kDefaultJobs == 8 && kMostJobs == 64);

bool ParseOptions(const std::vector<std::string>& args, Options* o,
                  std::string* error) {
  static const std::vector<KnownOption> kKnown = {
      {{"--action", "-a"}, true},   {{"--tolerance", "-t"}, true},
      {{"--log", "-l"}, true},      {{"--database"}, true},
      {{"--check"}, true},          {{"--windows-root"}, true},
      {{"--list-clean"}, false},    {{"--quiet", "-q"}, false},
      {{"--explain"}, false},       {{"--infected", "-i"}, false},
      {{"--no-summary"}, false},    {{"--file-list", "-f"}, true},
      {{"--null", "-0"}, false},    {{"--exclude"}, true},
      {{"--exclude-dir"}, true},    {{"--one-file-system"}, false},
      {{"--full"}, false},          {{"--report"}, true},
      {{"--no-journal"}, false},    {{"--undo"}, true},
      {{"--jobs", "-j"}, true},     {{"--help", "-h"}, false},
      {{"--version", "-V"}, false},
  };
  CommandLine parsed;
  if (!ParseCommandLine(args, 0, kKnown, &parsed, error)) return false;
  o->paths = parsed.words;
  for (const CommandLine::Option& option : parsed.options) {
    const std::string& name = option.name;
    const std::string& v = option.value;
    if (name == "--action") {
      const auto* end = std::end(kActionNames);
      const auto* found = std::find(std::begin(kActionNames), end, v);
      if (found == end) {
        *error = "unknown action '" + v + "' (report, prompt, disable, remove)";
        return false;
      }
      o->action = static_cast<int16_t>(found - std::begin(kActionNames));
    } else if (name == "--tolerance") {
      int32_t t = 0;
      if (!ParseInt32(v, &t) || t < 0 || t > 20) {
        *error = "the tolerance must be a whole number from 0 to 20, not '" +
                 v + "'";
        return false;
      }
      o->tolerance = static_cast<int16_t>(t);
    } else if (name == "--jobs") {
      int32_t j = 0;
      if (!ParseInt32(v, &j) || j < 1 || j > kMostJobs) {
        *error = "the jobs must be a whole number from 1 to " +
                 std::to_string(kMostJobs) + ", not '" + v + "'";
        return false;
      }
      o->jobs = j;
    } else if (name == "--log") {
      o->log = v;
    } else if (name == "--report") {
      o->report = v;
    } else if (name == "--database") {
      o->database = v;
    } else if (name == "--check") {
      o->check = v;
    } else if (name == "--windows-root") {
      o->windows_roots.push_back(v);
    } else if (name == "--list-clean") {
      o->list_clean = true;
    } else if (name == "--quiet") {
      o->quiet = true;
    } else if (name == "--exclude") {
      o->walk.exclude.push_back(v);
    } else if (name == "--exclude-dir") {
      o->walk.exclude_dir.push_back(v);
    } else if (name == "--full") {
      o->full = true;
    } else if (name == "--one-file-system") {
      o->walk.one_file_system = true;
    } else if (name == "--file-list") {
      o->file_list = v;
    } else if (name == "--null") {
      o->null_separated = true;
    } else if (name == "--no-summary") {
      o->no_summary = true;
    } else if (name == "--infected") {
      o->infected = true;
    } else if (name == "--explain") {
      o->explain = true;
    } else if (name == "--no-journal") {
      o->no_journal = true;
    } else if (name == "--undo") {
      o->undo = v;
    } else if (name == "--help") {
      o->help = true;
    } else if (name == "--version") {
      o->version = true;
    }
  }
  return true;
}

std::vector<std::string> ListedPaths(const std::string& contents, bool nul) {
  std::vector<std::string> paths;
  const char end = nul ? '\0' : '\n';
  size_t start = 0;
  while (start < contents.size()) {
    size_t stop = contents.find(end, start);
    if (stop == std::string::npos) stop = contents.size();
    std::string path = contents.substr(start, stop - start);
    if (!nul && !path.empty() && path.back() == '\r') path.pop_back();
    if (!path.empty()) paths.push_back(std::move(path));
    start = stop + 1;
  }
  return paths;
}

bool CompleteOptions(const System& sys, const ConsoleState& console,
                     const InstallationFinder* finder, Options* options,
                     std::ostream& err) {
  Options& o = *options;
  // Standard output carries the log lines, which a reader of JSON Lines
  // could not tell from records.
  if (o.report && *o.report == "-") {
    err << "quil-scan: --report - would mix the report with the log lines on "
           "standard output; name a file\n";
    return false;
  }
  if (o.null_separated && !o.file_list) {
    err << "quil-scan: -0 is for the list of -f\n";
    return false;
  }
  if (o.file_list) {
    std::string contents;
    Status s;
    if (*o.file_list == "-") {
      if (o.action == kPromptUser) {
        err << "quil-scan: --action prompt reads its answers from standard "
               "input, which -f - takes\n";
        return false;
      }
      if (console.input == nullptr) {
        s = Status::Error(err::kBadFileNameOrNumber);
      } else {
        contents.assign(std::istreambuf_iterator<char>(*console.input), {});
        if (console.input->bad()) s = Status::Error(err::kIoError);
      }
    } else {
      s = ReadWholeFile(sys.files, *o.file_list, &contents);
    }
    if (!s.ok()) {
      err << "quil-scan: " << Printable(*o.file_list) << ": "
          << DescribeError(s.number()) << "\n";
      return false;
    }
    const std::vector<std::string> listed =
        ListedPaths(contents, o.null_separated);
    if (listed.empty() && o.paths.empty()) {
      err << "quil-scan: " << Printable(*o.file_list) << " names no path\n";
      return false;
    }
    o.paths.insert(o.paths.end(), listed.begin(), listed.end());
  }
  if (o.full && o.windows_roots.empty()) {
    err << "quil-scan: --full walks the drive of a --windows-root\n";
    return false;
  }
  if (!o.windows_roots.empty() && finder == nullptr) {
    err << "quil-scan: --windows-root reads an installation's hives from "
           "Linux; here, scan its drive as a PATH\n";
    return false;
  }
  // One installation named twice (by another path, a link, a bind mount)
  // is scanned once: a second scan would find its hive changed by the
  // first and offer its files again.
  std::vector<std::string> roots;
  std::vector<FileIdentity> seen;
  for (std::string root : o.windows_roots) {
    std::string full;
    if (sys.files.FullPath(root, &full).ok()) root = full;
    const uint32_t attributes = sys.files.GetFileAttributesA(root, nullptr);
    if (attributes == kInvalidFileAttributes ||
        (attributes & kFileAttributeDirectory) == 0) {
      err << "quil-scan: " << Printable(root) << " is not a folder\n";
      return false;
    }
    FileIdentity id;
    if (sys.files.IdentityOf(root, &id).ok()) {
      if (std::any_of(seen.begin(), seen.end(), [&](const FileIdentity& s) {
            return s.volume == id.volume && s.index == id.index;
          })) {
        continue;
      }
      seen.push_back(id);
    }
    roots.push_back(std::move(root));
  }
  o.windows_roots = std::move(roots);
  // A rescue clean in one run: the start-up places, then the whole drive.
  if (o.full) {
    o.paths.insert(o.paths.end(), o.windows_roots.begin(),
                   o.windows_roots.end());
  }
  if (o.action == kPromptUser && !console.stdin_is_terminal) {
    err << "quil-scan: --action prompt asks on a terminal, and standard input "
           "is none\n";
    return false;
  }

  return true;
}

}  // namespace quil::scan_cli
