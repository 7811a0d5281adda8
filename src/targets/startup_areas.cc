#include "targets/startup_areas.h"

#include "targets/path_helpers.h"
#include "targets/process_scanner.h"

namespace quil {

namespace {

constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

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
    std::string name(kBufferLength, ' ');
    uint32_t name_length = kBufferLength;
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
    LastStatus_ =
        OpenKey_ ? OpenKey_->RegEnumValueA(ValueIndex_, &name, &name_length,
                                           &ValueType_, &data, &data_length)
                 : 6;
    // Only "no more items" ends a pass by itself; any other failure (a key
    // that did not open) would repeat forever, so it ends the pass too. A
    // value too long for the buffers is still answered, and passed over.
    if (LastStatus_ != kErrorSuccess && LastStatus_ != kErrorMoreData) {
      return "[error]";
    }
    LastValueName_ = name.substr(0, name_length);
    ++ValueIndex_;
    if (ValueType_ == kRegBinary || ValueType_ == kRegDword) return {};
    return data_length == 0 ? std::string() : data.substr(0, data_length - 1);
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
  registry.RegistryOp("open", kHkeyLocalMachine, key, "");
  for (;;) {
    const std::string entry =
        registry.RegistryOp("enum", kHkeyLocalMachine, key, "");
    if (entry == "[error]") break;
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
