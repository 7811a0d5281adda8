// Work done ahead on other threads and handed back in the order it was
// given: the read-ahead under the walk. The thread that gives the jobs
// alone takes the results, so whatever it does with them (log, prompt,
// act) happens in exactly the order of a scan without read-ahead.

#ifndef QUIL_ENGINE_ORDERED_WORK_H_
#define QUIL_ENGINE_ORDERED_WORK_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace quil {

template <typename Result>
class OrderedWork {
 public:
  using Job = std::function<Result()>;

  // `workers` threads, at most `window` jobs given and not yet taken. With
  // no workers every job runs in the taking thread, when it is taken.
  OrderedWork(int workers, size_t window) : window_(window < 1 ? 1 : window) {
    for (int i = 0; i < workers; ++i) {
      threads_.emplace_back([this] { Work(); });
    }
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  ~OrderedWork() {
    Drop();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    work_given_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Whether a job may be given now without passing the window.
  bool HasRoom() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size() < window_;
  }

  // Nothing given that was not taken.
  bool Empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.empty();
  }

  // Gives `job`; waits while the window is full (the caller, which alone
  // takes, should take first).
  void Give(Job job) {
    auto slot = std::make_shared<Slot>();
    slot->job = std::move(job);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [this] { return slots_.size() < window_; });
      slots_.push_back(slot);
      waiting_.push_back(slot);
    }
    work_given_.notify_one();
  }

  // The result of the oldest job not yet taken, waiting for it; an
  // exception the job threw is thrown here. Never called when Empty().
  Result Take() {
    std::shared_ptr<Slot> slot;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      slot = slots_.front();
      if (threads_.empty() || !slot->started) {
        // Not started: run it here rather than wait for a worker.
        Unwait(slot);
        slot->started = true;
        lock.unlock();
        Run(*slot);
        lock.lock();
      } else {
        done_.wait(lock, [&slot] { return slot->finished; });
      }
      slots_.pop_front();
    }
    room_.notify_one();
    if (slot->error) std::rethrow_exception(slot->error);
    return std::move(*slot->result);
  }

  // Forgets every job given and not taken: those not started never start,
  // and those running are waited for (they may use what the caller is
  // about to free) and their results thrown away.
  void Drop() {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.clear();
    for (const std::shared_ptr<Slot>& slot : slots_) {
      if (slot->started) {
        done_.wait(lock, [&slot] { return slot->finished; });
      }
    }
    slots_.clear();
    lock.unlock();
    room_.notify_all();
  }

 private:
  struct Slot {
    Job job;
    std::optional<Result> result;
    std::exception_ptr error;
    bool started = false;
    bool finished = false;
  };

  static void Run(Slot& slot) {
    try {
      slot.result.emplace(slot.job());
    } catch (...) {
      slot.error = std::current_exception();
    }
    slot.job = nullptr;
  }

  void Unwait(const std::shared_ptr<Slot>& slot) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (*it == slot) {
        waiting_.erase(it);
        return;
      }
    }
  }

  void Work() {
    for (;;) {
      std::shared_ptr<Slot> slot;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_given_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        if (ending_) return;
        // The oldest first: the taker waits for it next.
        slot = waiting_.front();
        waiting_.pop_front();
        slot->started = true;
      }
      Run(*slot);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->finished = true;
      }
      done_.notify_all();
    }
  }

  const size_t window_;
  mutable std::mutex mutex_;
  std::condition_variable work_given_;
  std::condition_variable done_;
  std::condition_variable room_;
  std::deque<std::shared_ptr<Slot>> slots_;    // given, not taken
  std::deque<std::shared_ptr<Slot>> waiting_;  // given, not started
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quil

#endif  // QUIL_ENGINE_ORDERED_WORK_H_
