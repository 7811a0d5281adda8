// A failed property stops the fuzz target with a message; libFuzzer keeps
// the input that broke it.

#ifndef QUIL_FUZZ_FUZZ_CHECK_H_
#define QUIL_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quil::fuzz {

[[noreturn]] inline void CheckFailed(const char* file, int line,
                                     const char* condition,
                                     const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n  %s\n", file, line, condition,
               detail.c_str());
  std::abort();
}

}  // namespace quil::fuzz

// `detail` is evaluated only when `condition` is false.
#define QUIL_FUZZ_CHECK(condition, detail)                               \
  do {                                                                   \
    if (!(condition)) {                                                  \
      ::quil::fuzz::CheckFailed(__FILE__, __LINE__, #condition, detail); \
    }                                                                    \
  } while (false)

#endif  // QUIL_FUZZ_FUZZ_CHECK_H_
