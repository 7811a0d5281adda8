/*
 * Writes registry hives and a small Windows tree to disk. An empty hive is laid out byte by byte;
 * TestHive opens such a file through hivex, gathers keys and values in memory, and puts them in
 * the file only on Commit. MakeHiveDirty and DamageHive change bytes of the file itself, so they
 * belong after the Commit. MakeFakeInstallation builds the whole tree from these pieces, and
 * AddAwkwardRunOnce reopens its committed SOFTWARE hive, so it must come second.
 */
#include <hivex.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "testing/offline_installation.h"
#include "testing/test_files.h"

namespace quil::testing {

namespace {

namespace fs = std::filesystem;

// Writes the lowest byte first, whatever the host's order: 0x1000 becomes 00 10 00 00. The string
// must already reach to at + 4, as it is not grown.
void Put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

void Put16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// Goes from the highest byte down. The cast keeps a byte such as 0xFF from being sign-extended
// over the bytes already read.
uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return v;
}

// Empty names are dropped, so doubled or trailing separators do no harm. An empty key gives no
// parts, which callers take as the root key.
std::vector<std::string> Split(const std::string& key) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : key) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Right for ASCII only, where the high byte is zero. "ab" becomes 61 00 62 00 00 00: six bytes,
// the terminator included.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  out.append(2, '\0');
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the folders above the file, which is how the installation's tree comes into being.
void WriteAll(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The base block's checksum: the XOR of its first 127 double words.
void SetChecksum(std::string& hive) {
  uint32_t sum = 0;
  // 0x1FC is 508 bytes, or 127 words. The sum is stored just behind them, so an old one does not
  // enter a new one. 0 and 0xFFFFFFFF are not stored as they are but as 1 and 0xFFFFFFFE.
  for (size_t at = 0; at < 0x1FC; at += 4) sum ^= Get32(hive, at);
  if (sum == 0) sum = 1;
  if (sum == 0xFFFFFFFF) sum = 0xFFFFFFFE;
  Put32(hive, 0x1FC, sum);
}

}  // namespace

// The file is 8192 bytes, a base block and one bin of 0x1000 each. The cells follow each other
// without a gap: the root key at 0x20 takes 88 bytes and ends at 0x78, the security cell takes 48
// and ends at 0xA8, and the free cell has the other 3928. A changed cell size moves the offsets
// behind it.
std::string EmptyHive() {
  constexpr size_t kBins = 0x1000;
  constexpr size_t kRoot = 0x20;  // cells are counted from the first bin
  constexpr size_t kSecurity = 0x78;
  constexpr size_t kFree = 0xA8;
  // Fields not set below stay zero, among them the counts of subkeys and values.
  std::string hive(2 * kBins, '\0');
  // The base block.
  hive.replace(0, 4, "regf");
  // Equal numbers mark a clean hive; MakeHiveDirty makes them differ.
  Put32(hive, 4, 1);   // primary sequence number
  Put32(hive, 8, 1);   // secondary sequence number
  Put32(hive, 20, 1);  // major version
  Put32(hive, 24, 3);  // minor version
  Put32(hive, 28, 0);  // primary file
  Put32(hive, 32, 1);  // direct memory load
  Put32(hive, 36, kRoot);
  Put32(hive, 40, kBins);  // size of the hive bins
  Put32(hive, 44, 1);      // clustering factor
  // Must follow the last change to the base block, which it sums.
  SetChecksum(hive);
  // The hive bin.
  hive.replace(kBins, 4, "hbin");
  Put32(hive, kBins + 4, 0);  // its offset
  Put32(hive, kBins + 8, kBins);
  // The root key: a used cell (negative size).
  const size_t nk = kBins + kRoot;
  // Size field, 76 bytes of fields and the four letters of the name make 84, rounded up to a
  // multiple of 8. The offsets written as nk + 4 + n count from behind the size field.
  Put32(hive, nk, static_cast<uint32_t>(-88));
  hive.replace(nk + 4, 2, "nk");
  Put16(hive, nk + 6, 0x2C);  // hive entry, not deletable, ASCII name
  Put32(hive, nk + 4 + 28, 0xFFFFFFFF);  // no subkey list
  Put32(hive, nk + 4 + 32, 0xFFFFFFFF);  // no volatile subkey list
  Put32(hive, nk + 4 + 40, 0xFFFFFFFF);  // no value list
  Put32(hive, nk + 4 + 44, kSecurity);
  Put32(hive, nk + 4 + 48, 0xFFFFFFFF);  // no class name
  // The length of the name written next.
  Put16(hive, nk + 4 + 72, 4);
  hive.replace(nk + 4 + 76, 4, "ROOT");
  // Its security cell, in a ring of one, with an empty self-relative
  // descriptor.
  const size_t sk = kBins + kSecurity;
  Put32(hive, sk, static_cast<uint32_t>(-48));
  hive.replace(sk + 4, 2, "sk");
  // Next and previous both name this cell itself.
  Put32(hive, sk + 8, kSecurity);
  Put32(hive, sk + 12, kSecurity);
  Put32(hive, sk + 16, 1);       // references
  Put32(hive, sk + 20, 20);      // descriptor size
  hive[sk + 24] = 1;             // revision
  Put16(hive, sk + 26, 0x8000);  // self-relative
  // The rest of the bin is one free cell.
  Put32(hive, kBins + kFree, static_cast<uint32_t>(kBins - kFree));
  return hive;
}

// Keeps hivex out of the header.
struct TestHive::Handle {
  hive_h* h = nullptr;
};

TestHive::TestHive(const std::string& path)
    : handle_(std::make_unique<Handle>()), path_(path) {
  // Only a missing file is made, so an existing hive is added to and keeps its keys.
  if (!fs::exists(path)) WriteAll(path, EmptyHive());
  handle_->h = hivex_open(path.c_str(), HIVEX_OPEN_WRITE);
  if (handle_->h == nullptr) {
    throw std::runtime_error("hivex cannot open " + path + ": " +
                             std::strerror(errno));
  }
}

// Closing does not write: what was set since the last Commit is lost.
TestHive::~TestHive() {
  if (handle_->h != nullptr) hivex_close(handle_->h);
}

// Walks down from the root and adds the keys that are missing. hivex answers 0 for no child, and a
// value of the same name is replaced.
void TestHive::SetBytes(const std::string& key, const std::string& name,
                        const std::string& bytes, uint32_t type) {
  hive_h* h = handle_->h;
  hive_node_h node = hivex_root(h);
  for (const std::string& part : Split(key)) {
    hive_node_h child = hivex_node_get_child(h, node, part.c_str());
    if (child == 0) child = hivex_node_add_child(h, node, part.c_str());
    if (child == 0) throw std::runtime_error("hivex cannot add key " + part);
    node = child;
  }
  // With neither name nor data only the key is made. Empty text still sets a value, since its
  // terminator makes two bytes.
  if (name.empty() && bytes.empty()) return;
  // hivex takes pointers to non-const characters, so it gets copies that live until the call
  // returns.
  std::string k = name;
  std::string v = bytes;
  hive_set_value value{k.data(), static_cast<hive_type>(type), v.size(),
                       v.data()};
  if (hivex_node_set_value(h, node, &value, 0) != 0) {
    throw std::runtime_error("hivex cannot set " + name);
  }
}

void TestHive::SetText(const std::string& key, const std::string& name,
                       const std::string& text, uint32_t type) {
  SetBytes(key, name, Utf16(text), type);
}

void TestHive::Commit() {
  if (hivex_commit(handle_->h, path_.c_str(), 0) != 0) {
    throw std::runtime_error("hivex cannot write " + path_);
  }
}

// A missing key or value gives `found` false; only a file that does not open throws. Once a key is
// missing, `node` stays 0 through the remaining parts.
HiveValue ReadHiveValue(const std::string& path, const std::string& key,
                        const std::string& name) {
  HiveValue result;
  hive_h* h = hivex_open(path.c_str(), 0);
  if (h == nullptr) throw std::runtime_error("hivex cannot open " + path);
  hive_node_h node = hivex_root(h);
  for (const std::string& part : Split(key)) {
    if (node != 0) node = hivex_node_get_child(h, node, part.c_str());
  }
  const hive_value_h value =
      node == 0 ? 0 : hivex_node_get_value(h, node, name.c_str());
  if (value != 0) {
    hive_type type;
    size_t length = 0;
    hivex_value_type(h, value, &type, &length);
    result.found = true;
    // The number in the file need not be one that hive_type names; copying the bytes passes it on
    // as it is.
    std::memcpy(&result.type, &type, sizeof result.type);
    // hivex turns these two types into UTF-8 text; others keep their raw bytes, NULs included.
    // Data it cannot read leaves `text` empty while `found` stays true. The buffers are malloc'd
    // and freed here, and free accepts null.
    if (result.type == 1 || result.type == 2) {
      char* text = hivex_value_string(h, value);
      if (text != nullptr) result.text = text;
      free(text);
    } else {
      char* raw = hivex_value_value(h, value, &type, &length);
      if (raw != nullptr) result.text.assign(raw, length);
      free(raw);
    }
  }
  hivex_close(h);
  return result;
}

void MakeHiveDirty(const std::string& path) {
  std::string bytes = ReadAll(path);
  // Derived from the secondary number, so a second call changes nothing more: 1 and 1 become 2 and
  // 1.
  Put32(bytes, 4, Get32(bytes, 8) + 1);
  // With the old checksum the hive would look corrupt, not dirty.
  SetChecksum(bytes);
  WriteAll(path, bytes);
}

void DamageHive(const std::string& path, const std::string& key,
                const std::string& name) {
  hive_h* h = hivex_open(path.c_str(), 0);
  if (h == nullptr) throw std::runtime_error("hivex cannot open " + path);
  hive_node_h node = hivex_root(h);
  for (const std::string& part : Split(key)) {
    if (node != 0) node = hivex_node_get_child(h, node, part.c_str());
  }
  // Handles are the offsets of the cells in the file.
  const hive_value_h value = node == 0 || name.empty()
                                 ? 0
                                 : hivex_node_get_value(h, node, name.c_str());
  hivex_close(h);
  // Without a name no value was looked up, so only the key must exist. Throwing here leaves the
  // file untouched.
  if (node == 0 || (!name.empty() && value == 0)) {
    throw std::runtime_error("no value " + name + " in " + key);
  }
  std::string bytes = ReadAll(path);
  // The offsets of a value's data and of a key's value list, counted from
  // the first hive bin, behind the cells' size, id and other fields.
  constexpr uint32_t kPastTheEnd = 0x7FFFFFF0;
  // 44 is the value list field that EmptyHive sets at 4 + 40. A value's data offset follows size
  // (4), id (2), name length (2) and data length (4), which makes 12. The value must hold more
  // than four bytes, as shorter data lies in that field itself. The checksum covers only the base
  // block and stays right.
  if (name.empty()) {
    Put32(bytes, node + 44, kPastTheEnd);
  } else {
    Put32(bytes, value + 12, kPastTheEnd);
  }
  WriteAll(path, bytes);
}

// The names on disk and in the registry differ in case on purpose: "C:\Users\Ann" stands for
// USERS/ann, so a scan must match them without regard to case.
FakeInstallation MakeFakeInstallation(const std::string& root) {
  FakeInstallation f;
  f.root = root;
  f.system32 = root + "/windows/SYSTEM32";
  f.software = f.system32 + "/Config/software";
  f.ann_hive = root + "/USERS/ann/NTUSER.DAT";
  f.bob_hive = root + "/USERS/Bob/ntuser.dat";
  f.ann_startup = root +
                  "/USERS/ann/appdata/Roaming/microsoft/WINDOWS/start menu/"
                  "Programs/startup";
  f.bob_startup = root +
                  "/USERS/Bob/AppData/Roaming/Microsoft/Windows/Start Menu/"
                  "Programs/Startup";
  const std::string sample = AntivirusTestFile();
  WriteAll(f.system32 + "/evil.exe", sample);
  WriteAll(f.system32 + "/wow.exe", sample);
  WriteAll(f.system32 + "/later.exe", "harmless\n");
  WriteAll(f.system32 + "/lib.dll", "harmless\n");
  WriteAll(f.ann_startup + "/worm.exe", sample);
  WriteAll(f.bob_startup + "/notes.txt", "harmless\n");

  constexpr uint32_t kExpand = 2;
  {
    // Each hive has its own block, so it is committed and closed before the next one is opened.
    TestHive software(f.software);
    const std::string version = "Microsoft\\Windows NT\\CurrentVersion";
    software.SetText(version, "SystemRoot", "C:\\WINDOWS");
    const std::string profiles = version + "\\ProfileList";
    software.SetText(profiles + "\\S-1-5-18", "ProfileImagePath",
                     "%systemroot%\\system32\\config\\systemprofile", kExpand);
    software.SetText(profiles + "\\S-1-5-21-1001", "ProfileImagePath",
                     "C:\\Users\\Ann", kExpand);
    software.SetText(profiles + "\\S-1-5-21-1002", "ProfileImagePath",
                     "%SystemDrive%\\Users\\Bob", kExpand);
    const std::string run_once = "Microsoft\\Windows\\CurrentVersion\\RunOnce";
    software.SetText(run_once, "one", "evil.exe");
    software.SetText(run_once, "miss", "absent.exe");
    software.SetText(run_once, "full", "C:\\Windows\\System32\\evil.exe");
    software.SetText(run_once, "args", "evil.exe /s");
    // The bytes spell a file name but are neither UTF-16 nor of a text type, so a reader that goes
    // by the type must not take them for a command.
    software.SetBytes(run_once, "bin", "evil.exe", 3);
    software.SetText(run_once, "two", "later.exe");
    software.SetText("WOW6432Node\\" + run_once, "wow", "wow.exe");
    software.Commit();
  }
  const std::string explorer =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
  {
    TestHive ann(f.ann_hive);
    ann.SetText(explorer + "\\Shell Folders", "Startup",
                "C:\\Users\\Ann\\AppData\\Roaming\\Microsoft\\Windows\\Start "
                "Menu\\Programs\\Startup");
    ann.Commit();
  }
  {
    TestHive bob(f.bob_hive);
    // Needs two steps to resolve: %USERPROFILE% leads to Bob's ProfileImagePath, which itself
    // begins with %SystemDrive%.
    bob.SetText(explorer + "\\User Shell Folders", "Startup",
                "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start "
                "Menu\\Programs\\Startup",
                kExpand);
    bob.Commit();
  }
  return f;
}

AwkwardRunOnce AddAwkwardRunOnce(const FakeInstallation& f) {
  // In the order of the struct's fields; the long file name is 120 + 4 = 124 characters.
  AwkwardRunOnce a{std::string(150, 'n'), std::string(300, 'n'),
                   std::string(120, 'l') + ".exe"};
  const std::string sample = AntivirusTestFile();
  for (const char* file : {"named150.exe", "named300.exe", "after.exe"}) {
    WriteAll(f.system32 + "/" + file, sample);
  }
  WriteAll(f.system32 + "/" + a.long_file, sample);
  const std::string run_once = "Microsoft\\Windows\\CurrentVersion\\RunOnce";
  // Opens the hive that MakeFakeInstallation left and adds to its RunOnce key.
  TestHive software(f.software);
  software.SetText(run_once, "stop", "[error]");
  software.SetText(run_once, a.name150, "named150.exe");
  software.SetText(run_once, a.name300, "named300.exe");
  software.SetText(run_once, "long", a.long_file);
  // Set last, so that finding it shows that a reader got past the awkward ones.
  software.SetText(run_once, "worm", "after.exe");
  software.Commit();
  return a;
}

}  // namespace quil::testing
