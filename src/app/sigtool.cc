#include "app/sigtool.h"

#include <cstdint>
#include <map>
#include <set>
#include <string_view>

#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/fingerprint.h"
#include "engine/work_record.h"
#include "sigdb/cipher.h"
#include "sigdb/database_password.h"
#include "sigdb/integrity.h"
#include "sigdb/signature.h"
#include "sigdb/signature_list.h"
#include "targets/path_helpers.h"

namespace quil {

namespace {

constexpr char kProgram[] = "quil-sigtool";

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
    "      write an enciphered database and its check file\n"
    "  show DB.sig\n"
    "      print the last-update text and the records of a database\n"
    "  check DB.sig [CHECKFILE]\n"
    "      tell whether a database matches its check file\n"
    "\n"
    "'quil-sigtool COMMAND --help' describes one command.\n"
    "The database password is the built-in one unless the environment\n"
    "variable QUIL_DATABASE_PASSWORD is set.\n";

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
    "it the modification time --time (local time; default now) and writes\n"
    "the check file (default quil.chk beside OUT.sig).\n"
    "\n"
    "LIST.tsv: '#' comment lines; the first other line is the last-update\n"
    "text; then one record per line: name, MinSize, MaxSize, StartPos,\n"
    "EndPos, Checksum, separated by TABs. At most 513 records.\n"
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
    "Usage: quil-sigtool check DB.sig [CHECKFILE]\n"
    "\n"
    "Compares DB.sig, its bytes and modification time, with line 2 of its\n"
    "check file (default quil.chk beside DB.sig). Prints \"intact\" (exit 0)\n"
    "or \"damaged or modified\" (exit 1); a missing file is exit 2.\n";

constexpr int kOk = 0;
constexpr int kDamaged = 1;
constexpr int kError = 2;

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool help = false;
};

// Splits `args` into positional words and the options of `allowed`, each of
// which takes a value ("--end 68" or "--end=68"). "--" ends the options.
bool ParseArguments(const std::vector<std::string>& args, size_t first,
                    const std::set<std::string>& allowed, Arguments* parsed,
                    std::string* error) {
  bool options_done = false;
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_done || a.size() < 2 || a[0] != '-') {
      parsed->positional.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      parsed->help = true;
      continue;
    }
    std::string name = a;
    std::string value;
    bool has_value = false;
    if (const size_t eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    if (allowed.count(name) == 0) {
      *error = "unknown option '" + name + "'";
      return false;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        *error = "option '" + name + "' needs a value";
        return false;
      }
      value = args[++i];
    }
    parsed->options[name] = value;
  }
  return true;
}

class Tool {
 public:
  Tool(Env& env, std::ostream& out, std::ostream& err)
      : env_(env), out_(out), err_(err) {}

  int Run(const std::vector<std::string>& args) {
    if (args.empty()) {
      err_ << kUsage;
      return kError;
    }
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
      out_ << kUsage;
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
      return Dispatch(args, {"--check", "--time"}, kMakeHelp, 2, 2,
                      &Tool::Make);
    }
    if (command == "show") {
      return Dispatch(args, {}, kShowHelp, 1, 1, &Tool::Show);
    }
    if (command == "check") {
      return Dispatch(args, {}, kCheckHelp, 1, 2, &Tool::Check);
    }
    return Fail("unknown command '" + command + "'; try 'quil-sigtool --help'");
  }

 private:
  using Command = int (Tool::*)(const Arguments&);

  int Dispatch(const std::vector<std::string>& args,
               const std::set<std::string>& allowed, const char* help,
               size_t min_positional, size_t max_positional, Command command) {
    Arguments parsed;
    std::string error;
    if (!ParseArguments(args, 1, allowed, &parsed, &error)) {
      err_ << kProgram << ": " << args[0] << ": " << error << "\n\n" << help;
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

  int Fail(const std::string& message) {
    err_ << kProgram << ": " << message << "\n";
    return kError;
  }

  // Reads the option `name` as a 32-bit number into `*value`, which keeps
  // its default when the option is absent.
  bool NumberOption(const Arguments& a, const std::string& name,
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

  // The fingerprint of `path` for `sig`; false (after saying why) when the
  // file could not be read as a whole.
  bool ComputeFingerprint(const std::string& path, SignatureRecord sig,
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

  int Fingerprint(const Arguments& a) {
    SignatureRecord sig;
    if (!NumberOption(a, "--start", &sig.StartPos) ||
        !NumberOption(a, "--end", &sig.EndPos)) {
      return kError;
    }
    std::string fingerprint;
    const bool ok = ComputeFingerprint(a.positional[0], sig, &fingerprint);
    out_ << fingerprint << "\n";
    return ok ? kOk : kError;
  }

  int Signature(const Arguments& a) {
    const std::string& name = a.positional[0];
    const std::string& path = a.positional[1];
    if (name.empty() || name.size() > static_cast<size_t>(kMalwareNameLength) ||
        name.find_first_of(std::string("\t\0", 2)) != std::string::npos ||
        name.front() == ' ' || name.back() == ' ') {
      return Fail("the name must have 1 to 40 characters, no TAB and no "
                  "blanks at either end");
    }
    int64_t size = 0;
    const Status s = env_.FileLength(path, &size);
    if (!s.ok()) return Fail(path + ": " + DescribeError(s.number()));
    if (size > INT32_MAX) return Fail(path + ": larger than 2 GiB");
    SignatureRecord sig;
    sig.MinSize = static_cast<int32_t>(size);
    sig.MaxSize = static_cast<int32_t>(size);
    if (!NumberOption(a, "--start", &sig.StartPos) ||
        !NumberOption(a, "--end", &sig.EndPos) ||
        !NumberOption(a, "--min", &sig.MinSize) ||
        !NumberOption(a, "--max", &sig.MaxSize)) {
      return kError;
    }
    std::string fingerprint;
    if (!ComputeFingerprint(path, sig, &fingerprint)) return kError;
    out_ << name << '\t' << sig.MinSize << '\t' << sig.MaxSize << '\t'
         << sig.StartPos << '\t' << sig.EndPos << '\t' << fingerprint << "\n";
    return kOk;
  }

  int Make(const Arguments& a) {
    const std::string& list_path = a.positional[0];
    const std::string& out_path = a.positional[1];
    const auto check_it = a.options.find("--check");
    const std::string check_path = check_it != a.options.end()
                                       ? check_it->second
                                       : FolderOf(out_path, env_.PathSeparator()) + "quil.chk";

    LocalTime time = env_.Now();
    if (const auto it = a.options.find("--time"); it != a.options.end()) {
      if (!ParseDateTime(it->second, &time)) {
        return Fail("--time: '" + it->second +
                    "' is not a date and time \"yyyy-mm-dd hh:mm:ss\"");
      }
    }
    int32_t stamp = 0;
    try {
      stamp = HourStamp(time);
    } catch (const RunTimeError&) {
      return Fail("--time: the year must be before 2148");
    }

    std::string contents;
    if (const Status s = ReadWholeFile(env_, list_path, &contents); !s.ok()) {
      return Fail(list_path + ": " + DescribeError(s.number()));
    }
    SignatureList list;
    std::string error;
    if (!ParseSignatureList(contents, &list, &error)) {
      return Fail(list_path + ": " + error);
    }
    const std::string text = BuildSignatureText(list);
    if (text.size() > kMaxSignatureTextLength) {
      return Fail(list_path + ": the database text would be " +
                  std::to_string(text.size()) + " bytes; at most " +
                  std::to_string(kMaxSignatureTextLength) + " fit a database");
    }

    const std::string enciphered =
        DecryptText(text, DatabasePassword(env_), stamp);
    if (const Status s =
            WriteWholeFile(env_, out_path, DatabaseFileBytes(enciphered));
        !s.ok()) {
      return Fail(out_path + ": " + DescribeError(s.number()));
    }
    if (const Status s = env_.SetModifiedTime(out_path, time); !s.ok()) {
      return Fail(out_path + ": cannot set the modification time: " +
                  DescribeError(s.number()));
    }
    // The cipher is keyed by the hour that readers will see; a local time
    // that the clock skips (daylight saving) would come back as another.
    LocalTime written;
    if (const Status s = env_.ModifiedTime(out_path, &written);
        !s.ok() || HourStamp(written) != stamp) {
      return Fail(out_path + ": the time " + FormatDateTime(time) +
                  " does not exist in local time; choose another with --time");
    }

    std::string check_text;
    try {
      check_text = SignatureFileIntact(env_, out_path);
    } catch (const RunTimeError& e) {
      return Fail(out_path + ": " + e.what());
    }
    if (const Status s =
            WriteWholeFile(env_, check_path, MakeCheckFile(check_text));
        !s.ok()) {
      return Fail(check_path + ": " + DescribeError(s.number()));
    }
    out_ << "wrote " << out_path << " (" << list.records.size()
         << " signatures, last update \"" << list.last_update
         << "\", modified " << FormatDateTime(written) << ") and "
         << check_path << "\n";
    return kOk;
  }

  int Show(const Arguments& a) {
    const std::string& path = a.positional[0];
    SignatureDatabase db;
    try {
      ReadCrypted(env_, path, DatabasePassword(env_), db);
    } catch (const RunTimeError& e) {
      return Fail("cannot load " + path + ": " + e.what());
    }
    out_ << "last update: " << db.LastUpdate << "\n";
    for (int32_t i = 0; i <= db.LastSignatureIndex; ++i) {
      const SignatureRecord& r = SignatureAt(db.Signatures, i);
      out_ << TrimTrailingBlanks(r.MalwareName) << '\t' << r.MinSize << '\t'
           << r.MaxSize << '\t' << r.StartPos << '\t' << r.EndPos << '\t'
           << r.Checksum << "\n";
    }
    return kOk;
  }

  int Check(const Arguments& a) {
    const std::string& path = a.positional[0];
    const std::string check_path = a.positional.size() > 1
                                       ? a.positional[1]
                                       : FolderOf(path, env_.PathSeparator()) + "quil.chk";
    std::string computed;
    try {
      computed = SignatureFileIntact(env_, path);
    } catch (const RunTimeError& e) {
      return Fail(path + ": " + e.what());
    }
    std::string contents;
    if (const Status s = ReadWholeFile(env_, check_path, &contents); !s.ok()) {
      return Fail(check_path + ": " + DescribeError(s.number()));
    }
    std::string expected;
    if (!CheckFileLine(contents, 2, &expected)) {
      err_ << kProgram << ": " << check_path << ": no second line\n";
    } else if (expected == computed) {
      out_ << "intact\n";
      return kOk;
    }
    out_ << "damaged or modified\n";
    return kDamaged;
  }

  Env& env_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace

int RunSigtool(Env& env, const std::vector<std::string>& args,
               std::ostream& out, std::ostream& err) {
  return Tool(env, out, err).Run(args);
}

}  // namespace quil
