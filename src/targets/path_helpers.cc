#include "targets/path_helpers.h"

namespace quil {

std::string TrimNull(std::string_view s) {
  return std::string(s.substr(0, s.find('\0')));
}

}  // namespace quil
