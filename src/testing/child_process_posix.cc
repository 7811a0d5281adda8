/*
 * Runs a program for a test through fork and execv and ties its life to an object that kills and
 * reaps it when destroyed. StartChild hands the object out only after /proc shows the child under
 * the requested path, so the caller does not meet the copy of the test that fork makes. The pid is
 * the only state the liveness check and the destructor share, and either of them may reap the
 * child.
 */
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "testing/child_process.h"

namespace quil::testing {

namespace {

std::string ExeOf(pid_t pid) {
  char buf[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // readlink writes no terminating NUL, so the returned length sets the end of the text; a failure
  // gives an empty string.
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override {
    ::kill(pid_, SIGKILL);
    // The scan may have reaped it already.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  uint32_t id() const override { return static_cast<uint32_t>(pid_); }

  bool Running() override {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // Getting the pid back means the child has ended and this call reaped it. Otherwise signal 0
    // only tests whether the pid still exists.
    if (r == pid_) return false;
    return ::kill(pid_, 0) == 0;
  }

 private:
  pid_t pid_;
};

}  // namespace

std::unique_ptr<ChildProcess> StartChild(const std::string& path,
                                         const std::string& argument) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return nullptr;
  }
  if (pid == 0) {
    char* const argv[] = {const_cast<char*>(path.c_str()),
                          const_cast<char*>(argument.c_str()), nullptr};
    ::execv(path.c_str(), argv);
    ::_exit(127);
  }
  // Owning the pid before the wait means the failure return below also kills and reaps the child.
  auto child = std::make_unique<PosixChild>(pid);
  // Until exec has happened the child is still a copy of the test.
  for (int i = 0; i < 500 && ExeOf(pid) != path; ++i) {
    // At most 500 waits of 10 ms, so about five seconds before the test fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ExeOf(pid) != path) {
    ADD_FAILURE() << "the child did not become " << path;
    return nullptr;
  }
  return child;
}

std::vector<std::string> ProcessRoutes() { return {"", "Windows_NT"}; }

void SetProcessVariable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace quil::testing
