// Files read ahead on worker threads against the same files read in their
// turn: the same lines, hits, counts and actions, in the order given.

#include "engine/read_ahead.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "engine/fingerprint.h"
#include "engine/identify.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

// One way of scanning the files: its window, counters and actions.
struct Side {
  testing::FakeWindow window;
  WorkRecord work;
  int16_t found = 0;
  std::vector<std::string> acted;
  std::vector<std::string> results;  // "true", "false" or "raised"
};

std::string Bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

class ReadAheadTest : public ::testing::Test {
 protected:
  IdentifyContext Context(Side& side, int16_t last, int16_t tolerance) {
    return IdentifyContext{
        *env_,
        side.window,
        table_,
        last,
        side.work,
        side.found,
        tolerance,
        /*LogClean=*/true,
        [&side](const std::string& xfil, std::string& text) {
          side.acted.push_back(xfil + "|" + text + "|" +
                               (side.work.Identified ? "known" : "unknown"));
          return true;
        },
        &scratch_};
  }

  static void Record(Side& side, const std::function<bool()>& identify) {
    try {
      side.results.push_back(identify() ? "true" : "false");
    } catch (const RunTimeError&) {
      side.results.push_back("raised");
    }
  }

  std::string Fingerprint(const std::string& path) {
    SignatureRecord sig;
    WorkRecord work;
    return FingerprintByBytes(*env_, path, sig, work,
                              [](const std::string&) {});
  }

  std::unique_ptr<Env> env_ = NewNativeEnv();
  testing::TempDir dir_;
  SignatureTable table_;
  IdentifyScratch scratch_;
};

TEST_F(ReadAheadTest, ReadingsAheadGiveWhatReadingInTurnGives) {
  std::vector<std::string> files;
  for (size_t n : {size_t{0}, size_t{5}, size_t{1024}, size_t{3000},
                   size_t{70000}, size_t{300000}}) {
    files.push_back(dir_.Write("f" + std::to_string(n), Bytes(n, 3 + n)));
  }
  const std::string exact = files[3];
  // One byte off: a few of its 24 digits differ.
  std::string near = Bytes(3000, 3 + 3000);
  near[100] ^= 1;
  files.push_back(dir_.Write("near", near));
  // Gone before its turn: its error is raised in its turn, not earlier.
  files.push_back(dir_.path() + "/missing");
  // Read ahead, then the same file again: each turn on its own.
  files.push_back(exact);

  table_[0] = {FitMalwareName("Whole"), 0, 400000, 0, 0, Fingerprint(exact)};
  table_[1] = {FitMalwareName("Other"), 0, 400000, 0, 0, "10000000"};
  for (const int jobs : {2, 8}) {
    for (const int16_t tolerance : {0, 20}) {
      SCOPED_TRACE(std::to_string(jobs) + " jobs, tolerance " +
                   std::to_string(tolerance));
      Side in_turn, ahead_side;
      IdentifyContext turn_ctx = Context(in_turn, 1, tolerance);
      IdentifyContext ahead_ctx = Context(ahead_side, 1, tolerance);
      ReadAhead ahead(jobs);
      ASSERT_TRUE(ahead.On());
      size_t given = 0;
      for (const std::string& f : files) {
        while (given < files.size() && ahead.HasRoom()) {
          ahead.Give(this, files[given],
                     std::make_shared<PathSource>(*env_, files[given]), table_,
                     1, tolerance);
          ++given;
        }
        Record(in_turn, [&] { return IdentifyFile(turn_ctx, f); });
        std::optional<ReadAhead::Done> done = ahead.Take(this, f);
        ASSERT_TRUE(done.has_value()) << f;
        Record(ahead_side,
               [&] { return IdentifyFileRead(ahead_ctx, f, done->reading); });
      }
      EXPECT_EQ(ahead_side.window.log, in_turn.window.log);
      EXPECT_EQ(ahead_side.results, in_turn.results);
      EXPECT_EQ(ahead_side.acted, in_turn.acted);
      EXPECT_EQ(ahead_side.found, in_turn.found);
      // The empty file (the sum of no bytes), the exact file twice, the
      // near one within the tolerance; the missing one raised.
      EXPECT_EQ(in_turn.found, tolerance > 0 ? 4 : 3);
      EXPECT_EQ(
          std::count(in_turn.results.begin(), in_turn.results.end(), "raised"),
          1);
    }
  }
}

// Whether reading ahead pays is found out by timing stretches of files
// read each way: the faster way is kept for a long stretch, then the other
// is tried again. The test's own clock tells what each file took.
TEST_F(ReadAheadTest, TheFasterWayIsKeptAndTheOtherTriedAgain) {
  const std::string f = dir_.Write("f", "FFFF");
  table_[0] = {FitMalwareName("F"), 0, 100, 0, 0, "10000000"};
  constexpr int kTrial = ReadAhead::kTrialFiles;
  constexpr int kKept = ReadAhead::kKeptFiles;
  // The stretches: ahead (a trial), in turn (a trial), the faster kept,
  // the other tried.
  const int starts[] = {0, kTrial, 2 * kTrial, 2 * kTrial + kKept,
                        3 * kTrial + kKept};
  struct Case {
    int64_t ahead_ns, in_turn_ns;
    bool ahead[4];  // which way each stretch reads
  };
  for (const Case& c : {Case{1000, 3000, {true, false, true, false}},
                        Case{3000, 1000, {true, false, false, true}}}) {
    SCOPED_TRACE(c.ahead_ns);
    int64_t now = 0;
    ReadAhead ahead(2, [&now] { return now; });
    std::vector<bool> read_ahead;
    for (int k = 0; k < starts[4]; ++k) {
      while (ahead.HasRoom()) {
        ahead.Give(this, f, std::make_shared<PathSource>(*env_, f), table_, 0,
                   0);
      }
      const bool got = ahead.Take(this, f).has_value();
      read_ahead.push_back(got);
      now += got ? c.ahead_ns : c.in_turn_ns;
    }
    for (int stretch = 0; stretch < 4; ++stretch) {
      SCOPED_TRACE(stretch);
      // Files given before the way changed (a window's worth) are still
      // taken.
      const int from =
          starts[stretch] + (stretch > 0 ? 2 * kMostGivenPerJob : 0);
      const int n = static_cast<int>(
          std::count(read_ahead.begin() + from,
                     read_ahead.begin() + starts[stretch + 1], true));
      EXPECT_EQ(n, c.ahead[stretch] ? starts[stretch + 1] - from : 0);
    }
  }
}

// A reading answers only for the file given first; a drop forgets every
// file given, and a reading made for another table is made again.
TEST_F(ReadAheadTest, TakeAnswersForTheFirstFileGivenAlone) {
  const std::string a = dir_.Write("a", "AAAA");
  const std::string b = dir_.Write("b", "BBBB");
  table_[0] = {FitMalwareName("A"), 0, 100, 0, 0, Fingerprint(a)};
  ReadAhead ahead(4);
  const auto give = [&](const std::string& f) {
    ahead.Give(this, f, std::make_shared<PathSource>(*env_, f), table_, 0, 0);
  };
  give(a);
  give(b);
  EXPECT_FALSE(ahead.Take(this, b).has_value());
  EXPECT_FALSE(ahead.Take(&ahead, a).has_value());  // another folder
  std::optional<ReadAhead::Done> first = ahead.Take(this, a);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->reading.outcome, FileReading::Outcome::kHit);
  ahead.Drop();
  EXPECT_FALSE(ahead.Take(this, b).has_value());
  give(b);
  std::optional<ReadAhead::Done> second = ahead.Take(this, b);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->reading.outcome, FileReading::Outcome::kClean);

  // Read for a table where `b` is clean, identified by one where it is not.
  SignatureTable other = table_;
  other[0].Checksum = Fingerprint(b);
  Side side;
  IdentifyContext ctx{*env_,
                      side.window,
                      other,
                      0,
                      side.work,
                      side.found,
                      0,
                      true,
                      [](const std::string&, std::string&) { return false; },
                      &scratch_};
  EXPECT_FALSE(IdentifyFileRead(ctx, b, second->reading));
  EXPECT_EQ(side.window.log, std::vector<std::string>{b + "\tidentified as A"});

  EXPECT_FALSE(ReadAhead(1).On());
}

#if !defined(_WIN32)
// Each reading thread holds a file: under a low limit of open files
// (ulimit -n) fewer read, or none, rather than the scan running out.
TEST(ReadAheadLimitTest, ThreadsFitTheLimitOfOpenFiles) {
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  struct Case {
    rlim_t limit;
    int jobs;
  };
  for (const Case& c : {Case{16, 0}, Case{kOwnOpenFiles + 1, 1},
                        Case{kOwnOpenFiles + 5, 5}, Case{1024, 8}}) {
    if (c.limit > before.rlim_max) continue;
    struct rlimit lowered = before;
    lowered.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(JobsWithinOpenFiles(8), c.jobs) << c.limit;
    EXPECT_EQ(ReadAhead(8).On(), c.jobs >= 2) << c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  }
}
#endif

}  // namespace
}  // namespace quil
