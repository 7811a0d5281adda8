// Names as the system holds them (bytes: UTF-8 by convention on Linux, the
// ANSI code page on Windows) written into text that must be valid UTF-8,
// and read back byte for byte.

#ifndef QUIL_BASE_LOSSLESS_NAME_H_
#define QUIL_BASE_LOSSLESS_NAME_H_

#include <optional>
#include <string>
#include <string_view>

namespace quil {

// `bytes` in base64 (RFC 4648, with padding).
std::string Base64Encode(std::string_view bytes);

// The bytes of `text`, base64 with or without padding; nothing when it is
// not base64.
std::optional<std::string> Base64Decode(std::string_view text);

// `name` as UTF-8 for people to read: on Linux its valid UTF-8 as it
// stands and U+FFFD for each byte that is no part of it; on Windows
// converted from the ANSI code page. `*exact` tells whether
// NameFromReadable gives `name` back byte for byte; when it does not, the
// bytes must be kept beside it.
std::string ReadableName(std::string_view name, bool* exact);

// The name ReadableName made `readable` from, when it was exact.
std::string NameFromReadable(std::string_view readable);

// A file's name as the file system holds it, which the undo journal keeps
// and undo acts on: on Linux its bytes as they are; on Windows the UTF-8 of
// its UTF-16 name, which the code page cannot always write (the core then
// reaches the file by its short 8.3 name).

// The system name of the core's name `name`: on Windows converted from the
// code page (a short name stays the short name).
std::string SystemNameOf(std::string_view name);

// The core's form of the system name `name`, for showing it: on Windows
// the code page with '?' for what it lacks, which reaches no file.
std::string CoreNameOf(std::string_view name);

// The system name `name` as UTF-8 text, as ReadableName: `*exact` tells
// whether the text is `name` itself (on Windows always, for a name made by
// the seams, which is UTF-8 already).
std::string ReadableSystemName(std::string_view name, bool* exact);

}  // namespace quil

#endif  // QUIL_BASE_LOSSLESS_NAME_H_
