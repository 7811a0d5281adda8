// Small helpers for paths and texts that come back from platform calls.

#ifndef QUIL_TARGETS_PATH_HELPERS_H_
#define QUIL_TARGETS_PATH_HELPERS_H_

#include <string>
#include <string_view>

#include "targets/file_system.h"

namespace quil {

// The part of `s` before its first NUL character; all of `s` when it holds
// none.
std::string TrimNull(std::string_view s);

// The folder part of `path` with its trailing separator ('/' or
// `separator`); empty for a bare name.
std::string FolderOf(const std::string& path, char separator);

// True when `path` names a folder that can be made the current folder. The
// current folder is the same before and after.
bool DirExists(FileSystem& sys, const std::string& path);

// True when the length of the file at `path` can be taken and `path` is no
// folder for DirExists.
bool FileExists(FileSystem& sys, const std::string& path);

}  // namespace quil

#endif  // QUIL_TARGETS_PATH_HELPERS_H_
