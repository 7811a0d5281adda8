#include "app/sigtool.h"

#include <map>
#include <memory>
#include <set>

#include "app/command_line.h"
#include "app/sigtool_tool.h"
#include "base/text.h"
#include "engine/fingerprint.h"
#include "engine/work_record.h"
#include "quil/build_config.h"
#include "sigdb/database_password.h"
#include "sigdb/integrity.h"

namespace quil {

namespace sigtool {

namespace {

constexpr char kUsage[] =
    "Usage: quil-sigtool COMMAND [ARGS]\n"
    "\n"
    "Makes, shows and checks Quil Scanner signature databases.\n"
    "\n"
    "Commands:\n"
    "  fingerprint [--start N] [--end N] FILE\n"
    "      print the fingerprint of FILE\n"
    "  signature NAME FILE [--start N] [--end N] [--min N] [--max N]\n"
    "      print a signature list line for FILE\n"
    "  make LIST.tsv OUT.sig [--check CHECKFILE] [--time \"yyyy-mm-dd "
    "hh:mm:ss\"]\n"
    "      write an enciphered database and its check file; LIST.tsv may\n"
    "      have at most 1 MiB (1048576 bytes)\n"
    "  show DB.sig\n"
    "      print the last-update text and the records of a database\n"
    "  check [--repair-time] DB.sig [CHECKFILE]\n"
    "      tell whether a database matches its check file; --repair-time\n"
    "      sets back a modification time that a copy has shifted\n"
    "  explain DB.sig FILE [--tolerance N] [--check CHECKFILE]\n"
    "      tell, signature by signature, why FILE is identified or not\n"
    "\n"
    "'quil-sigtool COMMAND --help' describes one command.\n"
    "The database password is the built-in one unless the environment\n"
    "variable QUIL_DATABASE_PASSWORD is set.\n"
    "'quil-sigtool --version' shows the version.\n";

constexpr char kFingerprintHelp[] =
    "Usage: quil-sigtool fingerprint [--start N] [--end N] FILE\n"
    "\n"
    "Prints the fingerprint of FILE as the scanner computes it for a\n"
    "signature with StartPos N (--start) and EndPos N (--end); both default\n"
    "to 0, the whole file. Positions count from 1 and --end is inclusive.\n"
    "\n"
    "Exit status: 0 done; 2 the file could not be read (\"[error]\" is\n"
    "printed when it cannot be opened) or bad arguments.\n";

constexpr char kSignatureHelp[] =
    "Usage: quil-sigtool signature NAME FILE [--start N] [--end N] [--min N]\n"
    "                              [--max N]\n"
    "\n"
    "Prints one TAB-separated line for a signature list: NAME, MinSize,\n"
    "MaxSize, StartPos, EndPos and the fingerprint of FILE for that stretch.\n"
    "--min and --max default to the size of FILE, --start and --end to 0.\n"
    "NAME has at most 40 characters.\n";

constexpr char kMakeHelp[] =
    "Usage: quil-sigtool make LIST.tsv OUT.sig [--check CHECKFILE]\n"
    "                         [--time \"yyyy-mm-dd hh:mm:ss\"]\n"
    "\n"
    "Enciphers the signature list LIST.tsv into the database OUT.sig, gives\n"
    "it the modification time --time (local time, years 1900 to 2147;\n"
    "default now) and writes the check file (default OUT.chk: the name of\n"
    "OUT.sig with .chk in place of its extension). Both are written under new "
    "names first and replace the old\n"
    "ones only once both are complete: a make that fails leaves them as they\n"
    "were. OUT.sig and CHECKFILE must be other files than LIST.tsv and than\n"
    "each other.\n"
    "\n"
    "LIST.tsv: at most 1 MiB (1048576 bytes); a database holds at most\n"
    "32765 bytes of text, so that leaves ample room for comments. '#'\n"
    "comment lines; the first other line is the last-update text; then one\n"
    "record per line: name, MinSize, MaxSize, StartPos, EndPos, Checksum,\n"
    "separated by TABs. At most 513 records. Sizes and positions are 0 or\n"
    "more, MinSize at most MaxSize, and Checksum a fingerprint as\n"
    "'fingerprint' prints it (groups of 8 upper-case hexadecimal digits,\n"
    "each beginning with 1): the scanner could never match a record\n"
    "without, so make refuses it.\n"
    "\n"
    "The database is bound to its modification time: copy it only in ways\n"
    "that keep the time.\n";

constexpr char kShowHelp[] =
    "Usage: quil-sigtool show DB.sig\n"
    "\n"
    "Deciphers DB.sig and prints \"last update: \" and its header, then one\n"
    "TAB-separated line per record: name, MinSize, MaxSize, StartPos,\n"
    "EndPos, Checksum.\n";

constexpr char kCheckHelp[] =
    "Usage: quil-sigtool check [--repair-time] DB.sig [CHECKFILE]\n"
    "\n"
    "Compares DB.sig, its bytes and modification time, with line 2 of its\n"
    "check file (default DB.chk beside DB.sig). Prints \"intact\" (exit 0)\n"
    "or \"damaged or modified\" (exit 1); a missing file is exit 2, and so\n"
    "is an intact database that the scanner refuses, such as one that does\n"
    "not decipher to signatures with the database password.\n"
    "\n"
    "A database whose local time reading moved (the machine or the user\n"
    "changed time zone, or it was copied from another zone) passes when\n"
    "exactly one time whole quarter hours away, up to 26 hours either way,\n"
    "seconds kept, matches its check file; that time is printed, as the\n"
    "scanners log it, and nothing on disk is changed.\n"
    "\n"
    "--repair-time: for a database whose bytes are intact but whose\n"
    "modification time was shifted, as a copy or an unpacked archive does\n"
    "between time zones or across daylight saving, finds the time back.\n"
    "It tries the local times whole quarter hours away from the present one,\n"
    "up to 26 hours either way, seconds kept. When exactly one of them\n"
    "matches the check file, it becomes the modification time again, the\n"
    "shift is printed (\"moved by +1 h 00 min\") and the exit status is 0;\n"
    "otherwise nothing is changed and the exit status is 1. A time that the\n"
    "clocks skip here cannot be given to the file and does not count. It\n"
    "never changes a byte of DB.sig and never writes a check file, so it\n"
    "cannot make a changed database pass.\n";

constexpr char kExplainHelp[] =
    "Usage: quil-sigtool explain DB.sig FILE [--tolerance N]\n"
    "                            [--check CHECKFILE]\n"
    "\n"
    "Reads DB.sig as the scanner does (its check file, default DB.chk, must\n"
    "match) and tells, for every signature whose size window admits FILE\n"
    "(widened by the tolerance N, 0 to 20, as a scan with it does), one\n"
    "TAB-separated line: the signature's name, its size window, and\n"
    "\"match\" or \"no match\" with how the fingerprint of FILE compares:\n"
    "\"exact\", or the blocks compared, the digits that differ in percent\n"
    "against the tolerance, the first block that differs and the largest\n"
    "deviation of one block's sum. The last line is the scanner's verdict:\n"
    "the first exact match, else the first within the tolerance.\n"
    "\n"
    "Exit status: 0 not identified, 1 identified, 2 the database refused,\n"
    "the file unreadable or bad arguments.\n";

// Splits `args` into positional words, the options of `allowed`, each of
// which takes a value ("--end 68" or "--end=68"), and the `flags`, which
// take none.
bool ParseArguments(const std::vector<std::string>& args, size_t first,
                    const std::set<std::string>& allowed,
                    const std::set<std::string>& flags, Arguments* parsed,
                    std::string* error) {
  std::vector<KnownOption> known = {{{"--help", "-h"}, false}};
  for (const std::string& name : allowed) known.push_back({{name}, true});
  for (const std::string& name : flags) known.push_back({{name}, false});
  CommandLine line;
  if (!ParseCommandLine(args, first, known, &line, error)) return false;
  parsed->positional = std::move(line.words);
  for (CommandLine::Option& option : line.options) {
    if (option.name == "--help") {
      parsed->help = true;
    } else if (flags.count(option.name) != 0) {
      parsed->flags.insert(option.name);
    } else {
      parsed->options[option.name] = std::move(option.value);
    }
  }
  return true;
}

}  // namespace

int Tool::Run(const std::vector<std::string>& args) {
  if (args.empty()) {
    err_ << kUsage;
    return kError;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out_ << kUsage;
    return kOk;
  }
  if (command == "--version") {
    out_ << kProgram << " " << QUIL_VERSION << "\n";
    return kOk;
  }
  if (command == "fingerprint") {
    return Dispatch(args, {"--start", "--end"}, kFingerprintHelp, 1, 1,
                    &Tool::Fingerprint);
  }
  if (command == "signature") {
    return Dispatch(args, {"--start", "--end", "--min", "--max"},
                    kSignatureHelp, 2, 2, &Tool::Signature);
  }
  if (command == "make") {
    return Dispatch(args, {"--check", "--time"}, kMakeHelp, 2, 2, &Tool::Make);
  }
  if (command == "show") {
    return Dispatch(args, {}, kShowHelp, 1, 1, &Tool::Show);
  }
  if (command == "explain") {
    return Dispatch(args, {"--tolerance", "--check"}, kExplainHelp, 2, 2,
                    &Tool::Explain);
  }
  if (command == "check") {
    return Dispatch(args, {}, kCheckHelp, 1, 2, &Tool::Check,
                    {"--repair-time"});
  }
  return Fail("unknown command '" + command + "'; try 'quil-sigtool --help'");
}

int Tool::Dispatch(const std::vector<std::string>& args,
                   const std::set<std::string>& allowed, const char* help,
                   size_t min_positional, size_t max_positional,
                   Command command, const std::set<std::string>& flags) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args, 1, allowed, flags, &parsed, &error)) {
    err_ << kProgram << ": " << Printable(args[0]) << ": " << Printable(error)
         << "\n\n"
         << help;
    return kError;
  }
  if (parsed.help) {
    out_ << help;
    return kOk;
  }
  if (parsed.positional.size() < min_positional ||
      parsed.positional.size() > max_positional) {
    err_ << kProgram << ": " << args[0] << ": wrong number of arguments\n\n"
         << help;
    return kError;
  }
  return (this->*command)(parsed);
}

int Tool::Fail(const std::string& message) {
  // Names, options and texts from files are in it as given.
  err_ << kProgram << ": " << Printable(message) << "\n";
  return kError;
}

bool Tool::NumberOption(const Arguments& a, const std::string& name,
                        int32_t* value) {
  const auto it = a.options.find(name);
  if (it == a.options.end()) return true;
  if (!ParseInt32(it->second, value)) {
    Fail("option '" + name + "': '" + it->second +
         "' is not a whole number within 32 bits");
    return false;
  }
  return true;
}

bool Tool::ComputeFingerprint(const std::string& path, SignatureRecord sig,
                              std::string* fingerprint) {
  WorkRecord work;
  std::vector<std::string> problems;
  *fingerprint = quil::Fingerprint(
      env_, path, sig, work,
      [&](const std::string& line) { problems.push_back(line); });
  for (const std::string& line : problems) {
    const size_t tab = line.rfind('\t');
    Fail(path + ": " + line.substr(tab + 1));
  }
  return problems.empty();
}

std::string Tool::CheckPathOption(const Arguments& a,
                                  const std::string& database) const {
  const auto it = a.options.find("--check");
  return it != a.options.end()
             ? it->second
             : CheckFileBeside(database, env_.PathSeparator());
}

int Tool::LoadFailed(const std::string& what, const RunTimeError& e) {
  if (e.number() != err::kNotSignatures) return Fail(what + ": " + e.what());
  Fail(what + ": " + DescribeError(e.number()) + ": " + kWrongPasswordHint);
  return Fail(what + ": " + e.detail());
}

}  // namespace sigtool

int RunSigtool(Env& env, const std::vector<std::string>& args,
               std::ostream& out, std::ostream& err) {
  return sigtool::Tool(env, out, err).Run(args);
}

}  // namespace quil
