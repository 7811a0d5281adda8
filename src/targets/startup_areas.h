// The start-up places of a default-areas scan: the running processes, the
// user's Startup folder, the machine's RunOnce entries and the libraries of
// the system folder; and the registry access they use.

#ifndef QUIL_TARGETS_STARTUP_AREAS_H_
#define QUIL_TARGETS_STARTUP_AREAS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "engine/scan_window.h"
#include "targets/system.h"
#include "targets/walker.h"

namespace quil {

inline constexpr char kShellFoldersKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr char kRunOnceKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Registry access by action word, with one key open at a time.
class Registry {
 public:
  // `sys` and `window` must outlive this object.
  Registry(System& sys, ScanWindow& window) : sys_(sys), window_(window) {}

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

 private:
  static constexpr uint32_t kBufferLength = 100;
  // A value's name has at most 16383 characters, two bytes each in a
  // double-byte code page, and its NUL.
  static constexpr uint32_t kLongestValueName = 32767;

  std::string EnumerateNext();

  System& sys_;
  ScanWindow& window_;
  std::unique_ptr<RegistryKey> OpenKey_;
  uint32_t ValueIndex_ = 0;
  std::string LastValueName_;
  int32_t LastStatus_ = 0;
  uint32_t ValueType_ = 0;
};

// Opens the shell folders key of HKEY_CURRENT_USER, reads its "Startup"
// value into `StartupDir`, walks that folder with all its subfolders and
// closes the key. False, after RegistryOp's message box, when the key did
// not open; nothing else is done then.
bool ScanStartupFolder(System& sys, ScanWindow& window, Registry& registry,
                       DirectoryQueue& List2, std::string& StartupDir);

// Offers the file of every value of the HKEY_LOCAL_MACHINE key `key`,
// joined to `SystemDir`; the value of a file identified and acted on gets
// empty data. A value that cannot be read leaves an error line and the
// pass goes on with the next; a key that cannot be read any more ends it
// with one.
void ScanRunOnce(System& sys, ScanWindow& window, Registry& registry,
                 const std::string& SystemDir, const std::string& key);

// The start-up places after the processes, in order: the Startup folder
// read from the registry and walked with all its subfolders, the RunOnce
// entries resolved against `SystemDir` (an entry whose file was identified
// and acted on gets empty data), and the "*.dll" files directly in
// `SystemDir`. When the Startup folder's key cannot be opened, a message
// box "Registry Access Error" is shown and the rest is skipped.
// `StartupDir` receives the Startup folder.
void ScanDefaultAreas(System& sys, ScanWindow& window, Registry& registry,
                      DirectoryQueue& List2, const std::string& SystemDir,
                      std::string& StartupDir);

}  // namespace quil

#endif  // QUIL_TARGETS_STARTUP_AREAS_H_
