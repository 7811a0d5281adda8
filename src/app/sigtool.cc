#include "app/sigtool.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include "app/command_line.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/explain.h"
#include "engine/fingerprint.h"
#include "engine/matching.h"
#include "engine/work_record.h"
#include "quil/build_config.h"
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

constexpr int kOk = 0;
constexpr int kDamaged = 1;
constexpr int kIdentified = 1;  // explain, as quil-scan
constexpr int kError = 2;

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
  bool help = false;
};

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

// Files written under temporary names: removed when this goes, unless
// handed on.
class TemporaryFiles {
 public:
  explicit TemporaryFiles(Env& env) : env_(env) {}
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;
  ~TemporaryFiles() {
    // A file that cannot be removed is no worse than a failed make.
    for (const std::string& path : paths_) env_.RemoveFile(path);
  }

  void Add(const std::string& path) { paths_.push_back(path); }
  void HandOn(const std::string& path) { std::erase(paths_, path); }

 private:
  Env& env_;
  std::vector<std::string> paths_;
};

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
      return Dispatch(args, {"--check", "--time"}, kMakeHelp, 2, 2,
                      &Tool::Make);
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

 private:
  using Command = int (Tool::*)(const Arguments&);

  int Dispatch(const std::vector<std::string>& args,
               const std::set<std::string>& allowed, const char* help,
               size_t min_positional, size_t max_positional, Command command,
               const std::set<std::string>& flags = {}) {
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

  int Fail(const std::string& message) {
    // Names, options and texts from files are in it as given.
    err_ << kProgram << ": " << Printable(message) << "\n";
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

  // Why make would refuse the list line of `sig` (its name and numbers)
  // with `checksum`; empty when it would take it.
  static std::string LineProblem(const SignatureRecord& sig,
                                 const std::string& checksum) {
    const std::string numbers[4] = {
        std::to_string(sig.MinSize), std::to_string(sig.MaxSize),
        std::to_string(sig.StartPos), std::to_string(sig.EndPos)};
    const SignatureFields fields = {sig.MalwareName, numbers[0], numbers[1],
                                    numbers[2],      numbers[3], checksum};
    return SignatureFieldsProblem(fields, nullptr);
  }

  int Signature(const Arguments& a) {
    const std::string& name = a.positional[0];
    const std::string& path = a.positional[1];
    // The rule of make: a line printed here must make a database.
    if (!MalwareNameProblem(name).empty() || name.front() == ' ' ||
        name.back() == ' ') {
      return Fail(
          "the name must have 1 to 40 characters, no control character "
          "(TAB, line end, ...) and no blanks at either end");
    }
    int64_t size = 0;
    const Status s = env_.FileLength(path, &size);
    if (!s.ok()) return Fail(path + ": " + DescribeError(s.number()));
    if (size > INT32_MAX) return Fail(path + ": larger than 2 GiB");
    SignatureRecord sig;
    sig.MalwareName = name;
    sig.MinSize = static_cast<int32_t>(size);
    sig.MaxSize = static_cast<int32_t>(size);
    if (!NumberOption(a, "--start", &sig.StartPos) ||
        !NumberOption(a, "--end", &sig.EndPos) ||
        !NumberOption(a, "--min", &sig.MinSize) ||
        !NumberOption(a, "--max", &sig.MaxSize)) {
      return kError;
    }
    // What make would refuse is refused here, with its reason; checked
    // again below with the fingerprint in place of a valid stand-in.
    if (const std::string problem = LineProblem(sig, "10000000");
        !problem.empty()) {
      return Fail(problem);
    }
    // A sample without a byte at StartPos gives a signature that no file
    // matches, the sample included.
    if (sig.StartPos > 1 && size < sig.StartPos) {
      return Fail(path + ": " + std::to_string(size) +
                  " bytes, shorter than its --start " +
                  std::to_string(sig.StartPos));
    }
    std::string fingerprint;
    if (!ComputeFingerprint(path, sig, &fingerprint)) return kError;
    if (const std::string problem = LineProblem(sig, fingerprint);
        !problem.empty()) {
      return Fail(problem);
    }
    out_ << name << '\t' << sig.MinSize << '\t' << sig.MaxSize << '\t'
         << sig.StartPos << '\t' << sig.EndPos << '\t' << fingerprint << "\n";
    return kOk;
  }

  // Whether `a` and `b` name one file. Existing files are compared by
  // identity, so that links and other spellings count. When neither exists
  // yet, by their folders' identity and the names, compared without case
  // as a case-blind volume does.
  bool SameFile(const std::string& a, const std::string& b) {
    FileIdentity id_a, id_b;
    const bool has_a = env_.IdentityOf(a, &id_a).ok();
    const bool has_b = env_.IdentityOf(b, &id_b).ok();
    if (has_a || has_b) {
      return has_a && has_b && id_a.volume == id_b.volume &&
             id_a.index == id_b.index;
    }
    const std::string folder_a = FolderOf(a, env_.PathSeparator());
    const std::string folder_b = FolderOf(b, env_.PathSeparator());
    if (!EqualsWithoutCase(a.substr(folder_a.size()),
                           b.substr(folder_b.size()))) {
      return false;
    }
    if (!env_.IdentityOf(FolderToQuery(folder_a), &id_a).ok() ||
        !env_.IdentityOf(FolderToQuery(folder_b), &id_b).ok()) {
      return a == b;
    }
    return id_a.volume == id_b.volume && id_a.index == id_b.index;
  }

  // `folder` as FolderOf gives it, in a form that names the folder itself:
  // "." for none, and without the trailing separator unless it is a root.
  static std::string FolderToQuery(const std::string& folder) {
    if (folder.empty()) return ".";
    if (folder.size() == 1 || folder[folder.size() - 2] == ':') return folder;
    return folder.substr(0, folder.size() - 1);
  }

  // Reads the signature list, refusing a file over the cap by its length
  // before a byte is read.
  bool ReadList(const std::string& path, std::string* contents) {
    const std::string too_long = path + ": longer than " +
                                 std::to_string(kMaxSignatureListLength) +
                                 " bytes, the most a signature list may have";
    std::unique_ptr<ReadableFile> file;
    Status s = env_.OpenReadable(path, &file);
    int64_t length = 0;
    if (s.ok()) s = file->Length(&length);
    if (!s.ok()) {
      Fail(path + ": " + DescribeError(s.number()));
      return false;
    }
    if (length > kMaxSignatureListLength) {
      Fail(too_long);
      return false;
    }
    contents->clear();
    char buf[64 * 1024];
    for (;;) {
      size_t got = 0;
      if (s = file->Read(buf, sizeof buf, &got); !s.ok()) {
        Fail(path + ": " + DescribeError(s.number()));
        return false;
      }
      if (got == 0) return true;
      contents->append(buf, got);
      // It may have grown since its length was taken.
      if (static_cast<int64_t>(contents->size()) > kMaxSignatureListLength) {
        Fail(too_long);
        return false;
      }
    }
  }

  // Writes `contents` to a file created beside `path` under a name no
  // file had (`path`.new, .new1, ...), which `*written` receives;
  // `temporaries` removes it unless it is handed on.
  bool WriteNewFile(const std::string& path, std::string_view contents,
                    TemporaryFiles& temporaries, std::string* written) {
    std::unique_ptr<WritableFile> file;
    Status s;
    for (int i = 0; i < 100; ++i) {
      *written = path + ".new" + (i == 0 ? std::string() : std::to_string(i));
      s = env_.CreateNewWritable(*written, &file);
      if (s.number() != err::kFileAlreadyExists) break;
    }
    if (s.number() == err::kFileAlreadyExists) {
      Fail("no free name beside " + path + " to write the new file to");
      return false;
    }
    if (s.ok()) {
      temporaries.Add(*written);
      s = file->Append(contents);
      const Status closed = file->Close();
      if (s.ok()) s = closed;
    }
    if (!s.ok()) Fail(*written + ": " + DescribeError(s.number()));
    return s.ok();
  }

  // The check file --check names, else the one that belongs to `database`.
  std::string CheckPathOption(const Arguments& a,
                              const std::string& database) const {
    const auto it = a.options.find("--check");
    return it != a.options.end()
               ? it->second
               : CheckFileBeside(database, env_.PathSeparator());
  }

  int Make(const Arguments& a) {
    const std::string& list_path = a.positional[0];
    const std::string& out_path = a.positional[1];
    const std::string check_path = CheckPathOption(a, out_path);
    // Held from the first look at OUT to the last rename: another make into
    // it waits, so that its checks and its pair never meet this one's.
    std::unique_ptr<FolderLock> lock;
    if (const Status s = env_.LockFolderOf(out_path, &lock); !s.ok()) {
      return Fail(out_path + ": its folder cannot be locked: " +
                  DescribeError(s.number()));
    }

    // Everything that can be known beforehand is checked before a file is
    // written: a failed make must leave a working database as it was.
    LocalTime time = env_.Now();
    if (const auto it = a.options.find("--time"); it != a.options.end()) {
      if (!ParseDateTime(it->second, &time)) {
        return Fail("--time: '" + it->second +
                    "' is not a date and time \"yyyy-mm-dd hh:mm:ss\"");
      }
    }
    if (time.year < 1900) return Fail("--time: the year must be 1900 or later");
    int32_t stamp = 0;
    try {
      stamp = HourStamp(time);
    } catch (const RunTimeError&) {
      return Fail("--time: the year must be before 2148");
    }

    if (SameFile(list_path, out_path)) {
      return Fail(out_path + " is the signature list " + list_path +
                  ": the database must be another file");
    }
    if (SameFile(list_path, check_path)) {
      return Fail(check_path + " is the signature list " + list_path +
                  ": the check file must be another file");
    }
    if (SameFile(out_path, check_path)) {
      return Fail(check_path + " is the database " + out_path +
                  ": the check file must be another file");
    }

    // A folder in the way would fail the second rename, after the first.
    for (const std::string* path : {&out_path, &check_path}) {
      FileIdentity identity;
      std::unique_ptr<ReadableFile> file;
      if (env_.IdentityOf(*path, &identity).ok() &&
          !env_.OpenReadable(*path, &file).ok()) {
        return Fail(*path + " exists and is no file that can be replaced");
      }
    }

    std::string contents;
    if (!ReadList(list_path, &contents)) return kError;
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

    // Both files are made under new names beside their targets and renamed
    // into place only when both are complete, so that the database and its
    // check file stay a pair (the lock above keeps another make out). The
    // rename keeps the time the cipher and the check are bound to.
    TemporaryFiles temporaries(env_);
    std::string new_out;
    if (!WriteNewFile(out_path, DatabaseFileBytes(enciphered), temporaries,
                      &new_out)) {
      return kError;
    }
    if (const Status s = env_.SetModifiedTime(new_out, time); !s.ok()) {
      return Fail(out_path + ": cannot set the modification time: " +
                  DescribeError(s.number()));
    }
    // The cipher is keyed by the hour that readers will see; a local time
    // that the clock skips (daylight saving) would come back as another.
    LocalTime written;
    if (const Status s = env_.ModifiedTime(new_out, &written);
        !s.ok() || HourStamp(written) != stamp) {
      return Fail("the time " + FormatDateTime(time) +
                  " cannot be given to a file here (it does not exist in "
                  "local time, or the volume cannot hold it); choose another "
                  "with --time");
    }
    std::string check_text;
    try {
      check_text = SignatureFileIntact(env_, new_out);
    } catch (const RunTimeError& e) {
      return Fail(new_out + ": " + e.what());
    }
    std::string new_check;
    if (!WriteNewFile(check_path, MakeCheckFile(check_text), temporaries,
                      &new_check)) {
      return kError;
    }

    if (const Status s = env_.RenameReplacing(new_out, out_path); !s.ok()) {
      return Fail(out_path +
                  ": cannot be replaced: " + DescribeError(s.number()));
    }
    temporaries.HandOn(new_out);
    if (const Status s = env_.RenameReplacing(new_check, check_path); !s.ok()) {
      return Fail(check_path + ": cannot be replaced: " +
                  DescribeError(s.number()) + "; " + out_path +
                  " is new and no longer matches it: make them again");
    }
    temporaries.HandOn(new_check);
    out_ << "wrote " << Printable(out_path) << " (" << list.records.size()
         << " signatures, last update \"" << Printable(list.last_update)
         << "\", modified " << FormatDateTime(written) << ") and "
         << Printable(check_path) << "\n";
    return kOk;
  }

  int Show(const Arguments& a) {
    const std::string& path = a.positional[0];
    SignatureDatabase db;
    try {
      ReadCrypted(env_, path, DatabasePassword(env_), db);
    } catch (const RunTimeError& e) {
      return LoadFailed("cannot load " + path, e);
    }
    out_ << "last update: " << Printable(db.LastUpdate) << "\n";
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
    const std::string check_path =
        a.positional.size() > 1 ? a.positional[1]
                                : CheckFileBeside(path, env_.PathSeparator());
    if (a.flags.count("--repair-time") != 0)
      return RepairTime(path, check_path);
    LocalTime present;
    std::string bytes;
    Status s = env_.ModifiedTime(path, &present);
    if (s.ok()) s = ReadWholeFile(env_, path, kMaxDatabaseFileLength, &bytes);
    if (!s.ok()) return Fail(path + ": " + DescribeError(s.number()));
    std::string contents;
    // A check file holds a few short lines: a huge one is refused unread.
    if (s = ReadWholeFile(env_, check_path, kMaxCheckFileLength, &contents);
        !s.ok()) {
      return Fail(check_path + ": " + DescribeError(s.number()));
    }
    std::string expected;
    if (!CheckFileLine(contents, 2, &expected)) {
      err_ << kProgram << ": " << Printable(check_path) << ": no second line\n";
      out_ << "damaged or modified\n";
      return kDamaged;
    }
    DatabaseTime time;
    try {
      time.present = present;
      if (CheckText(FormatDateTime(present), bytes) != expected) {
        // Only the local reading of the time may have moved: read at the
        // one time that explains it, as the scanner does.
        const std::vector<int32_t> shifts =
            ShiftsThatPass(present, bytes, expected);
        if (shifts.size() != 1) {
          out_ << "damaged or modified\n";
          return kDamaged;
        }
        time.shift = shifts[0];
      }
    } catch (const RunTimeError& e) {
      return Fail(path + ": " + e.what());
    }
    // The check holds no password: an intact database may still read as
    // nonsense, which the scanner refuses, and "intact" would mislead.
    SignatureDatabase db;
    try {
      ReadCryptedAt(env_, path, DatabasePassword(env_), time, db);
    } catch (const RunTimeError& e) {
      return LoadFailed(path, e);
    }
    if (time.shift != 0) out_ << DatabaseTimeNote(time) << "\n";
    out_ << "intact\n";
    return kOk;
  }

  int Explain(const Arguments& a) {
    const std::string& path = a.positional[0];
    const std::string& file = a.positional[1];
    const std::string check_path = CheckPathOption(a, path);
    int32_t tolerance = 0;
    if (!NumberOption(a, "--tolerance", &tolerance)) return kError;
    if (tolerance < 0 || tolerance > kMaxTolerance) {
      return Fail("the tolerance must be a whole number from 0 to 20");
    }
    // The database as the scanner reads it: checked, then deciphered at
    // the time it passed at.
    SignatureDatabase db;
    DatabaseTime time;
    try {
      const std::string expected = ReadExpectedCheckText(env_, check_path);
      try {
        time = CheckDatabase(env_, path, expected);
      } catch (const RunTimeError& e) {
        if (e.number() != err::kInvalidCall) throw;
        return Fail(path + ": damaged or modified (it does not match " +
                    check_path + ")");
      }
      ReadCryptedAt(env_, path, DatabasePassword(env_), time, db);
    } catch (const RunTimeError& e) {
      return LoadFailed(path, e);
    }
    if (time.shift != 0) out_ << DatabaseTimeNote(time) << "\n";
    const auto t = static_cast<int16_t>(tolerance);
    WidenSizeWindows(db.Signatures, db.LastSignatureIndex, t);

    int64_t length = 0;
    if (const Status s = env_.FileLength(file, &length); !s.ok()) {
      return Fail(file + ": " + DescribeError(s.number()));
    }
    const int32_t size =
        length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
    int exact = -1;
    int near = -1;
    int admitted = 0;
    for (int32_t i = 0; i <= db.LastSignatureIndex; ++i) {
      const SignatureRecord& sig = SignatureAt(db.Signatures, i);
      if (!Admits(sig, size)) continue;
      ++admitted;
      std::string fingerprint;
      if (!ComputeFingerprint(file, sig, &fingerprint)) return kError;
      const Comparison c = CompareFingerprint(fingerprint, sig.Checksum, t);
      if (c.exact && exact < 0) exact = i;
      if (c.matches && !c.exact && near < 0) near = i;
      out_ << Printable(TrimTrailingBlanks(sig.MalwareName)) << "\tsize window "
           << SizeWindowText(sig) << '\t' << (c.matches ? "match" : "no match")
           << ": " << ComparisonText(c, t) << "\n";
    }
    const int winner = exact >= 0 ? exact : near;
    out_ << admitted << " of " << db.LastSignatureIndex + 1
         << " signature(s) admit a file of " << length << " bytes\n";
    if (winner < 0) {
      out_ << "verdict: not identified\n";
      return kOk;
    }
    out_ << "verdict: identified as "
         << Printable(TrimTrailingBlanks(
                SignatureAt(db.Signatures, winner).MalwareName))
         << (exact >= 0 ? "" : " (within tolerance)") << "\n";
    return kIdentified;
  }

  // Says why the reader refused the database `what`: for one that read as
  // nonsense the likely cause first, then the record that showed it.
  int LoadFailed(const std::string& what, const RunTimeError& e) {
    if (e.number() != err::kNotSignatures) return Fail(what + ": " + e.what());
    Fail(what + ": " + DescribeError(e.number()) + ": " + kWrongPasswordHint);
    return Fail(what + ": " + e.detail());
  }

  // Sets the modification time of `path` to `time`; true when it reads
  // back so. A time that the clocks skip reads back another.
  bool SetTimeExactly(const std::string& path, const LocalTime& time,
                      Status* status) {
    LocalTime back;
    *status = env_.SetModifiedTime(path, time);
    if (status->ok()) *status = env_.ModifiedTime(path, &back);
    return status->ok() && back == time;
  }

  int RepairTime(const std::string& path, const std::string& check_path) {
    LocalTime present;
    std::string bytes;
    Status s = env_.ModifiedTime(path, &present);
    if (s.ok()) s = ReadWholeFile(env_, path, kMaxDatabaseFileLength, &bytes);
    if (!s.ok()) return Fail(path + ": " + DescribeError(s.number()));
    std::string contents;
    if (s = ReadWholeFile(env_, check_path, kMaxCheckFileLength, &contents);
        !s.ok()) {
      return Fail(check_path + ": " + DescribeError(s.number()));
    }
    std::string expected;
    if (!CheckFileLine(contents, 2, &expected)) {
      err_ << kProgram << ": " << Printable(check_path) << ": no second line\n";
      out_ << "not repaired: the check file holds no check text; nothing "
              "was changed\n";
      return kDamaged;
    }

    // The shifts, present minus original, whose original time text gives
    // the expected check text with the bytes as they are.
    std::vector<int32_t> matches;
    try {
      if (CheckText(FormatDateTime(present), bytes) == expected) {
        out_ << "intact\n";
        return kOk;
      }
      matches = ShiftsThatPass(present, bytes, expected);
    } catch (const RunTimeError& e) {
      return Fail(path + ": " + e.what());
    }

    // Only the file system tells whether a local time exists here: each
    // match is tried on the file, and the present time given back unless
    // exactly one could be set.
    std::vector<int32_t> settable;
    for (const int32_t shift : matches) {
      if (SetTimeExactly(path, AddMinutes(present, -shift), &s)) {
        settable.push_back(shift);
      } else if (!s.ok()) {
        break;
      }
    }
    const bool repaired = s.ok() && settable.size() == 1;
    const LocalTime target =
        repaired ? AddMinutes(present, -settable[0]) : present;
    LocalTime now_set;
    if (!matches.empty() &&
        (!env_.ModifiedTime(path, &now_set).ok() || now_set != target)) {
      Status again;
      if (!SetTimeExactly(path, target, &again)) {
        return Fail(path + ": cannot set the modification time to " +
                    FormatDateTime(target) + ": " +
                    (again.ok() ? std::string("it reads back otherwise")
                                : DescribeError(again.number())));
      }
    }
    if (!s.ok()) {
      return Fail(path + ": cannot set the modification time: " +
                  DescribeError(s.number()));
    }

    if (repaired) {
      out_ << "moved by " << ShiftText(settable[0]) << ": modification time "
           << FormatDateTime(present) << " set back to "
           << FormatDateTime(target) << "\nintact\n";
      return kOk;
    }
    out_ << "not repaired: ";
    if (matches.empty()) {
      out_ << "no time whole quarter hours away from "
           << FormatDateTime(present)
           << ", up to 26 hours\neither way, matches the check file: the "
              "bytes differ, or the time moved otherwise";
    } else if (settable.empty()) {
      out_ << "the matching time "
           << FormatDateTime(AddMinutes(present, -matches[0]))
           << (matches.size() > 1 ? " and others do" : " does")
           << " not exist in local time here (the\n"
              "clocks skip it)";
    } else {
      out_ << settable.size() << " times match the check file (";
      for (size_t i = 0; i < settable.size(); ++i) {
        out_ << (i == 0 ? "" : ", ")
             << FormatDateTime(AddMinutes(present, -settable[i]));
      }
      out_ << "):\nthe database passes its check at each, and which one it "
              "was made at cannot be told";
    }
    out_ << "; nothing was changed\n";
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
