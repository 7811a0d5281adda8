/*
 * Worker jobs read and match files early, and one thread collects the outcomes in the order given.
 * Give queues a file's place and name in given_ and its job in work_, and Take and Drop shorten
 * both together, so the fronts always belong to the same file. Take also drives the timing that
 * decides whether HasRoom lets more files in.
 */
#include "engine/read_ahead.h"

#include <algorithm>
#include <chrono>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace quil {

int JobsWithinOpenFiles(int jobs) {
#if defined(_WIN32)
  return jobs;  // no such limit
#else
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return jobs;
  }
  const int64_t spare = static_cast<int64_t>(limit.rlim_cur) - kOwnOpenFiles;
  // A limit of 69 leaves 5 threads; a limit of 16 gives -48, which becomes 0.
  return static_cast<int>(std::clamp<int64_t>(spare, 0, jobs));
#endif
}

ReadAhead::ReadAhead(int jobs, Clock clock)
    : clock_(clock != nullptr ? std::move(clock) : [] {
        return static_cast<int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count());
      }) {
  jobs = JobsWithinOpenFiles(jobs);
  if (jobs < 2) return;
  work_ = std::make_unique<OrderedWork<Done>>(
      jobs, static_cast<size_t>(jobs) * kGivenPerJob,
      static_cast<size_t>(jobs) * kMostGivenPerJob);
}

ReadAhead::~ReadAhead() { work_.reset(); }

bool ReadAhead::HasRoom() const {
  return work_ != nullptr && way_ == kAhead && work_->HasRoom();
}

void ReadAhead::Count() {
  const int64_t now = clock_();
  if (started_ < 0) started_ = now;
  if (--left_ > 0) return;
  per_file_[way_] = (now - started_) / stretch_;
  started_ = now;
  const Way other = way_ == kAhead ? kInTurn : kAhead;
  // Either the other way was never timed, or a kept stretch has ended and the other's old time may
  // no longer hold.
  if (!trial_ || per_file_[other] < 0) {
    way_ = other;
    trial_ = true;
    stretch_ = kTrialFiles;
  } else {
    // A tie goes to reading ahead.
    way_ = per_file_[kInTurn] < per_file_[kAhead] ? kInTurn : kAhead;
    trial_ = false;
    stretch_ = kKeptFiles;
  }
  left_ = stretch_;
}

void ReadAhead::Give(const void* place, std::string name,
                     std::shared_ptr<FileSource> source,
                     const SignatureTable& table, int16_t last,
                     int16_t tolerance) {
  // Needs On(), since work_ is used unchecked.
  given_.emplace_back(place, std::move(name));
  work_->Give([this, source = std::move(source), &table, last, tolerance] {
    std::unique_ptr<IdentifyScratch> scratch = Borrow();
    Done done{ReadFileAhead(*source, table, last, tolerance, *scratch), source};
    Return(std::move(scratch));
    return done;
  });
}

std::optional<ReadAhead::Done> ReadAhead::Take(const void* place,
                                               const std::string& name) {
  // Counted before the match, so files read in their turn are timed too; otherwise such a stretch
  // would never end.
  if (work_ != nullptr) Count();
  if (given_.empty() || given_.front().first != place ||
      given_.front().second != name) {
    return std::nullopt;
  }
  // Removed first, because Take below may rethrow the job's error and the queues must still agree.
  given_.pop_front();
  return work_->Take();
}

void ReadAhead::Drop() {
  if (work_ != nullptr) work_->Drop();
  given_.clear();
}

// Runs on the workers, hence the lock; a new scratch is made only when the pool is empty, outside
// the lock.
std::unique_ptr<IdentifyScratch> ReadAhead::Borrow() {
  {
    std::lock_guard<std::mutex> lock(scratch_mutex_);
    if (!scratch_.empty()) {
      std::unique_ptr<IdentifyScratch> scratch = std::move(scratch_.back());
      scratch_.pop_back();
      return scratch;
    }
  }
  return std::make_unique<IdentifyScratch>();
}

void ReadAhead::Return(std::unique_ptr<IdentifyScratch> scratch) {
  std::lock_guard<std::mutex> lock(scratch_mutex_);
  scratch_.push_back(std::move(scratch));
}

}  // namespace quil
