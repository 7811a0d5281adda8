/*
 * Scans the places programs start from: ScanDefaultAreas takes the processes first, then the
 * Startup folder, the RunOnce values and the DLLs of the system folders. ScanRunOnce draws values
 * through Registry, has ResolveEntry turn each text into candidate programs and offers the first
 * that exists. Registry holds one open key together with the number, name, type and data of the
 * value last enumerated, so calls must run open, enum, delete, close, and a delete acts on the
 * value enumerated just before. RunOnce values that cannot be read or resolved are logged and
 * reported through NotExamined.
 */
#include "targets/startup_areas.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "targets/path_helpers.h"
#include "targets/process_scanner.h"

namespace quil {

namespace {

constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
// Reads of one value before it counts as unreadable: enough to grow the
// name's room to the longest name and follow data that grows meanwhile.
constexpr int kMostReads = 16;

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Characters no variable's name holds; a '%' pair around any of them is
// text, as in "50% off%".
bool NameCharacter(char c) {
  return c != '\0' &&
         std::string_view(" \t\\/\":*?<>|").find(c) == std::string_view::npos;
}

// An empty name is none, so "%%" stays in the text as it stands.
bool IsVariableName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), NameCharacter);
}

// A drive letter with its colon, or a leading slash of either kind, makes a path not relative:
// "a.exe" and "sub\a.exe" are relative, "C:\a.exe", "C:a.exe" and "\a.exe" are not.
bool IsRelative(std::string_view path) {
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') ||
                      (path[0] >= 'a' && path[0] <= 'z'));
  return !drive && !path.starts_with('\\') && !path.starts_with('/');
}

// The key as lines name it: the 32-bit view's keys live under WOW6432Node.
std::string ShownKey(const std::string& key, uint32_t view) {
  constexpr std::string_view kSoftware = "Software\\";
  std::string shown = key;
  // In the 32-bit view "Software\X" is shown as "HKEY_LOCAL_MACHINE\Software\WOW6432Node\X". A key
  // outside Software keeps its name, whatever the view.
  if (view == kKeyWow64View32 &&
      EqualsWithoutCase(std::string_view(shown).substr(0, kSoftware.size()),
                        kSoftware)) {
    shown.insert(kSoftware.size(), "WOW6432Node\\");
  }
  return "HKEY_LOCAL_MACHINE\\" + shown;
}

}  // namespace

// Works in two steps: variables are expanded into out.text, then the possible programs are noted
// as offsets into it. The text must therefore be final before the first program is added.
EntryPrograms ResolveEntry(std::string_view entry, const VariableFn& variable) {
  EntryPrograms out;
  std::string& text = out.text;
  // Where the unset variables lie in `text`.
  std::vector<std::pair<size_t, size_t>> unset;
  size_t first = 0;
  while (first < entry.size() && Blank(entry[first])) ++first;
  for (size_t at = first; at < entry.size();) {
    const size_t open = entry.find('%', at);
    const size_t close =
        open == std::string_view::npos ? open : entry.find('%', open + 1);
    // Also true when there is no '%' left at all, as `close` then takes over the npos of `open`. A
    // '%' without a partner is plain text to the end.
    if (close == std::string_view::npos) {
      text.append(entry.substr(at));
      break;
    }
    text.append(entry.substr(at, open - at));
    const std::string name(entry.substr(open + 1, close - open - 1));
    // In "5% a%X%" the first pair encloses " a", which is no name. Its '%' is copied and the
    // search goes on right behind it, so that "%X%" is found next.
    if (!IsVariableName(name)) {
      // The closing '%' may open a variable of its own.
      text.push_back('%');
      at = open + 1;
      continue;
    }
    const std::optional<std::string> value = variable(name);
    if (value) {
      text.append(*value);
    } else {
      // An unset variable stays as written, and its range takes in both '%' signs, hence the 2:
      // "%X%\a.exe" notes 0 to 3.
      unset.emplace_back(text.size(), text.size() + name.size() + 2);
      text.append(entry.substr(open, close - open + 1));
    }
    at = close + 1;
  }
  while (!text.empty() && Blank(text.back())) text.pop_back();
  // A value may begin with blanks.
  size_t lead = 0;
  while (lead < text.size() && Blank(text[lead])) ++lead;
  // The ranges must move along with the text: after two blanks are erased, 5 to 8 becomes 3 to 6.
  // Trimming the end needs no such step, since a range ends in '%' and not in a blank.
  if (lead > 0) {
    text.erase(0, lead);
    for (auto& [b, e] : unset) {
      b = b < lead ? 0 : b - lead;
      e = e < lead ? 0 : e - lead;
    }
  }

  // Drops empty ranges, so an entry of blanks or of two quotes alone yields no program.
  const auto add = [&](size_t begin, size_t end) {
    if (end <= begin) return;
    EntryPrograms::Program p;
    p.begin = begin;
    p.end = end;
    p.relative = IsRelative(std::string_view(text).substr(begin, end - begin));
    // Notes the first unset variable lying wholly inside this reading. One among the arguments
    // thus leaves the shorter readings in front of it usable.
    for (const auto& [b, e] : unset) {
      if (b >= begin && e <= end && e > b) {
        p.unset_begin = b;
        p.unset_end = e;
        break;
      }
    }
    out.programs.push_back(p);
  };
  // Quotes leave one reading: the text between them, with the arguments dropped. Without a closing
  // quote it runs to the end.
  if (!text.empty() && text[0] == '"') {
    const size_t quote = text.find('"', 1);
    add(1, quote == std::string::npos ? text.size() : quote);
    return out;
  }
  // Without quotes a blank may belong to the path or end it, so each possible end is tried,
  // shortest first: "C:\My App\x.exe /s" gives "C:\My", "C:\My App\x.exe" and the whole text. A
  // run of blanks counts as one end.
  for (size_t i = 1; i < text.size(); ++i) {
    if (Blank(text[i]) && !Blank(text[i - 1])) add(0, i);
  }
  add(0, text.size());
  return out;
}

// The places of the running system: variables come from its environment, and full paths are taken
// as they are, so full_path does not fail here. The result refers to `sys`, which must outlive it.
ProgramPlaces LivePlaces(Env& sys, const std::string& SystemDir) {
  return {
      SystemDir,
      [&sys](const std::string& name) { return sys.EnvironmentVariable(name); },
      [](const std::string& path, std::string*) {
        return std::optional<std::string>(path);
      }};
}

// Answers in text, where a value's own data can look like "[error]"; LastStatus is what tells a
// failure from such data.
std::string Registry::RegistryOp(const std::string& action, uint32_t root,
                                 const std::string& key,
                                 const std::string& value) {
  if (action == "open") {
    // Replacing the key closes one still open rather than leaking it.
    OpenKey_.reset();
    LastStatus_ =
        sys_.RegOpenKeyExA(root, key, kKeyAllAccess | view_, &OpenKey_);
    OpenRoot_ = root;
    OpenKeyName_ = key;
    // Kept with the key because ScanRunOnce sets the view back directly after opening, while
    // "delete" must still know which view the key belongs to.
    OpenView_ = view_;
    if (LastStatus_ != kErrorSuccess) {
      OpenKey_.reset();
      window_.ShowMessage("Error accessing " + key);
      return "[error]";
    }
    ValueIndex_ = 0;
    return "[ok]";
  }
  if (action == "close") {
    // The answer is "[ok]" even if closing fails or no key is open; the outcome is in LastStatus_.
    LastStatus_ = OpenKey_ ? OpenKey_->RegCloseKey() : 6;
    return "[ok]";
  }
  if (action == "enum") {
    std::string data(kBufferLength, ' ');
    uint32_t data_length = kBufferLength;
    // With a name, that one value is read and the enumeration stays where it is; without one, the
    // next value in order is read.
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
      // A failed read and an empty value both give an empty text. ScanStartupFolder asks
      // LastStatus to word its log line.
      if (LastStatus_ != kErrorSuccess) return {};
      return data.substr(0, data_length);
    }
    return EnumerateNext();
  }
  // Blanks the value instead of removing it: removal would shift the numbers of the values behind
  // it, and the running enumeration would skip one.
  if (action == "delete") {
    if (!OpenKey_) return {};
    BlankedValue before;
    before.key =
        std::string(OpenRoot_ == kHkeyCurrentUser ? "HKEY_CURRENT_USER\\"
                                                  : "HKEY_LOCAL_MACHINE\\") +
        OpenKeyName_;
    before.view = OpenView_ == kKeyWow64View64   ? 64
                  : OpenView_ == kKeyWow64View32 ? 32
                                                 : 0;
    // Name, type and data are those left by EnumerateNext, so the value to blank must be the one
    // last enumerated.
    before.value = LastValueName_;
    before.type = ValueType_;
    before.data = LastValueData_;
    before.hive = OpenKey_->HiveFile();
    before.windows_root = sys_.InstallationRoot();
    std::string why;
    // The window receives the old contents before anything is written and can refuse; the value
    // then stays as it was and the reason is logged.
    if (!window_.BlankingValue(before, &why)) {
      window_.AddLog(
          LogName(ShownKey(OpenKeyName_, OpenView_) + "\\" + LastValueName_) +
          "\tvalue not blanked: " + why);
      return {};
    }
    // A lone NUL is an empty registry text. The length 1 is given because a string_view made from
    // "\0" alone would be empty and store no byte.
    LastStatus_ = OpenKey_->RegSetValueExA(LastValueName_, kRegSz,
                                           std::string_view("\0", 1));
    window_.ValueBlanked(LastStatus_ == kErrorSuccess
                             ? std::string()
                             : "error " + std::to_string(LastStatus_));
    return {};
  }
  return "[error]";
}

// Reads value number ValueIndex_ and moves on. Binary data, numbers and an empty text all come
// back empty, and the status tells success from failure.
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
    // The call overwrites both lengths, so they are set to the full room again before each try.
    name_length = name_room;
    data_length = data_room;
    LastStatus_ =
        OpenKey_ ? OpenKey_->RegEnumValueA(ValueIndex_, &name, &name_length,
                                           &ValueType_, &data, &data_length)
                 : kErrorInvalidHandle;
    if (LastStatus_ != kErrorMoreData || tries == kMostReads) break;
    // Both buffers share one error code. If the data needs more than its room, the data grows;
    // otherwise the name must have been too long, and its room at least doubles, up to
    // kLongestValueName.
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
  // Moves past a value that failed too, so the caller can go on with the next one instead of
  // meeting the same failure again. At the end of the list the number stays.
  ++ValueIndex_;
  if (LastStatus_ != kErrorSuccess) return "[error]";
  LastValueName_ = name.substr(0, name_length);
  LastValueData_ = data.substr(0, data_length);
  if (ValueType_ == kRegBinary || ValueType_ == kRegDword) return {};
  std::string text = data.substr(0, data_length);
  // A text stored without its NUL is still whole.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// False means that the key did not open. A folder value that is missing or empty is logged and
// still gives true, so that ScanDefaultAreas goes on to the other areas.
bool ScanStartupFolder(const System& sys, ScanWindow& window,
                       Registry& registry, DirectoryQueue& List2,
                       std::string& StartupDir) {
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
    SucheDatein(sys.files, window, List2, StartupDir, "*.*", /*Rek=*/true);
  }
  registry.RegistryOp("close", kHkeyCurrentUser, "", "");
  return true;
}

void ScanRunOnce(const System& sys, ScanWindow& window, Registry& registry,
                 const ProgramPlaces& places, const std::string& key,
                 uint32_t view) {
  const std::string shown = ShownKey(key, view);
  // The view takes effect when the key is opened, so it is set before "open" and can be set back
  // right after it.
  registry.SetView(view);
  // A key that did not open has nothing to enumerate; the message box
  // told so.
  const bool opened =
      registry.RegistryOp("open", kHkeyLocalMachine, key, "") == "[ok]";
  registry.SetView(0);
  // Counts from 1 for the log lines and keeps step with the registry's own index, as both also
  // move on after a value that failed.
  for (uint32_t number = 1; opened; ++number) {
    const std::string entry =
        registry.RegistryOp("enum", kHkeyLocalMachine, key, "");
    // Only the status ends the pass: a value's text may read "[error]".
    const int32_t status = registry.LastStatus();
    if (status == kErrorNoMoreItems) break;
    if (KeyCannotBeEnumerated(status)) {
      // Every further value would fail alike.
      window.AddLog(LogName(shown) + "\terror: the values from number " +
                    std::to_string(number) + " on cannot be read (error " +
                    std::to_string(status) + ")");
      window.NotExamined();
      break;
    }
    if (status != kErrorSuccess) {
      window.AddLog(LogName(shown) + "\terror: value number " +
                    std::to_string(number) + " cannot be read (error " +
                    std::to_string(status) + ")");
      window.NotExamined();
      continue;
    }
    if (entry.empty()) continue;
    const EntryPrograms found = ResolveEntry(entry, places.variable);
    // The readings come shortest first, and the loop ends at the first one that exists or cannot
    // be resolved.
    for (const EntryPrograms::Program& p : found.programs) {
      const std::string program = found.text.substr(p.begin, p.end - p.begin);
      std::string why;
      std::optional<std::string> path;
      if (p.unset_end > p.unset_begin) {
        why = found.text.substr(p.unset_begin, p.unset_end - p.unset_begin) +
              " is not set";
      } else if (p.relative) {
        // A bare "a.exe" is looked for in the system folder alone.
        path = places.SystemDir + sys.files.PathSeparator() + program;
      } else {
        path = places.full_path(program, &why);
      }
      // No longer reading is tried after this: each begins with the text of this one and so holds
      // the same unset variable.
      if (!path) {
        window.AddLog(LogName(shown + "\\" + registry.LastValueName()) +
                      "\terror: cannot resolve " + program + " (" + why + ")");
        window.NotExamined();
        break;
      }
      if (!FileExists(sys.files, *path)) continue;
      // The value is blanked only once its file has been dealt with. No other value was enumerated
      // since, so "delete" still meets the entry this file came from.
      if (OfferFile(window, *path) && window.LastFileRemedied()) {
        registry.RegistryOp("delete", kHkeyLocalMachine, "", "");
      }
      break;
    }
  }
  // Reached without an open key as well, which "close" puts up with.
  registry.RegistryOp("close", kHkeyLocalMachine, "", "");
}

void ScanDefaultAreas(const System& sys, ScanWindow& window, Registry& registry,
                      DirectoryQueue& List2, const std::string& SystemDir,
                      std::string& StartupDir) {
  ScanProcesses(sys, window);
  window.SetTerminateVirEnabled(false);

  if (!ScanStartupFolder(sys, window, registry, List2, StartupDir)) {
    window.ShowMessage("Registry Access Error");
    window.AddLog(
        "Startup folder, RunOnce and system folder not scanned: Registry "
        "Access Error");
    window.NotExamined();
    return;
  }
  std::string native, wow64;
  // False means one system folder and one registry view, served by `SystemDir`. Otherwise `native`
  // and `wow64` take its place, each paired with the view its programs write to.
  if (!sys.registry.Wow64SystemFolders(&native, &wow64)) {
    ScanRunOnce(sys, window, registry, LivePlaces(sys.files, SystemDir),
                kRunOnceKey);
    SucheDatein(sys.files, window, List2, SystemDir, "*.dll", /*Rek=*/false);
    return;
  }
  // 64-bit Windows: a 32-bit program's files land in SysWOW64 and its
  // registry entries in the 32-bit view.
  ScanRunOnce(sys, window, registry, LivePlaces(sys.files, native), kRunOnceKey,
              kKeyWow64View64);
  // That view's key may well be missing: no reason for a message box.
  std::unique_ptr<RegistryKey> probe;
  // Asks for the same access that RegistryOp will ask for, so a success here stands for the open
  // that follows.
  if (sys.registry.RegOpenKeyExA(kHkeyLocalMachine, kRunOnceKey,
                                 kKeyAllAccess | kKeyWow64View32,
                                 &probe) == kErrorSuccess) {
    probe.reset();
    ScanRunOnce(sys, window, registry, LivePlaces(sys.files, wow64),
                kRunOnceKey, kKeyWow64View32);
  }
  SucheDatein(sys.files, window, List2, native, "*.dll", /*Rek=*/false);
  SucheDatein(sys.files, window, List2, wow64, "*.dll", /*Rek=*/false);
}

}  // namespace quil
