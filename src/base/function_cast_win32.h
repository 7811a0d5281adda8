// Function pointers from GetProcAddress, for the calls looked up at run
// time because older systems lack them.

#ifndef QUIL_BASE_FUNCTION_CAST_WIN32_H_
#define QUIL_BASE_FUNCTION_CAST_WIN32_H_

#include <windows.h>

#include <type_traits>

namespace quil {

// GetProcAddress hands back a FARPROC of one fixed signature; this turns it
// into the function's real type. Going through void (*)() is the one
// function pointer cast GCC's -Wcast-function-type accepts as generic.
template <typename Function>
Function FunctionCast(FARPROC proc) {
  static_assert(std::is_pointer_v<Function> &&
                    std::is_function_v<std::remove_pointer_t<Function>>,
                "FunctionCast makes function pointers only");
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace quil

#endif  // QUIL_BASE_FUNCTION_CAST_WIN32_H_
