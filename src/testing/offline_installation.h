// Registry hives and a whole Windows installation tree for the tests of
// rescue scans. Only the empty hive is made here, byte by byte from the
// format's documentation; keys and values go in through hivex. Failures
// throw std::runtime_error.

#ifndef QUIL_TESTING_OFFLINE_INSTALLATION_H_
#define QUIL_TESTING_OFFLINE_INSTALLATION_H_

#include <cstdint>
#include <memory>
#include <string>

namespace quil::testing {

// A hive with a root key and nothing else: the base block and one hive
// bin holding the root key, its security cell and free space.
std::string EmptyHive();

// A hive file being filled; `Commit` writes it.
class TestHive {
 public:
  // Opens `path`, first writing an empty hive there when it is missing.
  explicit TestHive(const std::string& path);
  TestHive(const TestHive&) = delete;
  TestHive& operator=(const TestHive&) = delete;
  ~TestHive();

  // Gives `name` of the key `key` (made as needed; names separated by
  // '\\') text data (as Windows stores it), or raw bytes.
  void SetText(const std::string& key, const std::string& name,
               const std::string& text, uint32_t type = 1);
  void SetBytes(const std::string& key, const std::string& name,
                const std::string& bytes, uint32_t type);
  void Commit();

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string path_;
};

// What hivex reads of `name` in `key` of the hive file `path`.
struct HiveValue {
  bool found = false;
  uint32_t type = 0;
  std::string text;  // the text of a text value, else the raw bytes
};
HiveValue ReadHiveValue(const std::string& path, const std::string& key,
                        const std::string& name);

// Makes the hive `path` dirty as Windows leaves one with pending logs:
// its base block's two sequence numbers differ.
void MakeHiveDirty(const std::string& path);

// Damages the hive `path` as a bad disk block would: the data of the value
// `name` of `key` points past the hive's end (the value is listed, its data
// cannot be read); with no `name`, the key's list of values does.
void DamageHive(const std::string& path, const std::string& key,
                const std::string& name);

// A Windows installation under `root`, names in mixed case as a
// case-sensitive mount shows them:
//   windows/SYSTEM32/Config/software   the SOFTWARE hive: SystemRoot,
//       ProfileList (Ann, Bob, a service profile without a folder),
//       RunOnce {one: evil.exe, miss: absent.exe, full: C:\...\evil.exe,
//       args: "evil.exe /s", bin: binary, two: later.exe} and the
//       WOW6432Node RunOnce {wow: wow.exe}
//   windows/SYSTEM32/{evil.exe, wow.exe} samples; later.exe, lib.dll clean
//   USERS/ann/NTUSER.DAT      Shell Folders "Startup" -> worm.exe there
//   USERS/Bob/ntuser.dat      User Shell Folders only, %USERPROFILE%;
//                             its Startup folder holds notes.txt
struct FakeInstallation {
  std::string root;
  std::string software;  // the SOFTWARE hive file
  std::string system32;  // the system folder
  std::string ann_startup;
  std::string bob_startup;
  std::string ann_hive;
  std::string bob_hive;
};
FakeInstallation MakeFakeInstallation(const std::string& root);

// Adds to the end of the installation's RunOnce key values that are awkward
// to read, each naming a sample in the system folder but the first: "stop"
// whose text is "[error]", a name of 150 'n's (named150.exe) and one of 300
// (named300.exe), "long" whose text is a file name of 124 characters, and
// last "worm" (after.exe).
struct AwkwardRunOnce {
  std::string name150;
  std::string name300;
  std::string long_file;
};
AwkwardRunOnce AddAwkwardRunOnce(const FakeInstallation& f);

}  // namespace quil::testing

#endif  // QUIL_TESTING_OFFLINE_INSTALLATION_H_
