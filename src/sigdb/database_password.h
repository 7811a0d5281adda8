// The DatabasePassword setting: the password of the signature database.

#ifndef QUIL_SIGDB_DATABASE_PASSWORD_H_
#define QUIL_SIGDB_DATABASE_PASSWORD_H_

#include <string>

#include "base/env.h"

namespace quil {

// The environment variable that overrides the built-in password. Never a
// command-line argument: those show in process lists.
inline constexpr char kDatabasePasswordVariable[] = "QUIL_DATABASE_PASSWORD";

// What the tools add when a database deciphers to no signatures: with a
// check file that holds no password, the likeliest cause.
inline constexpr char kWrongPasswordHint[] =
    "the password may be wrong (QUIL_DATABASE_PASSWORD)";

// The value of QUIL_DATABASE_PASSWORD when it is set and not empty, else the
// built-in default chosen when the program was built.
std::string DatabasePassword(Env& env);

}  // namespace quil

#endif  // QUIL_SIGDB_DATABASE_PASSWORD_H_
