#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "app/console.h"

namespace quil {

namespace {

std::atomic<int>* interrupts = nullptr;

void OnInterrupt(int) {
  if (interrupts->fetch_add(1) + 1 >= 2) _exit(130);
}

}  // namespace

bool FillClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open, so the lowest free descriptor is this one.
    const int opened =
        ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void CountInterrupts(std::atomic<int>* count) {
  interrupts = count;
  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a question waiting on the terminal gives up.
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace quil
