// Owns a file descriptor. Linux only.

#ifndef QUIL_BASE_SCOPED_FD_POSIX_H_
#define QUIL_BASE_SCOPED_FD_POSIX_H_

#include <unistd.h>

#include <utility>

namespace quil {

// A negative value (-1, or AT_FDCWD standing for the current folder in the
// *at() calls) holds none.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~ScopedFd() { Reset(); }

  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor; close's result, which a written file's last
  // error may show in.
  int Reset() {
    int r = 0;
    // No retry on EINTR: Linux frees the descriptor even then.
    if (fd_ >= 0) r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

}  // namespace quil

#endif  // QUIL_BASE_SCOPED_FD_POSIX_H_
