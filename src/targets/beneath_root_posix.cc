#include "targets/beneath_root_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "base/scoped_fd_posix.h"

namespace quil {

namespace {

// As many links as Linux follows in one path.
constexpr int kMostLinks = 40;

std::atomic<bool> walk_by_hand{false};

void PushParts(std::string_view path, std::deque<std::string>* parts) {
  std::vector<std::string> split;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) split.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  // A trailing slash asks for a folder, as it does of the kernel.
  if (!split.empty() && path.back() == '/') split.emplace_back(".");
  parts->insert(parts->begin(), split.begin(), split.end());
}

int OpenWithKernel(int root, const std::string& relative, int flags) {
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  const std::string path = relative.empty() ? "." : relative;
  for (int tries = 0;; ++tries) {
    const long fd =
        ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EAGAIN: a rename elsewhere raced a ".."; the kernel asks to retry.
    if (errno == EINTR || (errno == EAGAIN && tries < 64)) continue;
    return -1;
  }
}

int OpenAt(int folder, const std::string& name, int flags) {
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool ReadLinkAt(int folder, const std::string& name, std::string* target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n =
        ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      *target = std::move(buffer);
      return true;
    }
    if (buffer.size() >= 65536) {
      errno = ENAMETOOLONG;
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The walk for kernels before 5.6: every part is opened from the folder
// held before it and never followed by the kernel; the folders on the way
// are kept so that ".." goes back to the one held, never above the root.
int OpenByHand(int root, std::string_view relative, int flags) {
  std::vector<ScopedFd> held;
  const auto current = [&]() {
    return held.empty() ? root : held.back().get();
  };
  std::deque<std::string> parts;
  PushParts(relative, &parts);
  int links = 0;
  while (!parts.empty()) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (!held.empty()) held.pop_back();
      continue;
    }
    ScopedFd fd(OpenAt(current(), part, O_PATH | O_NOFOLLOW));
    if (fd.get() < 0) return -1;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMostLinks) {
        errno = ELOOP;
        return -1;
      }
      std::string target;
      if (!ReadLinkAt(current(), part, &target)) return -1;
      if (!target.empty() && target.front() == '/') held.clear();
      PushParts(target, &parts);
      continue;
    }
    if (parts.empty()) {
      // The last part, opened as asked; O_NOFOLLOW: should it have become
      // a link since, the open fails rather than follow it.
      return OpenAt(current(), part, flags | O_NOFOLLOW);
    }
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    held.push_back(std::move(fd));
  }
  // Nothing left to open but the folder reached.
  return OpenAt(current(), ".", flags);
}

// Whether openat2 answers here. A sandbox's syscall filter may refuse it
// with EPERM instead of the kernel's ENOSYS; opening the root itself never
// fails otherwise, so that tells the two apart once.
bool KernelResolves(int root) {
  static std::atomic<int> known{-1};
  if (known.load() >= 0) return known.load() == 1;
  const int fd = OpenWithKernel(root, ".", O_PATH);
  if (fd >= 0) {
    ::close(fd);
    known.store(1);
    return true;
  }
  if (errno == ENOSYS || errno == EPERM) {
    known.store(0);
    return false;
  }
  return true;
}

}  // namespace

int OpenBeneathRoot(int root, std::string_view relative, int flags) {
  const std::string path(relative);
  if (!walk_by_hand.load() && KernelResolves(root)) {
    const int fd = OpenWithKernel(root, path, flags);
    if (fd >= 0 || errno != ENOSYS) return fd;
  }
  return OpenByHand(root, path, flags);
}

void BeneathRootForTesting::WalkByHand(bool on) { walk_by_hand.store(on); }

}  // namespace quil
