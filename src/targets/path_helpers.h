// Small helpers for paths and texts that come back from platform calls.

#ifndef QUIL_TARGETS_PATH_HELPERS_H_
#define QUIL_TARGETS_PATH_HELPERS_H_

#include <string>
#include <string_view>

namespace quil {

// The part of `s` before its first NUL character; all of `s` when it holds
// none.
std::string TrimNull(std::string_view s);

}  // namespace quil

#endif  // QUIL_TARGETS_PATH_HELPERS_H_
