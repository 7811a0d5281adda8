/*
 * Terminal and signal handling for POSIX systems, with two writers that go straight to a
 * descriptor. Both writers repeat a write that a signal interrupted and carry on after a partial
 * one, which matters because the interrupt handler is installed without restarting system calls.
 * The standard output stream buffers its text, while the log device passes on each append at once.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <streambuf>
#include <string_view>

#include "app/console.h"
#include "base/run_time_error.h"

namespace quil {

namespace {

std::atomic<int>* interrupts = nullptr;

void OnInterrupt(int) {
  // fetch_add returns the count before this interrupt: the first gives 0 + 1 and goes on, the
  // second 1 + 1 and ends. _exit may be called from a signal handler, where exit may not.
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
    // Draining resets the buffer, so there is room for the character that did not fit.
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
        // After a failure the unwritten bytes are dropped, so later output starts with an empty
        // buffer.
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

// A character device written as the log is.
class DeviceFile final : public WritableFile {
 public:
  explicit DeviceFile(int fd) : fd_(fd) {}
  ~DeviceFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status Append(std::string_view data) override {
    if (fd_ < 0) return Status::Error(err::kBadFileNameOrNumber);
    for (size_t at = 0; at < data.size();) {
      const ssize_t n = ::write(fd_, data.data() + at, data.size() - at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::Error(err::kIoError);
      }
      at += static_cast<size_t>(n);
    }
    return Status::Ok();
  }
  Status Flush() override { return Status::Ok(); }
  // A device keeps nothing to put on a disk.
  Status Sync() override { return Status::Ok(); }
  Status Close() override {
    if (fd_ < 0) return Status::Error(err::kBadFileNameOrNumber);
    const int fd = fd_;
    // Cleared before closing, so that the destructor does not close the descriptor again, even
    // when close fails.
    fd_ = -1;
    return ::close(fd) == 0 ? Status::Ok() : Status::Error(err::kIoError);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<WritableFile> OpenLogDevice(const std::string& path) {
  struct stat st;
  // Null for anything but a character device, a missing path included.
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return nullptr;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<DeviceFile>(fd);
}

std::ostream& StandardOutput() {
  // Neither destructor flushes, so text still buffered must be flushed before the program ends.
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
  // Set before the handler is installed, since the handler uses the pointer unchecked.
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
