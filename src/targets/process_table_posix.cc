#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/os_error.h"
#include "base/posix_file.h"
#include "base/run_time_error.h"
#include "base/scoped_fd_posix.h"
#include "targets/listing_rules.h"
#include "targets/posix_folder.h"
#include "targets/process_table.h"

namespace quil {

namespace {

// Snapshot flags of the toolhelp calls we honour.
constexpr uint32_t kSnapProcess = 0x2;
constexpr uint32_t kSnapModule = 0x8;

// WaitForSingleObject's INFINITE.
constexpr uint32_t kInfinite = 0xFFFFFFFF;

// The one module handle a process handle hands out: its program file.
constexpr uintptr_t kMainModule = 1;

// How often a process without a pidfd is looked at while waiting for it.
constexpr std::chrono::milliseconds kPollInterval(5);

// The target of the symbolic link `path` (the /proc links among them).
bool ReadLink(const std::string& path, std::string* target) {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      *target = std::move(buffer);
      return true;
    }
    // readlink cuts silently; a full buffer may be a cut one.
    if (buffer.size() >= (size_t{1} << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

// The kernel marks the files of mappings and of /proc/PID/exe that were
// deleted after they were opened.
std::string WithoutDeletedMarker(std::string path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() &&
      std::string_view(path).substr(path.size() - kDeleted.size()) ==
          kDeleted) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

// Whether the program file behind `link` (a /proc/PID/exe) was deleted,
// which the kernel shows by adding " (deleted)" to its name `target`. A
// file that bears such a name itself is no deleted one: the name then
// leads to the very file the process runs.
bool ProgramFileDeleted(const std::string& link, const std::string& target) {
  if (WithoutDeletedMarker(target).size() == target.size()) return false;
  struct stat named;
  if (::stat(target.c_str(), &named) != 0) return true;
  struct stat running;
  if (::stat(link.c_str(), &running) != 0) return false;
  return named.st_dev != running.st_dev || named.st_ino != running.st_ino;
}

// Reads a whole file whose size stat cannot tell (the /proc files).
bool ReadProcFile(const std::string& path, std::string* contents) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ScopedFd file(fd);
  std::string result;
  char chunk[4096];
  for (;;) {
    const ssize_t r = ::read(file.get(), chunk, sizeof chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    result.append(chunk, static_cast<size_t>(r));
  }
  *contents = std::move(result);
  return true;
}

// The process ids /proc lists, ascending; nullopt when /proc cannot be
// read.
std::optional<std::vector<uint32_t>> ListProcessIds() {
  ScopedDir proc(::opendir("/proc"));
  if (proc.get() == nullptr) return std::nullopt;
  std::vector<uint32_t> pids;
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string_view name(entry->d_name);
    uint32_t pid = 0;
    const auto [end, ec] =
        std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec == std::errc() && end == name.data() + name.size()) {
      pids.push_back(pid);
    }
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

// The files mapped into this process, the program file first.
std::vector<ModuleEntry> ListOwnModules() {
  std::vector<ModuleEntry> modules;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string path) {
    if (path.empty() || path[0] != '/') return;
    if (!seen.insert(path).second) return;
    modules.push_back(ModuleEntry{FixedBuffer(path)});
  };
  std::string program;
  if (ReadLink("/proc/self/exe", &program)) {
    add(WithoutDeletedMarker(std::move(program)));
  }
  std::string maps;
  if (!ReadProcFile("/proc/self/maps", &maps)) return modules;
  for (std::string& path : MappedPaths(maps)) {
    add(WithoutDeletedMarker(std::move(path)));
  }
  return modules;
}

// /proc/PID/stat's state field shows a process that ended but was not
// reaped.
bool IsZombie(pid_t pid) {
  std::string stat;
  if (!ReadProcFile("/proc/" + std::to_string(pid) + "/stat", &stat)) {
    return false;
  }
  // The program name before the state is in parentheses and may hold any
  // character, so look after the last ')'.
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
  return stat[paren + 2] == 'Z' || stat[paren + 2] == 'X';
}

int PidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(
      ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// The lists are copied at creation, as toolhelp does; nothing stays open.
class PosixSnapshot final : public Snapshot {
 public:
  PosixSnapshot(std::vector<ProcessEntry> processes,
                std::vector<ModuleEntry> modules)
      : processes_(std::move(processes)), modules_(std::move(modules)) {}

  bool Process32First(ProcessEntry* entry) override {
    next_process_ = 0;
    return Process32Next(entry);
  }
  bool Process32Next(ProcessEntry* entry) override {
    if (next_process_ >= processes_.size()) return false;
    *entry = processes_[next_process_++];
    return true;
  }
  bool Module32First(ModuleEntry* entry) override {
    next_module_ = 0;
    return Module32Next(entry);
  }
  bool Module32Next(ModuleEntry* entry) override {
    if (next_module_ >= modules_.size()) return false;
    *entry = modules_[next_module_++];
    return true;
  }

 private:
  std::vector<ProcessEntry> processes_;
  std::vector<ModuleEntry> modules_;
  size_t next_process_ = 0;
  size_t next_module_ = 0;
};

// PROCESS_TERMINATE, the access right that asks for a process that we may
// end.
constexpr uint32_t kTerminateRight = 0x1;

// A process held by a pidfd: the kernel tells us when it ends, and a pid
// that went to another process meanwhile is never signalled through it.
// Without one (kernels before 5.3) the process is looked at and waited for
// by its pid, but never ended: a kill by number could reach whoever took
// the pid over.
class PosixProcessHandle final : public ProcessHandle {
 public:
  PosixProcessHandle(pid_t pid, ScopedFd pidfd)
      : pid_(pid), pidfd_(std::move(pidfd)) {}

  bool EnumProcessModules(uintptr_t* module) override {
    std::string path;
    if (!ExePath(&path)) return false;
    *module = kMainModule;
    return true;
  }

  uint32_t GetModuleFileNameExA(uintptr_t module,
                                std::string* buffer) override {
    *buffer = std::string(kMaxPath, '\0');
    // Win32 takes a null module as the program file too.
    if (module != kMainModule && module != 0) return 0;
    std::string path;
    if (!ExePath(&path)) return 0;
    *buffer = FixedBuffer(path);
    return static_cast<uint32_t>(std::min(path.size(), kMaxPath - 1));
  }

  // Linux cannot hand `exit_code` to the process; it ends by SIGKILL.
  bool TerminateProcess(uint32_t /*exit_code*/) override {
    if (ended_ || pidfd_.get() < 0) return false;
    return PidfdSendSignal(pidfd_.get(), SIGKILL) == 0;
  }

  Status ProgramFile(std::string* path, std::string* source,
                     bool* deleted) override {
    if (Exited()) return Status::Error(err::kProcessEnded);
    const std::string link = ExeLink();
    std::string target;
    if (!ReadLink(link, &target)) {
      const int error = errno;
      if (Exited()) return Status::Error(err::kProcessEnded);
      // A kernel thread runs no file.
      if (error == ENOENT) return Status::Error(err::kFileNotFound);
      return PosixError(error, link);
    }
    // While the process has not ended its pid is its own: what the link
    // gave was its program.
    if (Exited()) return Status::Error(err::kProcessEnded);
    *deleted = ProgramFileDeleted(link, target);
    *path = std::move(target);
    *source = link;
    return Status::Ok();
  }

  Status ProgramFileIdentity(FileIdentity* identity) override {
    if (Exited()) return Status::Error(err::kFileNotFound);
    // stat() follows the link to the very file the process runs, whatever
    // its name is now; a zombie has none (ENOENT).
    const std::string link = ExeLink();
    struct stat st;
    if (::stat(link.c_str(), &st) != 0) {
      // Gone, or a kernel thread, which runs no file.
      if (errno == ENOENT) return Status::Error(err::kFileNotFound);
      return PosixError(errno, link);
    }
    // The pid may have gone to another process while we looked.
    if (Exited()) return Status::Error(err::kFileNotFound);
    *identity = IdentityFromStat(st);
    return Status::Ok();
  }

  uint32_t WaitForSingleObject(uint32_t milliseconds) override {
    if (ended_) return kWaitObject0;
    const uint32_t result = pidfd_.get() >= 0 ? WaitForPidfd(milliseconds)
                                              : WaitByPolling(milliseconds);
    if (result == kWaitObject0) ended_ = true;
    return result;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // The time left until `deadline`, in whole milliseconds rounded up, for
  // poll(); -1 for no deadline.
  static int MillisecondsLeft(
      const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
  }

  static std::optional<Clock::time_point> Deadline(uint32_t milliseconds) {
    if (milliseconds == kInfinite) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(milliseconds);
  }

  std::string ExeLink() const {
    return "/proc/" + std::to_string(pid_) + "/exe";
  }

  // Whether the process has ended (a zombie has); once it has, its pid may
  // be anyone's and is never looked at again.
  bool Exited() {
    if (ended_) return true;
    if (pidfd_.get() >= 0) {
      struct pollfd fds = {pidfd_.get(), POLLIN, 0};
      int r;
      do {
        r = ::poll(&fds, 1, 0);
      } while (r < 0 && errno == EINTR);
      // The pidfd becomes readable when the process ends.
      ended_ = r > 0;
    } else {
      ended_ = (::kill(pid_, 0) != 0 && errno == ESRCH) || IsZombie(pid_);
    }
    return ended_;
  }

  // Reaps the process when it is our child that has ended, so that it
  // leaves no zombie; true when it was reaped now.
  bool Reap() {
    pid_t r;
    do {
      r = ::waitpid(pid_, nullptr, WNOHANG);
    } while (r < 0 && errno == EINTR);
    return r == pid_;
  }

  bool ExePath(std::string* path) {
    if (Exited()) return false;
    if (!ReadLink(ExeLink(), path)) return false;
    // The pid may have gone to another process while we read.
    return !Exited();
  }

  uint32_t WaitForPidfd(uint32_t milliseconds) {
    const auto deadline = Deadline(milliseconds);
    for (;;) {
      struct pollfd fds = {pidfd_.get(), POLLIN, 0};
      const int r = ::poll(&fds, 1, MillisecondsLeft(deadline));
      if (r < 0) {
        if (errno == EINTR) continue;
        return kWaitFailed;
      }
      if (r == 0) {
        if (MillisecondsLeft(deadline) > 0) continue;
        return kWaitTimeout;
      }
      if ((fds.revents & POLLNVAL) != 0) return kWaitFailed;
      // The pidfd becomes readable when the process ends, zombie or not.
      // Only we can reap our own zombie, so its pid is still this process.
      Reap();
      return kWaitObject0;
    }
  }

  uint32_t WaitByPolling(uint32_t milliseconds) {
    const auto deadline = Deadline(milliseconds);
    for (;;) {
      if (Reap()) return kWaitObject0;
      if (::kill(pid_, 0) != 0 && errno == ESRCH) return kWaitObject0;
      if (IsZombie(pid_)) return kWaitObject0;
      const int left = MillisecondsLeft(deadline);
      if (left == 0) return kWaitTimeout;
      const auto pause =
          left < 0 ? kPollInterval
                   : std::min<std::chrono::milliseconds>(
                         kPollInterval, std::chrono::milliseconds(left));
      struct timespec ts = {};
      ts.tv_nsec = std::chrono::nanoseconds(pause).count();
      ::nanosleep(&ts, nullptr);
    }
  }

  const pid_t pid_;
  ScopedFd pidfd_;
  // Once seen ended the pid may be reused, so it is never touched again.
  bool ended_ = false;
};

// Why a process could not be opened, from the errno of the pidfd or kill
// call.
Status OpenProcessError(int error) {
  // EINVAL: the id of a thread, not of a process.
  if (error == ESRCH || error == EINVAL) {
    return Status::Error(err::kProcessEnded);
  }
  if (error == EPERM) return Status::Error(err::kAccessDenied);
  return PosixError(error, std::string());
}

class PosixProcessTable final : public ProcessTable {
 public:
  std::unique_ptr<Snapshot> CreateToolhelp32Snapshot(
      uint32_t flags, uint32_t /*process_id*/) override {
    std::vector<ProcessEntry> processes;
    if ((flags & kSnapProcess) != 0) {
      const std::optional<std::vector<uint32_t>> pids = ListProcessIds();
      if (!pids) return nullptr;
      for (const uint32_t pid : *pids) {
        // Kernel threads and other users' processes give no path.
        std::string exe;
        ReadLink("/proc/" + std::to_string(pid) + "/exe", &exe);
        processes.push_back(ProcessEntry{pid, FixedBuffer(exe)});
      }
    }
    std::vector<ModuleEntry> modules;
    if ((flags & kSnapModule) != 0) modules = ListOwnModules();
    return std::make_unique<PosixSnapshot>(std::move(processes),
                                           std::move(modules));
  }

  std::unique_ptr<ProcessHandle> OpenProcess(uint32_t access, bool /*inherit*/,
                                             uint32_t process_id,
                                             Status* failure) override {
    Status ignored;
    if (failure == nullptr) failure = &ignored;
    *failure = Status::Ok();
    // Pid 0 and pids that turn negative would make kill() signal process
    // groups, or every process we may signal.
    if (process_id == 0 || process_id > static_cast<uint32_t>(INT_MAX)) {
      *failure = Status::Error(err::kProcessEnded);
      return nullptr;
    }
    const bool terminate = (access & kTerminateRight) != 0;
    const pid_t pid = static_cast<pid_t>(process_id);
    const int fd = PidfdOpen(pid);
    if (fd >= 0) {
      ScopedFd pidfd(fd);
      // Signal 0 only checks: EPERM is a process that is not ours to end.
      if (terminate && PidfdSendSignal(pidfd.get(), 0) != 0) {
        *failure = OpenProcessError(errno);
        return nullptr;
      }
      return std::make_unique<PosixProcessHandle>(pid, std::move(pidfd));
    }
    if (errno != ENOSYS) {
      *failure = OpenProcessError(errno);
      return nullptr;
    }
    if (::kill(pid, 0) != 0 && (terminate || errno == ESRCH)) {
      *failure = OpenProcessError(errno);
      return nullptr;
    }
    return std::make_unique<PosixProcessHandle>(pid, ScopedFd(-1));
  }

  uint32_t GetCurrentProcessId() override {
    return static_cast<uint32_t>(::getpid());
  }

  bool MayRunAsProgram(std::string_view head) override {
    return head.starts_with("\177ELF");
  }
};

}  // namespace

std::unique_ptr<ProcessTable> NewNativeProcessTable() {
  return std::make_unique<PosixProcessTable>();
}

}  // namespace quil
