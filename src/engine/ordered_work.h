// Work done ahead on other threads and handed back in the order it was
// given: the read-ahead under the walk. The thread that gives the jobs
// alone takes the results, so whatever it does with them (log, prompt,
// act) happens in exactly the order of a scan without read-ahead.
//
// On a warm cache a job takes a few microseconds, about what a lock
// handed between threads or a thread woken costs. So a job is claimed
// with one atomic step, no lock; threads sleep only when there is nothing
// to claim and are woken sparingly: as many as there are other cores, once
// several jobs wait for them, while jobs end quickly, and every thread as
// soon as a job is seen to wait (on a disk), when more reads in flight are
// what helps. The taking thread never idles while a job nobody started is
// there: it runs the oldest itself.

#ifndef QUIL_ENGINE_ORDERED_WORK_H_
#define QUIL_ENGINE_ORDERED_WORK_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace quil {

template <typename Result>
class OrderedWork {
 public:
  using Job = std::function<Result()>;

  // `workers` threads, at most `window` jobs given and not yet taken at
  // first and after each Drop, one more with each result taken, up to
  // `most_window`: far ahead is what keeps many readings in flight, and
  // what a Drop throws away (a file acted on; after a run of them the
  // window stays small). With no workers every job runs in the taking
  // thread, when it is taken.
  OrderedWork(int workers, size_t window, size_t most_window = 0)
      : window_(window < 1 ? 1 : window),
        most_window_(std::max(window_, most_window)),
        room_(window_),
        slots_(new Slot[most_window_]),
        quick_workers_(QuickWorkers(workers)),
        quick_batch_(std::max<size_t>(2, static_cast<size_t>(workers) / 2)) {
    // Workers take no signals: Ctrl+C and the like reach the taking thread
    // alone, which holds them back while it must finish a write (a hive).
    // A thread starts with the mask of the thread that makes it.
#if !defined(_WIN32)
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
#endif
    for (int i = 0; i < workers; ++i) {
      threads_.emplace_back([this] { Work(); });
    }
#if !defined(_WIN32)
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  ~OrderedWork() {
    Drop();
    {
      std::lock_guard<std::mutex> lock(sleep_mutex_);
      ending_ = true;
    }
    wake_.notify_all();
    watch_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Whether a job may be given now without passing the window. The
  // taking thread's alone, as Give, Take and Drop.
  bool HasRoom() const {
    return given_.load(std::memory_order_relaxed) - first_ < room_;
  }

  // Nothing given that was not taken.
  bool Empty() const {
    return given_.load(std::memory_order_relaxed) == first_;
  }

  // Gives `job`. Only while HasRoom(): a full window is emptied by taking,
  // which only this thread does.
  void Give(Job job) {
    if (!HasRoom()) throw std::logic_error("OrderedWork: the window is full");
    const uint64_t i = given_.load(std::memory_order_relaxed);
    Slot& slot = At(i);
    slot.job = std::move(job);
    slot.given_at.store(Now(), std::memory_order_relaxed);
    slot.state.store(State::kWaiting, std::memory_order_relaxed);
    // Against a worker about to sleep: it counts itself idle, then looks
    // for work; this publishes the work, then looks for idle workers. One
    // of the two sees the other.
    given_.store(i + 1, std::memory_order_seq_cst);
    if (parked_.load(std::memory_order_seq_cst)) Unpark();
    if (idle_.load(std::memory_order_seq_cst) == 0) return;
    if (Slow()) {
      WakeUpTo(threads_.size());
    } else if (i + 1 - next_.load(std::memory_order_relaxed) >= quick_batch_) {
      WakeUpTo(quick_workers_);
    }
  }

  // The result of the oldest job not yet taken, waiting for it; an
  // exception the job threw is thrown here. Never called when Empty().
  Result Take() {
    const uint64_t mine = first_;
    Slot& slot = At(mine);
    for (;;) {
      State state = slot.state.load(std::memory_order_acquire);
      if (state == State::kDone) break;
      // Not started: run it here rather than wait for a worker.
      if (Claim(mine)) {
        Run(mine);
        break;
      }
      // Started elsewhere: run the oldest job nobody started meanwhile,
      // unless jobs wait on a disk (this thread had better stay free to
      // give more).
      if (!Slow()) {
        const uint64_t next = next_.load(std::memory_order_relaxed);
        if (next < given_.load(std::memory_order_relaxed) && Claim(next)) {
          Run(next);
          continue;
        }
      }
      if (!Spin(slot, &state)) {
        // More in flight is what helps while jobs wait on a disk.
        if (Slow()) WakeUpTo(threads_.size());
        WaitDone(slot, state);
      }
      break;
    }
    slot.job = nullptr;
    std::exception_ptr error = std::move(slot.error);
    slot.error = nullptr;
    std::optional<Result> result = std::move(slot.result);
    slot.result.reset();
    slot.state.store(State::kEmpty, std::memory_order_relaxed);
    ++first_;
    if (room_ < most_window_) ++room_;
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }

  // Forgets every job given and not taken: those not started never start,
  // and those running are waited for (they may use what the caller is
  // about to free) and their results thrown away.
  void Drop() {
    const uint64_t given = given_.load(std::memory_order_relaxed);
    // From here on no job before `given` can be claimed.
    const uint64_t claimed = next_.exchange(given, std::memory_order_acq_rel);
    for (uint64_t i = first_; i < given; ++i) {
      Slot& slot = At(i);
      if (i < claimed) {
        WaitDone(slot, slot.state.load(std::memory_order_acquire));
      }
      slot.job = nullptr;
      slot.result.reset();
      slot.error = nullptr;
      slot.state.store(State::kEmpty, std::memory_order_relaxed);
    }
    first_ = given;
    room_ = window_;
  }

 private:
  enum class State { kEmpty, kWaiting, kRunning, kDone };

  struct Slot {
    Job job;
    // When it was given, in steady-clock nanoseconds.
    std::atomic<int64_t> given_at{0};
    std::optional<Result> result;
    std::exception_ptr error;
    // kDone is stored last, with release: the result is then complete.
    std::atomic<State> state{State::kEmpty};
  };

  // A job that takes longer than this waited for something (a disk): a
  // warm read of a small file takes some microseconds.
  static constexpr std::chrono::microseconds kSlowJob{200};
  // Looks at a running job this often before sleeping until it ends.
  static constexpr int kSpins = 64;
  // How often the watcher looks, and how long the oldest job nobody
  // started may have waited before it does: longer than a thread woken
  // on a busy machine takes to run.
  static constexpr std::chrono::milliseconds kWatch{1};
  static constexpr std::chrono::milliseconds kWaitedLong{2};
  static constexpr int kQuietLooks = 100;
  static constexpr int kSlowCount = 2;
  static constexpr int kMostSlow = 8;

  // Threads kept busy while jobs end quickly: one a core besides the
  // taking thread's, which runs jobs too.
  static size_t QuickWorkers(int workers) {
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t spare = cores > 1 ? cores - 1 : 1;
    return std::min(static_cast<size_t>(workers < 0 ? 0 : workers), spare);
  }

  Slot& At(uint64_t i) const { return slots_[i % most_window_]; }

  // Whether jobs wait on something (a disk) rather than run.
  bool Slow() const {
    return slow_.load(std::memory_order_relaxed) >= kSlowCount;
  }

  // Whether this thread now owns job `i`, the oldest not started.
  bool Claim(uint64_t i) {
    uint64_t expected = i;
    return next_.load(std::memory_order_relaxed) == i &&
           next_.compare_exchange_strong(expected, i + 1,
                                         std::memory_order_acq_rel);
  }

  void Run(uint64_t i) {
    Slot& slot = At(i);
    slot.state.store(State::kRunning, std::memory_order_relaxed);
    const auto start = std::chrono::steady_clock::now();
    try {
      slot.result.emplace(slot.job());
    } catch (...) {
      slot.error = std::current_exception();
    }
    // The job stays until it is taken: what it holds is freed by the
    // thread that made it, which keeps the allocator's per-thread caches
    // from filling with another thread's blocks.
    // Approximate: threads may count at once. One job held up now and
    // then (its thread preempted) does not count; several in a row do.
    const int slow = slow_.load(std::memory_order_relaxed);
    slow_.store(std::chrono::steady_clock::now() - start >= kSlowJob
                    ? std::min(slow + 1, kMostSlow)
                    : std::max(slow - 1, 0),
                std::memory_order_relaxed);
    slot.state.store(State::kDone, std::memory_order_seq_cst);
    // The slot may be taken and given again from here on. A waiter counts
    // itself, then looks at the state under the lock; this stores the
    // state, then looks for waiters: one of the two sees the other. (Not
    // std::atomic::wait: GCC 12's without a futex, as on Windows, can miss
    // a notify and sleep for ever.)
    if (done_waiters_.load(std::memory_order_seq_cst) > 0) {
      { std::lock_guard<std::mutex> lock(done_mutex_); }
      done_.notify_all();
    }
  }

  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // Whether the claimed job of `slot`, seen in `*state`, ends within a few
  // looks.
  static bool Spin(Slot& slot, State* state) {
    for (int spin = 0; spin < kSpins && *state != State::kDone; ++spin) {
      std::this_thread::yield();
      *state = slot.state.load(std::memory_order_acquire);
    }
    return *state == State::kDone;
  }

  // Until the claimed job of `slot`, seen in `state`, has ended.
  void WaitDone(Slot& slot, State state) {
    if (Spin(slot, &state)) return;
    done_waiters_.fetch_add(1, std::memory_order_seq_cst);
    {
      std::unique_lock<std::mutex> lock(done_mutex_);
      done_.wait(lock, [&slot] {
        return slot.state.load(std::memory_order_seq_cst) == State::kDone;
      });
    }
    done_waiters_.fetch_sub(1, std::memory_order_relaxed);
  }

  // Wakes sleeping threads until `awake` are awake or about to be; the
  // watcher last.
  void WakeUpTo(size_t awake) {
    size_t n = 0;
    bool watcher = false;
    {
      std::lock_guard<std::mutex> lock(sleep_mutex_);
      const size_t idle = idle_.load(std::memory_order_relaxed);
      const size_t asleep = idle > wakes_ ? idle - wakes_ : 0;
      const size_t now = threads_.size() - asleep;
      if (awake <= now) return;
      n = std::min(asleep, awake - now);
      wakes_ += n;
      watcher = watching_ && wakes_ + 1 > idle;
    }
    for (size_t k = 0; k < n; ++k) wake_.notify_one();
    if (watcher) watch_.notify_one();
  }

  void Unpark() {
    {
      std::lock_guard<std::mutex> lock(sleep_mutex_);
      parked_.store(false, std::memory_order_relaxed);
    }
    watch_.notify_one();
  }

  // Whether the oldest job nobody started has waited long for a thread:
  // those awake are held up.
  bool OldestWaited() const {
    const uint64_t next = next_.load(std::memory_order_acquire);
    return next < given_.load(std::memory_order_acquire) &&
           Now() - At(next).given_at.load(std::memory_order_relaxed) >=
               std::chrono::nanoseconds(kWaitedLong).count();
  }

  // Sleeps until woken for work (true) or the end (false). One sleeping
  // thread, the watcher, looks now and then whether a job has waited long
  // for a thread, as when those running wait on a disk; after a while
  // with nothing to start it sleeps until something is given.
  bool Sleep(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      if (ending_) return false;
      if (wakes_ > 0) {
        --wakes_;
        return true;
      }
      if (watching_) {
        wake_.wait(lock);
        continue;
      }
      watching_ = true;
      bool timed_out = false;
      if (quiet_looks_ < kQuietLooks) {
        timed_out = watch_.wait_for(lock, kWatch) == std::cv_status::timeout;
        // Nothing to start: the work may have ended.
        if (next_.load(std::memory_order_relaxed) ==
            given_.load(std::memory_order_relaxed)) {
          ++quiet_looks_;
        } else {
          quiet_looks_ = 0;
        }
      } else {
        // Long without work (a scan ended, a prompt waits): no more looks
        // until something is given.
        parked_.store(true, std::memory_order_seq_cst);
        if (next_.load(std::memory_order_seq_cst) ==
            given_.load(std::memory_order_seq_cst)) {
          watch_.wait(lock);
        }
        parked_.store(false, std::memory_order_relaxed);
        quiet_looks_ = 0;
      }
      watching_ = false;
      if (timed_out && OldestWaited()) {
        slow_.store(kMostSlow, std::memory_order_relaxed);
        // Another takes over the watch.
        wake_.notify_one();
        return true;
      }
    }
  }

  void Work() {
    for (;;) {
      const uint64_t i = next_.load(std::memory_order_acquire);
      if (i < given_.load(std::memory_order_acquire)) {
        if (Claim(i)) {
          Run(i);
          // A job that waited: another thread may read while this one
          // waits.
          if (Slow() && idle_.load(std::memory_order_relaxed) > 0 &&
              next_.load(std::memory_order_relaxed) <
                  given_.load(std::memory_order_relaxed)) {
            WakeUpTo(threads_.size());
          }
        }
        continue;
      }
      std::unique_lock<std::mutex> lock(sleep_mutex_);
      idle_.fetch_add(1, std::memory_order_seq_cst);
      // Work given meanwhile is seen here, or its giver saw this thread
      // idle.
      if (next_.load(std::memory_order_seq_cst) <
          given_.load(std::memory_order_seq_cst)) {
        idle_.fetch_sub(1, std::memory_order_relaxed);
        continue;
      }
      const bool work = Sleep(lock);
      idle_.fetch_sub(1, std::memory_order_relaxed);
      if (!work) return;
    }
  }

  const size_t window_;
  const size_t most_window_;
  // The taking thread's: jobs that may be given and not taken now.
  size_t room_;
  // Job i lives in slots_[i % most_window_] from its giving to its taking.
  const std::unique_ptr<Slot[]> slots_;
  const size_t quick_workers_;
  const size_t quick_batch_;
  // The taking thread's: the oldest given and not taken.
  uint64_t first_ = 0;
  // The oldest not started (every job before it was claimed), and the
  // next to give.
  std::atomic<uint64_t> next_{0};
  std::atomic<uint64_t> given_{0};
  // Up for each job that took long, down for each that did not.
  std::atomic<int> slow_{0};
  std::atomic<size_t> idle_{0};
  std::mutex sleep_mutex_;
  std::condition_variable wake_;
  std::condition_variable watch_;
  size_t wakes_ = 0;
  bool watching_ = false;
  // The watcher's looks in a row that found nothing to start.
  int quiet_looks_ = 0;
  // The watcher sleeps until something is given.
  std::atomic<bool> parked_{false};
  bool ending_ = false;
  // Threads waiting for a claimed job to end (Take, Drop), and their wake.
  std::atomic<int> done_waiters_{0};
  std::mutex done_mutex_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
};

}  // namespace quil

#endif  // QUIL_ENGINE_ORDERED_WORK_H_
