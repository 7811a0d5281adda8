// quil-sigtool: makes, shows and checks signature databases and
// fingerprints sample files.

#ifndef QUIL_APP_SIGTOOL_H_
#define QUIL_APP_SIGTOOL_H_

#include <ostream>
#include <string>
#include <vector>

#include "base/env.h"

namespace quil {

// Runs the tool with `args` (the words after the program name), writing
// results to `out` and messages to `err`. Returns the exit status: 0 done,
// 1 a database that failed its check, 2 an error.
int RunSigtool(Env& env, const std::vector<std::string>& args,
               std::ostream& out, std::ostream& err);

}  // namespace quil

#endif  // QUIL_APP_SIGTOOL_H_
