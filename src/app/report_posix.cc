/*
 * Returns gethostname's answer, kept terminated by a spare zero byte; empty on failure.
 */
#include <limits.h>
#include <unistd.h>

#include <string>

#include "app/report.h"

namespace quil {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace quil
