#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/sigtool.h"
#include "base/env.h"

int main(int argc, char** argv) {
  // A write past `ulimit -f` is an error make reports and cleans up after,
  // not the end of the program with its new files half written.
  quil::IgnoreFileSizeLimit();
  std::unique_ptr<quil::Env> env = quil::NewNativeEnv();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = quil::RunSigtool(*env, args, std::cout, std::cerr);
  // A result that never reached its reader (a full disk) is no success.
  if (!std::cout.flush()) {
    std::cerr << "quil-sigtool: standard output cannot be written\n";
    return 2;
  }
  return status;
}
