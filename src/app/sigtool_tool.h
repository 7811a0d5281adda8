// quil-sigtool's commands: what they share (the streams, the messages,
// the options they read alike), and each command's work, defined in the
// file of its job.

#ifndef QUIL_APP_SIGTOOL_TOOL_H_
#define QUIL_APP_SIGTOOL_TOOL_H_

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/local_time.h"
#include "base/run_time_error.h"
#include "sigdb/signature.h"

namespace quil::sigtool {

inline constexpr char kProgram[] = "quil-sigtool";

// The exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kDamaged = 1;
inline constexpr int kIdentified = 1;  // explain, as quil-scan
inline constexpr int kError = 2;

// A command's words after its name.
struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
  bool help = false;
};

class TemporaryFiles;

class Tool {
 public:
  Tool(Env& env, std::ostream& out, std::ostream& err)
      : env_(env), out_(out), err_(err) {}

  // Runs the command `args` names; returns the exit status.
  int Run(const std::vector<std::string>& args);

 private:
  using Command = int (Tool::*)(const Arguments&);

  // sigtool.cc: the dispatch and what every command uses.

  int Dispatch(const std::vector<std::string>& args,
               const std::set<std::string>& allowed, const char* help,
               size_t min_positional, size_t max_positional, Command command,
               const std::set<std::string>& flags = {});
  int Fail(const std::string& message);
  // Reads the option `name` as a 32-bit number into `*value`, which keeps
  // its default when the option is absent.
  bool NumberOption(const Arguments& a, const std::string& name,
                    int32_t* value);
  // The fingerprint of `path` for `sig`; false (after saying why) when the
  // file could not be read as a whole.
  bool ComputeFingerprint(const std::string& path, SignatureRecord sig,
                          std::string* fingerprint);
  // The check file --check names, else the one that belongs to `database`.
  std::string CheckPathOption(const Arguments& a,
                              const std::string& database) const;
  // Says why the reader refused the database `what`: for one that read as
  // nonsense the likely cause first, then the record that showed it.
  int LoadFailed(const std::string& what, const RunTimeError& e);

  // sigtool_sample.cc: fingerprints and list lines of sample files.

  int Fingerprint(const Arguments& a);
  // Why make would refuse the list line of `sig` (its name and numbers)
  // with `checksum`; empty when it would take it.
  static std::string LineProblem(const SignatureRecord& sig,
                                 const std::string& checksum);
  int Signature(const Arguments& a);

  // sigtool_make.cc: a database and its check file written.

  // Whether `a` and `b` name one file. Existing files are compared by
  // identity, so that links and other spellings count. When neither exists
  // yet, by their folders' identity and the names, compared without case
  // as a case-blind volume does.
  bool SameFile(const std::string& a, const std::string& b);
  // `folder` as FolderOf gives it, in a form that names the folder itself:
  // "." for none, and without the trailing separator unless it is a root.
  static std::string FolderToQuery(const std::string& folder);
  // Reads the signature list, refusing a file over the cap by its length
  // before a byte is read.
  bool ReadList(const std::string& path, std::string* contents);
  // Writes `contents` to a file created beside `path` under a name no
  // file had (`path`.new, .new1, ...), which `*written` receives;
  // `temporaries` removes it unless it is handed on.
  bool WriteNewFile(const std::string& path, std::string_view contents,
                    TemporaryFiles& temporaries, std::string* written);
  int Make(const Arguments& a);

  // sigtool_check.cc: a database shown and checked, its time repaired.

  int Show(const Arguments& a);
  int Check(const Arguments& a);
  // Sets the modification time of `path` to `time`; true when it reads
  // back so. A time that the clocks skip reads back another.
  bool SetTimeExactly(const std::string& path, const LocalTime& time,
                      Status* status);
  int RepairTime(const std::string& path, const std::string& check_path);

  // sigtool_explain.cc: why a file is identified or not.

  int Explain(const Arguments& a);

  Env& env_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace quil::sigtool

#endif  // QUIL_APP_SIGTOOL_TOOL_H_
