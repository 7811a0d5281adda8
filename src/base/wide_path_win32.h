// Paths between the core's single-byte text and the file system's UTF-16
// names. For the _win32.cc files only.
//
// The core keeps paths in the ANSI code page, which cannot write every
// name, and the plain path form does not reach every name either: a name
// ending in a dot or a blank loses them, and CON, NUL, COM1 and the like
// open devices wherever they stand. The seams therefore call the wide
// functions with WidePath, and hand names and paths to the core in a form
// that reaches the entry they came from.

#ifndef QUIL_BASE_WIDE_PATH_WIN32_H_
#define QUIL_BASE_WIDE_PATH_WIN32_H_

#include <optional>
#include <string>
#include <string_view>

namespace quil {

// `text` widened from the code page as it stands: for a name, not a path.
std::wstring Widen(std::string_view text);

// The UTF-16 of the UTF-8 `text` (a system name, see base/lossless_name.h);
// nullopt when it is no valid UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view text);

// The UTF-8 of `text`; nullopt when it holds a surrogate that pairs with
// nothing, which UTF-8 cannot write.
std::optional<std::string> Utf8FromWide(std::wstring_view text);

// `path` for the wide calls: widened from the code page, and in the
// "\\?\" form of its full path when a part ends in a dot or a blank, or
// its last part is a reserved device name, so that it names that file.
std::wstring WidePath(const std::string& path);

// WidePath for a path that is UTF-16 already.
std::wstring WidePathOf(const std::wstring& path);

// Whether the last part of `path` is a reserved device name (CON, NUL,
// COM1, ... whatever follows a dot and in any case).
bool NamesDevice(std::wstring_view path);

// `text` in the code page, when every character of it has its own there
// (a look-alike, such as L for Ł, does not count); nullopt otherwise.
std::optional<std::string> ExactNarrow(std::wstring_view text);

// `text` in the code page with '?' for each character it lacks, never a
// look-alike.
std::string MarkedNarrow(std::wstring_view text);

// A single-byte form of the existing `path` that reaches the same entry:
// each part the code page cannot write exactly is replaced by its short
// 8.3 name, and with `shorten_dotted` also each part ending in a dot or a
// blank (which plain A calls would trim). A part without a short name
// keeps '?' for the characters the code page lacks: that names no file,
// so whoever uses it gets an error, never another file.
std::string ReachableNarrowPath(const std::wstring& path,
                                bool shorten_dotted = false);

}  // namespace quil

#endif  // QUIL_BASE_WIDE_PATH_WIN32_H_
