#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <streambuf>

#include "app/console.h"

namespace quil {

namespace {

std::atomic<int>* interrupts = nullptr;

void OnInterrupt(int) {
  if (interrupts->fetch_add(1) + 1 >= 2) _exit(130);
}

// Writes straight to a descriptor, again after an interrupted or partial
// write; buffered up to a line or a flush.
class DescriptorBuffer final : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() {
    const char* p = pbase();
    while (p < pptr()) {
      const ssize_t n = ::write(fd_, p, static_cast<size_t>(pptr() - p));
      if (n < 0) {
        if (errno == EINTR) continue;
        setp(buffer_, buffer_ + sizeof buffer_);
        return false;
      }
      p += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return true;
  }

  const int fd_;
  char buffer_[4096];
};

}  // namespace

std::ostream& StandardOutput() {
  static DescriptorBuffer buffer(STDOUT_FILENO);
  static std::ostream stream(&buffer);
  return stream;
}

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

void IgnoreFileSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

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
