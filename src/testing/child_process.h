// A program started by a test, ended and reaped when the object goes, so
// that no process outlives its test.

#ifndef QUIL_TESTING_CHILD_PROCESS_H_
#define QUIL_TESTING_CHILD_PROCESS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quil::testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  virtual ~ChildProcess() = default;

  // The id of the running program.
  virtual uint32_t id() const = 0;
  // Whether it still runs.
  virtual bool Running() = 0;
};

// Starts the program `path` with one argument, and returns once it runs as
// that program; null (after a test failure) when it cannot be started.
std::unique_ptr<ChildProcess> StartChild(const std::string& path,
                                         const std::string& argument);

// The values of "OS" for which the process scan finds program files on
// this system: the process list's own paths need a system that lists full
// paths (Linux); the first-module route works everywhere.
std::vector<std::string> ProcessRoutes();

// Sets the environment variable `name` of this process to `value` (empty:
// set to the empty text).
void SetProcessVariable(const std::string& name, const std::string& value);

}  // namespace quil::testing

#endif  // QUIL_TESTING_CHILD_PROCESS_H_
