// The floor under a scan that opens every file and reads its first KiB:
// the same walk as the scanner's (each folder listed once through its own
// descriptor, entries sorted, files before the folders below, every file
// and folder opened relative to its folder's descriptor), and for each
// file an open, one read of 1024 bytes and a close; nothing else. With one
// thread the walk does the reading in its turn; with more, the walk hands
// the files to that many reading threads in batches and only lists.
//
//   first_kib_probe TREE THREADS
//
// Prints the files read and the bytes they gave.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A folder's descriptor, closed when the last batch of its files is done.
using FolderFd = std::shared_ptr<const int>;

FolderFd Hold(int fd) {
  return FolderFd(new int(fd), [](const int* p) {
    ::close(*p);
    delete p;
  });
}

struct Batch {
  FolderFd folder;
  std::vector<std::string> names;
};

// Files handed out in batches, so that a reading thread wakes once for
// many files, as the scanner's pool may.
constexpr size_t kBatchFiles = 64;

class Probe {
 public:
  explicit Probe(int threads) {
    for (int i = 0; i < threads && threads > 1; ++i) {
      workers_.emplace_back([this] { Work(); });
    }
  }

  ~Probe() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    given_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  void Walk(FolderFd folder) {
    struct Entry {
      std::string name;
      unsigned char type;
    };
    std::vector<Entry> entries;
    // Used up before the walk goes deeper: one for all levels.
    char* buffer = listing_.get();
    for (;;) {
      const long n = ::syscall(SYS_getdents64, *folder, buffer, kListing);
      if (n < 0) {
        std::perror("getdents64");
        std::exit(1);
      }
      if (n == 0) break;
      for (long at = 0; at < n;) {
        const char* record = buffer + at;
        unsigned short length;
        std::memcpy(&length, record + 16, sizeof length);
        const unsigned char type = static_cast<unsigned char>(record[18]);
        std::string name(record + 19);
        at += length;
        if (name == "." || name == "..") continue;
        if (type == DT_UNKNOWN) {
          struct stat st;
          if (::fstatat(*folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
          }
          entries.push_back(
              {std::move(name),
               static_cast<unsigned char>(S_ISDIR(st.st_mode)   ? DT_DIR
                                          : S_ISREG(st.st_mode) ? DT_REG
                                                                : DT_UNKNOWN)});
        } else {
          entries.push_back({std::move(name), type});
        }
      }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });

    Batch batch{folder, {}};
    for (const Entry& e : entries) {
      if (e.type != DT_REG) continue;
      if (workers_.empty()) {
        ReadOne(*folder, e.name);
        continue;
      }
      batch.names.push_back(e.name);
      if (batch.names.size() == kBatchFiles) {
        Give(std::move(batch));
        batch = Batch{folder, {}};
      }
    }
    if (!batch.names.empty()) Give(std::move(batch));

    for (const Entry& e : entries) {
      if (e.type != DT_DIR) continue;
      const int fd = ::openat(*folder, e.name.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      Walk(Hold(fd));
    }
  }

  void Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
  }

  long files() const { return files_; }
  long bytes() const { return bytes_; }

 private:
  void ReadOne(int folder, const std::string& name) {
    char buffer[1024];
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    files_.fetch_add(1, std::memory_order_relaxed);
    if (got > 0) bytes_.fetch_add(got, std::memory_order_relaxed);
  }

  void Give(Batch batch) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A few batches a thread in the queue: the walk stays close ahead.
      room_.wait(lock, [this] { return queue_.size() < 4 * workers_.size(); });
      queue_.push_back(std::move(batch));
    }
    given_.notify_one();
  }

  void Work() {
    for (;;) {
      Batch batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        given_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) return;
        batch = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
      }
      room_.notify_one();
      for (const std::string& name : batch.names) ReadOne(*batch.folder, name);
      batch.folder.reset();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
      }
      idle_.notify_all();
    }
  }

  static constexpr size_t kListing = 32768;
  const std::unique_ptr<char[]> listing_{new char[kListing]};
  std::mutex mutex_;
  std::condition_variable given_;
  std::condition_variable room_;
  std::condition_variable idle_;
  std::deque<Batch> queue_;
  int busy_ = 0;
  bool ending_ = false;
  std::atomic<long> files_{0};
  std::atomic<long> bytes_{0};
  std::vector<std::thread> workers_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TREE THREADS\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[2]);
  if (threads < 1 || threads > 256) {
    std::fprintf(stderr, "%s: THREADS must be 1 to 256\n", argv[0]);
    return 2;
  }
  const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::perror(argv[1]);
    return 1;
  }
  Probe probe(threads);
  probe.Walk(Hold(root));
  probe.Finish();
  std::printf("%ld files, %ld bytes\n", probe.files(), probe.bytes());
  return 0;
}
