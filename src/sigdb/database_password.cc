/*
 * Looks the password up in the environment on each call and falls back to the built-in default.
 */
#include "sigdb/database_password.h"

#include <optional>

#include "quil/build_config.h"

namespace quil {

std::string DatabasePassword(Env& env) {
  const std::optional<std::string> v =
      env.EnvironmentVariable(kDatabasePasswordVariable);
  if (v && !v->empty()) return *v;
  return QUIL_DEFAULT_DATABASE_PASSWORD;
}

}  // namespace quil
