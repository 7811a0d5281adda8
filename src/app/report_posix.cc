#include <limits.h>
#include <unistd.h>

#include <string>

#include "app/report.h"
#include "nlohmann/json.hpp"

namespace quil {

std::string ReportUtf8(std::string_view bytes, bool* exact) {
  // The library's own check, which refuses what its writer would refuse:
  // stray and overlong bytes, surrogates, cut-off sequences.
  try {
    static_cast<void>(nlohmann::json(std::string(bytes)).dump());
    *exact = true;
  } catch (const nlohmann::json::type_error&) {
    *exact = false;
  }
  return std::string(bytes);
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace quil
