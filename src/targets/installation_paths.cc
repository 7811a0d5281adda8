/*
 * Turns a Windows path into one under the root: variables are expanded, the drive is checked and
 * cut off, and the remaining parts are matched one by one in the folder reached so far. Map drives
 * these steps through the other functions. The system drive serves both the expansion and the
 * check, so it has to be set before paths are mapped.
 */
#include "targets/installation_paths.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/text.h"
#include "targets/path_helpers.h"

namespace quil {

std::vector<std::string> SplitWindowsPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::optional<std::string> InstallationPaths::Map(std::string path,
                                                  const std::string& profile) {
  path = Expand(path, profile);
  if (path.size() >= 2 && path[1] == ':') {
    if (!EqualsWithoutCase(path.substr(0, 2), system_drive_))
      return std::nullopt;
    path.erase(0, 2);
  }
  std::string mapped = root_;
  // Cleared at the first part not found: the rest is then appended as spelled, without more
  // searches. With WINDOWS on disk, C:\Windows\new\a.txt gives WINDOWS/new/a.txt under the root,
  // so a result does not prove that the file exists.
  bool looking = true;
  for (const std::string& part : SplitWindowsPath(path)) {
    if (part == ".") continue;
    // Refused even where it would stay under the root, as in a\..\b.
    if (part == "..") return std::nullopt;
    std::string name = part;
    if (looking) {
      if (const auto found = FindNoCase(mapped, part)) {
        name = *found;
      } else {
        looking = false;
      }
    }
    mapped += "/" + name;
  }
  return mapped;
}

std::string InstallationPaths::Expand(const std::string& text,
                                      const std::string& profile) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('%', at);
    const size_t close =
        open == std::string::npos ? open : text.find('%', open + 1);
    // True without any percent sign and for one without a partner; either way the rest is copied
    // unchanged.
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    const std::string name = text.substr(open + 1, close - open - 1);
    if (EqualsWithoutCase(name, "SystemDrive")) {
      out += system_drive_;
    } else if (EqualsWithoutCase(name, "SystemRoot") ||
               EqualsWithoutCase(name, "windir")) {
      out += system_drive_ + "\\Windows";
    } else if (EqualsWithoutCase(name, "USERPROFILE") && !profile.empty()) {
      out += profile;
    } else {
      out += text.substr(open, close - open + 1);
      at = close + 1;
      continue;
    }
    at = close + 1;
  }
  return out;
}

std::optional<std::string> InstallationPaths::FindNoCase(
    const std::string& folder, const std::string& name) {
  // The name becomes a search pattern, so a wildcard in it could match some other entry.
  if (name.find_first_of("*?") != std::string::npos) return std::nullopt;
  FindData data;
  std::unique_ptr<FileSearch> search =
      files_.FindFirstFileA(folder + "/" + name, &data, nullptr);
  std::optional<std::string> found;
  for (bool more = search != nullptr; more;
       more = search->FindNextFileA(&data)) {
    std::string entry = TrimNull(data.cFileName);
    if (entry == name) return entry;
    // Keeps the first near match but goes on, since the exact name may still follow.
    if (!found && EqualsWithoutCase(entry, name)) found = std::move(entry);
  }
  return found;
}

}  // namespace quil
