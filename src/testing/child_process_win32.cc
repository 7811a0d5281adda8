/*
 * Runs a program for a test through CreateProcessA and keeps its process and thread handles in an
 * object. The destructor ends the process, waits up to five seconds for it to go and then closes
 * both handles, so the liveness check can use the process handle for as long as the object exists.
 */
#include <windows.h>

#include <vector>

#include "gtest/gtest.h"
#include "testing/child_process.h"

namespace quil::testing {

namespace {

class Win32Child final : public ChildProcess {
 public:
  explicit Win32Child(const PROCESS_INFORMATION& pi) : pi_(pi) {}
  ~Win32Child() override {
    ::TerminateProcess(pi_.hProcess, 1);
    ::WaitForSingleObject(pi_.hProcess, 5000);
    ::CloseHandle(pi_.hThread);
    ::CloseHandle(pi_.hProcess);
  }

  uint32_t id() const override { return pi_.dwProcessId; }

  bool Running() override {
    // A timeout of zero makes this a poll: WAIT_TIMEOUT means the process handle is not signalled
    // yet, so the program has not ended.
    return ::WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT;
  }

 private:
  PROCESS_INFORMATION pi_;
};

}  // namespace

std::unique_ptr<ChildProcess> StartChild(const std::string& path,
                                         const std::string& argument) {
  std::string command = "\"" + path + "\" " + argument;
  // CreateProcessA takes its command line as a writable buffer, hence the copy with its own NUL.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // No console: under Wine a console child gets a conhost that outlives it
  // and holds the test runner's output open.
  if (!::CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "cannot start " << path << ": error " << ::GetLastError();
    return nullptr;
  }
  return std::make_unique<Win32Child>(pi);
}

std::vector<std::string> ProcessRoutes() { return {"Windows_NT"}; }

void SetProcessVariable(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableA(name.c_str(), value.c_str());
}

}  // namespace quil::testing
