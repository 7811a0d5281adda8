// Files read ahead of their turn: worker threads open and read the next
// files of the walk and match them, and the scan thread takes the readings
// in the order the files were given, so that it alone logs, prompts and
// acts, in the order of a scan without read-ahead.

#ifndef QUIL_ENGINE_READ_AHEAD_H_
#define QUIL_ENGINE_READ_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/identify.h"
#include "engine/ordered_work.h"
#include "sigdb/signature.h"

namespace quil {

// Threads reading ahead when no --jobs is given. A cold disk gains from
// reading ahead (2.3 times with 8), and so does a warm cache when files
// are read (0.6 to 0.8 times the time on 2 cores); where it would not
// (the database makes no file open, the cores are busy), HasRoom() finds
// that out and reads each file in its turn (bench/README.md).
inline constexpr int kDefaultJobs = 8;
// The most a command line may ask for: every thread holds a buffer and,
// while it reads, an open file.
inline constexpr int kMostJobs = 64;
// Files given and not yet taken, for each thread: 2 at first and after a
// file is acted on, one more with each file taken, up to 64. Far ahead,
// the walk keeps a cold disk busy instead of waiting for a listing or the
// oldest reading (8 threads took 1.6 times as long with 2 as with 64;
// bench/README.md); but what was read ahead is thrown away when a file is
// acted on (a folder of 3,000 hits outlasted its minute under Wine with
// 64 from the start). What a file given holds is its name and its
// reading's outcome, not its bytes.
inline constexpr int kGivenPerJob = 2;
inline constexpr int kMostGivenPerJob = 64;
// Open files a scan keeps for itself beside those its reading threads
// hold: standard streams, log, journal, report, the folders on the walk's
// way down and those it lists ahead.
inline constexpr int kOwnOpenFiles = 64;

// `jobs`, or fewer where the limit of open files (ulimit -n) leaves no
// room for them beside kOwnOpenFiles: each reading thread holds a file.
int JobsWithinOpenFiles(int jobs);

class ReadAhead {
 public:
  // Nanoseconds from any fixed point on.
  using Clock = std::function<int64_t()>;

  // `jobs` files read at once (as many as JobsWithinOpenFiles leaves).
  // Below 2 nothing is read ahead: On() is false and every file is read in
  // its turn. `clock` times the stretches
  // of files (below); the steady clock when none is given.
  explicit ReadAhead(int jobs, Clock clock = nullptr);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  bool On() const { return work_ != nullptr; }
  // Whether another file may be given now: at most kMostGivenPerJob times
  // `jobs` files are given and not taken (fewer after a file acted on, as
  // above), and so in memory at once.
  //
  // And only while reading ahead pays. Whether it does depends on the
  // files (from a cold disk, or only their lengths from the cache), on
  // what the database makes read, and on the other work of the machine's
  // cores, so it is found out by trying, over the files as Take() meets
  // them: a stretch read ahead and one read in their turn are timed, the
  // faster way is kept for a long stretch, then the other is tried again
  // (a stretch slowed by something else, a prompt, is made up for so).
  bool HasRoom() const;

  // Starts reading `source` for the signatures 0..`last` of `table` under
  // `tolerance`; `place` and `name` tell the file at Take. What `source`
  // reaches and `table` must stay as they are until the reading is taken
  // or dropped.
  void Give(const void* place, std::string name,
            std::shared_ptr<FileSource> source, const SignatureTable& table,
            int16_t last, int16_t tolerance);

  struct Done {
    FileReading reading;
    std::shared_ptr<FileSource> source;
  };
  // The reading of the first file given and not taken, waiting for it,
  // when that file is `name` of `place`; nullopt, taking nothing, when it
  // is another file or none was given.
  std::optional<Done> Take(const void* place, const std::string& name);

  // Forgets every file given and not taken; readings that run are waited
  // for, so that nothing reads through `place` any more once this returns.
  void Drop();

 private:
  std::unique_ptr<IdentifyScratch> Borrow();
  void Return(std::unique_ptr<IdentifyScratch> scratch);
  // One more file met in the walk.
  void Count();

 public:
  // Files of a trial stretch, and of a stretch kept.
  static constexpr int kTrialFiles = 2048;
  static constexpr int kKeptFiles = 16384;

 private:
  enum Way { kAhead = 0, kInTurn = 1 };

  std::mutex scratch_mutex_;
  std::vector<std::unique_ptr<IdentifyScratch>> scratch_;
  // Scan thread only.
  std::deque<std::pair<const void*, std::string>> given_;
  const Clock clock_;
  Way way_ = kAhead;
  bool trial_ = true;
  int stretch_ = kTrialFiles;
  int left_ = kTrialFiles;
  int64_t started_ = -1;
  // The last time a file each way took, in nanoseconds; -1: not known.
  int64_t per_file_[2] = {-1, -1};
  // Last: its workers use the members above until it is gone.
  std::unique_ptr<OrderedWork<Done>> work_;
};

}  // namespace quil

#endif  // QUIL_ENGINE_READ_AHEAD_H_
