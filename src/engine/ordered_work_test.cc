#include "engine/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quil {
namespace {

using namespace std::chrono_literals;

// Results come back in the order given, whatever order the workers end
// in, and never more jobs are given and untaken than the window.
TEST(OrderedWorkTest, ResultsInTheOrderGivenWithinTheWindow) {
  for (const int workers : {0, 1, 2, 8}) {
    SCOPED_TRACE(workers);
    constexpr size_t kWindow = 4;
    OrderedWork<int> work(workers, kWindow);
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
    std::vector<int> taken;
    const auto job = [&](int i) {
      return [&, i] {
        const int now = ++running;
        for (int seen = most_running.load();
             now > seen && !most_running.compare_exchange_weak(seen, now);) {
        }
        // Later jobs end sooner: an order by ending would show.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 5)));
        --running;
        return i;
      };
    };
    int given = 0;
    while (taken.size() < 40) {
      while (given < 40 && work.HasRoom()) work.Give(job(given++));
      taken.push_back(work.Take());
    }
    EXPECT_TRUE(work.Empty());
    for (int i = 0; i < 40; ++i) EXPECT_EQ(taken[i], i);
    EXPECT_LE(most_running.load(), static_cast<int>(kWindow));
    if (workers == 0) {
      EXPECT_EQ(most_running.load(), 1);
    }
  }
}

// Many short jobs, as files in the cache are: the taking thread runs some
// itself while workers run others, threads sleep and are woken as the
// window fills and empties, and drops come between; still each job given
// runs once at most, each taken runs exactly once, in order.
TEST(OrderedWorkTest, ShortJobsRunOnceAndComeBackInOrder) {
  for (const int workers : {1, 2, 8}) {
    SCOPED_TRACE(workers);
    constexpr int kJobs = 20000;
    OrderedWork<int> work(workers, 16);
    std::vector<std::atomic<int>> runs(kJobs);
    int given = 0;
    int expected = 0;
    for (int taken = 0; given < kJobs || !work.Empty();) {
      while (given < kJobs && work.HasRoom()) {
        const int i = given++;
        work.Give([&runs, i] {
          ++runs[i];
          return i;
        });
      }
      // Now and then a drop, as at an act: what was given and not taken
      // is forgotten.
      if (taken % 997 == 996) {
        work.Drop();
        expected = given;
        ++taken;
        continue;
      }
      ASSERT_EQ(work.Take(), expected);
      ++expected;
      ++taken;
    }
    int ran = 0;
    for (const std::atomic<int>& r : runs) {
      ASSERT_LE(r.load(), 1);
      ran += r.load();
    }
    EXPECT_GE(ran, kJobs - 20 * 16);
  }
}

// Without workers, the taking thread runs each job when it takes it: the
// plain sequential scan.
TEST(OrderedWorkTest, WithoutWorkersJobsRunWhenTaken) {
  OrderedWork<std::thread::id> work(0, 8);
  bool ran = false;
  work.Give([&ran] {
    ran = true;
    return std::this_thread::get_id();
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(work.Take(), std::this_thread::get_id());
  EXPECT_TRUE(ran);
}

#if !defined(_WIN32)
// A signal sent to the process reaches the taking thread, never a worker:
// the taking thread holds Ctrl+C back while it writes a hive, and a worker
// that took it would end the program in the middle of that write.
TEST(OrderedWorkTest, WorkersTakeNoSignals) {
  struct Ran {
    std::thread::id thread;
    bool interrupt_blocked;
  };
  OrderedWork<Ran> work(2, 8);
  std::atomic<int> started{0};
  for (int i = 0; i < 8; ++i) {
    work.Give([&started] {
      ++started;
      // Long enough that the workers claim jobs before the taker runs them.
      for (int waited = 0; started < 2 && waited < 2000; ++waited) {
        std::this_thread::sleep_for(1ms);
      }
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      return Ran{std::this_thread::get_id(), sigismember(&mask, SIGINT) == 1};
    });
  }
  int on_workers = 0;
  for (int i = 0; i < 8; ++i) {
    const Ran ran = work.Take();
    if (ran.thread == std::this_thread::get_id()) {
      EXPECT_FALSE(ran.interrupt_blocked);
    } else {
      EXPECT_TRUE(ran.interrupt_blocked);
      ++on_workers;
    }
  }
  EXPECT_GT(on_workers, 0);
}
#endif

TEST(OrderedWorkTest, AnErrorOfAJobComesWithItsResult) {
  OrderedWork<int> work(2, 4);
  work.Give([] { return 1; });
  work.Give([]() -> int { throw std::runtime_error("unreadable"); });
  work.Give([] { return 3; });
  EXPECT_EQ(work.Take(), 1);
  EXPECT_THROW(work.Take(), std::runtime_error);
  EXPECT_EQ(work.Take(), 3);
}

// The window starts small, grows by one with each result taken up to its
// most, and is small again after a Drop: what is dropped was read for
// nothing.
TEST(OrderedWorkTest, TheWindowGrowsAsResultsAreTakenAndShrinksOnADrop) {
  OrderedWork<int> work(2, 4, 32);
  const auto fill = [&work] {
    int given = 0;
    while (work.HasRoom()) {
      work.Give([i = given] { return i; });
      ++given;
    }
    return given;
  };
  EXPECT_EQ(fill(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(work.Take(), i);
  EXPECT_EQ(fill(), 8);  // 4 taken: 4 more
  EXPECT_EQ(work.Take(), 0);
  EXPECT_EQ(fill(), 2);  // the 7 left and 2 more: 9 after 5 taken
  for (int i = 1; i < 8; ++i) EXPECT_EQ(work.Take(), i);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(work.Take(), i);
  for (int round = 0; round < 10; ++round) {
    const int given = fill();
    for (int i = 0; i < given; ++i) EXPECT_EQ(work.Take(), i);
  }
  EXPECT_EQ(fill(), 32);
  work.Drop();
  EXPECT_EQ(fill(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(work.Take(), i);
}

// After a cancel nothing more starts, what runs is waited for, and the
// results are gone: the next job given is the next taken.
TEST(OrderedWorkTest, DropStartsNothingMoreAndWaitsForWhatRuns) {
  OrderedWork<int> work(2, 16);
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < 10; ++i) {
    work.Give([&, i] {
      ++started;
      while (!release) std::this_thread::sleep_for(1ms);
      ++finished;
      return i;
    });
  }
  while (started < 2) std::this_thread::sleep_for(1ms);
  std::thread releaser([&release] {
    std::this_thread::sleep_for(20ms);
    release = true;
  });
  work.Drop();
  EXPECT_EQ(finished.load(), started.load());
  releaser.join();
  EXPECT_TRUE(work.Empty());
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(started.load(), 2);
  work.Give([] { return 99; });
  EXPECT_EQ(work.Take(), 99);
}

}  // namespace
}  // namespace quil
