#include "targets/startup_areas.h"

#include <algorithm>

#include "targets/path_helpers.h"
#include "targets/process_scanner.h"

namespace quil {

namespace {

constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
// Reads of one value before it counts as unreadable: enough to grow the
// name's room to the longest name and follow data that grows meanwhile.
constexpr int kMostReads = 16;

}  // namespace

std::string Registry::RegistryOp(const std::string& action, uint32_t root,
                                 const std::string& key,
                                 const std::string& value) {
  if (action == "open") {
    // Replacing the key closes one still open rather than leaking it.
    OpenKey_.reset();
    LastStatus_ = sys_.RegOpenKeyExA(root, key, kKeyAllAccess, &OpenKey_);
    if (LastStatus_ != kErrorSuccess) {
      OpenKey_.reset();
      window_.ShowMessage("Error accessing " + key);
      return "[error]";
    }
    ValueIndex_ = 0;
    return "[ok]";
  }
  if (action == "close") {
    LastStatus_ = OpenKey_ ? OpenKey_->RegCloseKey() : 6;
    return "[ok]";
  }
  if (action == "enum") {
    std::string data(kBufferLength, ' ');
    uint32_t data_length = kBufferLength;
    if (!value.empty()) {
      // A value longer than the buffer is read again with the room the
      // system asks for; it may grow in between, so a few tries.
      for (int tries = 0; tries < 4; ++tries) {
        LastStatus_ = OpenKey_ ? OpenKey_->RegQueryValueExA(value, &ValueType_,
                                                            &data, &data_length)
                               : 6;
        if (LastStatus_ != kErrorMoreData) break;
        data.assign(data_length, ' ');
      }
      if (LastStatus_ != kErrorSuccess) return {};
      return data.substr(0, data_length);
    }
    return EnumerateNext();
  }
  if (action == "delete") {
    if (OpenKey_) {
      OpenKey_->RegSetValueExA(LastValueName_, kRegSz,
                               std::string_view("\0", 1));
    }
    return {};
  }
  return "[error]";
}

std::string Registry::EnumerateNext() {
  uint32_t name_room = kBufferLength;
  uint32_t data_room = kBufferLength;
  std::string name(name_room, ' ');
  std::string data(data_room, ' ');
  uint32_t name_length = 0;
  uint32_t data_length = 0;
  // A name or data past the buffers is read again with more room; the
  // value may grow in between, so a bounded number of tries.
  for (int tries = 0;; ++tries) {
    name_length = name_room;
    data_length = data_room;
    LastStatus_ =
        OpenKey_ ? OpenKey_->RegEnumValueA(ValueIndex_, &name, &name_length,
                                           &ValueType_, &data, &data_length)
                 : kErrorInvalidHandle;
    if (LastStatus_ != kErrorMoreData || tries == kMostReads) break;
    if (data_length > data_room) {
      data_room = data_length;
    } else if (name_room < kLongestValueName) {
      // The platform tells what the data needs, never what the name does.
      name_room =
          std::min(std::max(name_room * 2, name_length + 1), kLongestValueName);
    } else {
      break;
    }
  }
  if (LastStatus_ == kErrorNoMoreItems) return "[error]";
  ++ValueIndex_;
  if (LastStatus_ != kErrorSuccess) return "[error]";
  LastValueName_ = name.substr(0, name_length);
  if (ValueType_ == kRegBinary || ValueType_ == kRegDword) return {};
  std::string text = data.substr(0, data_length);
  // A text stored without its NUL is still whole.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

bool ScanStartupFolder(System& sys, ScanWindow& window, Registry& registry,
                       DirectoryQueue& List2, std::string& StartupDir) {
  if (registry.RegistryOp("open", kHkeyCurrentUser, kShellFoldersKey,
                          "Startup") != "[ok]") {
    return false;
  }
  StartupDir = TrimNull(registry.RegistryOp("enum", kHkeyCurrentUser,
                                            kShellFoldersKey, "Startup"));
  if (StartupDir.empty()) {
    // An empty folder name would walk the whole current drive.
    window.AddLog(std::string("HKEY_CURRENT_USER\\") + kShellFoldersKey +
                  "\\Startup\terror: " +
                  (registry.LastStatus() == kErrorSuccess
                       ? "the value is empty"
                       : "the value cannot be read"));
    window.NotExamined();
  } else {
    SucheDatein(sys, window, List2, StartupDir, "*.*", /*Rek=*/true);
  }
  registry.RegistryOp("close", kHkeyCurrentUser, "", "");
  return true;
}

void ScanRunOnce(System& sys, ScanWindow& window, Registry& registry,
                 const std::string& SystemDir, const std::string& key) {
  const std::string shown = "HKEY_LOCAL_MACHINE\\" + key;
  // A key that did not open has nothing to enumerate; the message box
  // told so.
  const bool opened =
      registry.RegistryOp("open", kHkeyLocalMachine, key, "") == "[ok]";
  for (uint32_t number = 1; opened; ++number) {
    const std::string entry =
        registry.RegistryOp("enum", kHkeyLocalMachine, key, "");
    // Only the status ends the pass: a value's text may read "[error]".
    const int32_t status = registry.LastStatus();
    if (status == kErrorNoMoreItems) break;
    if (KeyCannotBeEnumerated(status)) {
      // Every further value would fail alike.
      window.AddLog(shown + "\terror: the values from number " +
                    std::to_string(number) + " on cannot be read (error " +
                    std::to_string(status) + ")");
      window.NotExamined();
      break;
    }
    if (status != kErrorSuccess) {
      window.AddLog(shown + "\terror: value number " + std::to_string(number) +
                    " cannot be read (error " + std::to_string(status) + ")");
      window.NotExamined();
      continue;
    }
    if (entry.empty()) continue;
    const std::string path = SystemDir + sys.PathSeparator() + entry;
    if (FileExists(sys, path) && OfferFile(window, path)) {
      registry.RegistryOp("delete", kHkeyLocalMachine, "", "");
    }
  }
  registry.RegistryOp("close", kHkeyLocalMachine, "", "");
}

void ScanDefaultAreas(System& sys, ScanWindow& window, Registry& registry,
                      DirectoryQueue& List2, const std::string& SystemDir,
                      std::string& StartupDir) {
  ScanProcesses(sys, window);
  window.SetTerminateVirEnabled(false);

  if (!ScanStartupFolder(sys, window, registry, List2, StartupDir)) {
    window.ShowMessage("Registry Access Error");
    return;
  }
  ScanRunOnce(sys, window, registry, SystemDir, kRunOnceKey);
  SucheDatein(sys, window, List2, SystemDir, "*.dll", /*Rek=*/false);
}

}  // namespace quil
