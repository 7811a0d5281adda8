// The start-up places of a default-areas scan: the running processes, the
// user's Startup folder, the machine's RunOnce entries and the libraries of
// the system folder; and the registry access they use.

#ifndef QUIL_TARGETS_STARTUP_AREAS_H_
#define QUIL_TARGETS_STARTUP_AREAS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_window.h"
#include "targets/system.h"
#include "targets/walker.h"

namespace quil {

inline constexpr char kShellFoldersKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr char kRunOnceKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The value of an environment variable; nullopt when it is not set.
using VariableFn =
    std::function<std::optional<std::string>(const std::string& name)>;

// The programs a RunOnce entry may start, in the order Windows tries them.
struct EntryPrograms {
  // The entry with its variables expanded, blanks around it trimmed.
  std::string text;
  struct Program {
    // The program's path: text.substr(begin, end - begin).
    size_t begin = 0;
    size_t end = 0;
    // No drive and no leading separator: it lies in the system folder.
    bool relative = false;
    // The first variable in the path that is not set ("%NAME%" in text),
    // when unset_end > unset_begin.
    size_t unset_begin = 0;
    size_t unset_end = 0;
  };
  std::vector<Program> programs;
};

// Resolves a RunOnce entry as Windows starts it: variables (%NAME%) are
// expanded through `variable` in one pass (an unset one stays as it is);
// a program in quotes is the only one; otherwise the words before each
// blank are tried, then the whole text, so that "worm.exe /run" and an
// unquoted path with blanks both find their program.
EntryPrograms ResolveEntry(std::string_view entry, const VariableFn& variable);

// Where the RunOnce pass looks for the programs entries name.
struct ProgramPlaces {
  // The folder of a program named without a drive or a leading separator.
  std::string SystemDir;
  VariableFn variable;
  // A full path (a drive, a leading separator) as the path to examine;
  // nullopt, with the reason in `*why`, when it cannot be reached.
  std::function<std::optional<std::string>(const std::string& path,
                                           std::string* why)>
      full_path;
};

// The places of the live system: variables from the environment, full
// paths as they are.
ProgramPlaces LivePlaces(Env& sys, const std::string& SystemDir);

// Registry access by action word, with one key open at a time.
class Registry {
 public:
  // `sys` and `window` must outlive this object.
  Registry(RegistryAccess& sys, ScanWindow& window)
      : sys_(sys), window_(window) {}

  // "open" (root, key): opens the key; "[ok]", or "[error]" after a message
  // box "Error accessing " and the key. "close": closes it; "[ok]".
  // "enum" with a value name: that value's data, as many characters as the
  // platform reports (a text keeps its NUL). "enum" without one: the next
  // value, name and data read whole however long: its text without the
  // NUL (empty for binary and number values); "[error]" when no value is
  // left or it cannot be read, and then only LastStatus() tells that from
  // a value whose text is "[error]". A value that cannot be read is passed
  // by: the next "enum" reads the one after it. "delete": gives the value
  // enumerated last empty text data, keeping its name; "". Any other word:
  // "[error]".
  std::string RegistryOp(const std::string& action, uint32_t root,
                         const std::string& key, const std::string& value);

  // The status of the last platform call: 0 after a value read, 259 when
  // the enumeration is over, another code when the value or the key cannot
  // be read.
  int32_t LastStatus() const { return LastStatus_; }

  // The name of the value enumerated last.
  const std::string& LastValueName() const { return LastValueName_; }

  // The registry view (kKeyWow64View64, kKeyWow64View32 or 0) that "open"
  // adds to its access.
  void SetView(uint32_t view) { view_ = view; }

 private:
  static constexpr uint32_t kBufferLength = 100;
  // A value's name has at most 16383 characters, two bytes each in a
  // double-byte code page, and its NUL.
  static constexpr uint32_t kLongestValueName = 32767;

  std::string EnumerateNext();

  RegistryAccess& sys_;
  ScanWindow& window_;
  std::unique_ptr<RegistryKey> OpenKey_;
  uint32_t ValueIndex_ = 0;
  std::string LastValueName_;
  // The data of the value enumerated last, as stored.
  std::string LastValueData_;
  int32_t LastStatus_ = 0;
  uint32_t ValueType_ = 0;
  uint32_t view_ = 0;
  // The key open, as opened: its root, name and view.
  uint32_t OpenRoot_ = 0;
  std::string OpenKeyName_;
  uint32_t OpenView_ = 0;
};

// Opens the shell folders key of HKEY_CURRENT_USER, reads its "Startup"
// value into `StartupDir`, walks that folder with all its subfolders and
// closes the key. False, after RegistryOp's message box, when the key did
// not open; nothing else is done then.
bool ScanStartupFolder(const System& sys, ScanWindow& window,
                       Registry& registry, DirectoryQueue& List2,
                       std::string& StartupDir);

// Offers the program of every value of the HKEY_LOCAL_MACHINE key `key`
// (in the registry view `view`), resolved by ResolveEntry against `places`;
// the value of a file identified and renamed or deleted gets empty data.
// A program that does not exist is passed over; one that cannot be
// resolved, a value that cannot be read, leave an error line and the
// pass goes on with the next; a key that cannot be read any more ends it
// with one.
void ScanRunOnce(const System& sys, ScanWindow& window, Registry& registry,
                 const ProgramPlaces& places, const std::string& key,
                 uint32_t view = 0);

// The start-up places after the processes, in order: the Startup folder
// read from the registry and walked with all its subfolders, the RunOnce
// entries resolved against `SystemDir` (an entry whose file was identified
// and renamed or deleted gets empty data), and the "*.dll" files directly
// in `SystemDir`. On 64-bit Windows both registry views and both system
// folders: the 32-bit programs' RunOnce entries resolved against SysWOW64,
// whose "*.dll" files follow System32's. When the Startup folder's key
// cannot be opened, a message box "Registry Access Error" is shown, the
// rest is skipped and a line says so (not examined). `StartupDir`
// receives the Startup folder.
void ScanDefaultAreas(const System& sys, ScanWindow& window, Registry& registry,
                      DirectoryQueue& List2, const std::string& SystemDir,
                      std::string& StartupDir);

}  // namespace quil

#endif  // QUIL_TARGETS_STARTUP_AREAS_H_
