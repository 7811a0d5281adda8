// The one-pass identification against the straightforward reading, in
// which every admitted signature fingerprints the file anew byte by byte:
// the same lines, hits, counts and actions.

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/block_sum.h"
#include "engine/fingerprint.h"
#include "engine/identify.h"
#include "engine/stretch_reader.h"
#include "gtest/gtest.h"
#include "testing/error_env.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

TEST(BlockSumTest, AgreesWithTheDefinition) {
  std::mt19937 rng(7);
  std::vector<uint8_t> bytes(kBlockLength);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  for (int32_t n : {0, 1, 2, 15, 16, 17, 31, 1000, 1023, 1024}) {
    int64_t weighted = 0, plain = 0;
    for (int32_t j = 0; j < n; ++j) {
      weighted += (bytes[j] + 1) * int64_t{j + 1};
      plain += bytes[j] + 1;
    }
    EXPECT_EQ(WeightedBlockSum(bytes.data(), n), weighted) << n;
    EXPECT_EQ(PlainBlockSum(bytes.data(), n), plain) << n;
  }
  // The largest block: 256 * (1 + ... + 1024).
  const std::vector<uint8_t> ff(kBlockLength, 0xFF);
  EXPECT_EQ(WeightedBlockSum(ff.data(), kBlockLength), 0x8020000);
  char digits[8];
  GroupDigits(0x8020000 | kBlockMark, digits);
  EXPECT_EQ(std::string(digits, 8), "18020000");
}

// One side of the comparison: its own table, window and counters.
struct Side {
  SignatureTable signatures;
  testing::FakeWindow window;
  WorkRecord work;
  int16_t found = 0;
  std::vector<std::string> acted;
  std::vector<bool> results;
};

class ReadOnceTest : public ::testing::Test {
 protected:
  // Runs `files` in order through both readings and compares everything
  // after each file.
  void Compare(const SignatureTable& table, int16_t last, int16_t tolerance,
               bool log_clean, const std::vector<std::string>& files, Env& env,
               const std::string& what) {
    Side fast, full;
    fast.signatures = table;
    full.signatures = table;
    for (const std::string& f : files) {
      const int16_t found_before = fast.found;
      for (Side* side : {&fast, &full}) {
        IdentifyContext ctx{
            env,
            side->window,
            side->signatures,
            last,
            side->work,
            side->found,
            tolerance,
            log_clean,
            [side](const std::string& xfil, std::string& text) {
              side->acted.push_back(
                  xfil + "|" + text + "|" +
                  (side->work.Identified ? "known" : "unknown"));
              return true;
            },
            &scratch_};
        side->results.push_back(side == &fast
                                    ? IdentifyFile(ctx, f)
                                    : IdentifyFileByFullReading(ctx, f));
      }
      ASSERT_EQ(fast.window.log, full.window.log) << what << " at " << f;
      ASSERT_EQ(fast.results, full.results) << what;
      ASSERT_EQ(fast.found, full.found) << what;
      ASSERT_EQ(fast.acted, full.acted) << what;
      for (int16_t i = 0; i <= last; ++i) {
        ASSERT_EQ(fast.signatures[i], full.signatures[i])
            << what << " signature " << i << " after " << f;
      }
      // Which percentage a hit had; what a miss leaves there is nobody's.
      if (fast.found != found_before && tolerance > 0) {
        ASSERT_EQ(fast.work.Difference, full.work.Difference) << what;
      }
    }
    hits_ += fast.found;
  }

  // The fingerprint the straightforward reading gives for `path` and a
  // stretch.
  std::string FingerprintOf(const std::string& path, int32_t start,
                            int32_t end) {
    SignatureRecord sig;
    sig.StartPos = start;
    sig.EndPos = end;
    WorkRecord work;
    return FingerprintByBytes(*env_, path, sig, work,
                              [](const std::string&) {});
  }

  std::string Bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  }

  std::unique_ptr<Env> env_ = NewNativeEnv();
  testing::TempDir dir_;
  IdentifyScratch scratch_;
  int hits_ = 0;
};

TEST_F(ReadOnceTest, SameOutcomeOverATableOfFilesStretchesAndTolerances) {
  // Lengths around the block, the first read and the buffer.
  std::vector<std::string> files;
  for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{1023}, size_t{1024},
                   size_t{1025}, size_t{3000}, size_t{4097}, size_t{5000},
                   size_t{70000}, size_t{300000}}) {
    files.push_back(dir_.Write("f" + std::to_string(n), Bytes(n, 11 + n)));
  }
  files.push_back(dir_.Write("ff", std::string(2048, '\xFF')));
  files.push_back(dir_.Write("copy3000", Bytes(3000, 11 + 3000)));

  struct Stretch {
    int32_t start, end;
  };
  const std::vector<Stretch> stretches = {
      {0, 0},    {1, 0},    {2, 4},       {5, 4},      {1500, 0},
      {0, 3001}, {-5, 0},   {3000, 2000}, {0, -1},     {1025, 2048},
      {3001, 0}, {3002, 0}, {70000, 0},   {0, 262145}, {200000, 300000}};
  std::mt19937 rng(2026);
  const auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };

  for (int scenario = 0; scenario < 400; ++scenario) {
    SignatureTable table;
    const int16_t last = static_cast<int16_t>(pick(4));
    for (int16_t i = 0; i <= last; ++i) {
      const Stretch st = stretches[pick(stretches.size())];
      SignatureRecord& r = table[i];
      r.MalwareName = FitMalwareName("Sig" + std::to_string(i));
      r.StartPos = st.start;
      r.EndPos = st.end;
      // Mostly windows that admit every file here, sometimes one that
      // does not, and windows that admit every size (then the size is
      // taken from the open file).
      r.MinSize = pick(5) == 0 ? 2000 : 0;
      const int32_t max_sizes[] = {4000, 400000, 400000, 400000,
                                   std::numeric_limits<int32_t>::max()};
      r.MaxSize = max_sizes[pick(5)];
      std::string checksum =
          FingerprintOf(files[pick(files.size())], st.start, st.end);
      switch (pick(7)) {
        case 0:  // one character off in the first group
          checksum[1] = checksum[1] == '0' ? '1' : '0';
          break;
        case 1:  // the last character off
          checksum.back() = checksum.back() == 'F' ? 'E' : 'F';
          break;
        case 2:  // longer than the fingerprint
          checksum += "10000000";
          break;
        case 3:  // shorter
          if (checksum.size() > 8) checksum.resize(checksum.size() - 8);
          break;
        case 4:
          checksum = pick(2) ? "" : kFingerprintError;
          break;
        default:
          break;
      }
      r.Checksum = checksum;
    }
    const int16_t tolerances[] = {0, 0, 1, 5, 12, 20};
    const int16_t tolerance = tolerances[pick(6)];
    // The same table for several files in turn: nothing of one file's
    // reading may reach the next.
    std::vector<std::string> run;
    for (int k = 0; k < 3; ++k) run.push_back(files[pick(files.size())]);
    Compare(table, last, tolerance, pick(2) == 0, run, *env_,
            "scenario " + std::to_string(scenario));
    if (HasFatalFailure()) return;
  }
  // The table must really produce hits, or it proves little.
  EXPECT_GT(hits_, 100);
}

TEST_F(ReadOnceTest, FilesThatMisbehaveGiveTheLinesOfTheFullReading) {
  const std::string abc = dir_.Write("abc", "ABC");
  // Size windows, and windows of every size (the size then comes from the
  // open file, not from a look at the name).
  for (const int32_t max_size : {100, std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(max_size);
    SignatureTable table;
    table[0] = {FitMalwareName("First"), 0, max_size, 0, 0, "10000194"};
    table[1] = {FitMalwareName("Second"), 0, max_size, 1, 0, "1000019A"};

    testing::ErrorEnv cannot_open(*env_);
    cannot_open.open_error = 70;
    Compare(table, 1, 0, true, {abc}, cannot_open, "open fails");

    testing::ErrorEnv every_read_fails(*env_);
    every_read_fails.read_error_from = 1;
    every_read_fails.read_error_to = 1 << 30;
    Compare(table, 1, 5, true, {abc}, every_read_fails, "reads fail");

    testing::ErrorEnv no_length(*env_);
    no_length.length_error = 57;
    Compare(table, 1, 0, true, {abc}, no_length, "no length");

    testing::ErrorEnv shrunk(*env_);
    shrunk.fake_length = 5000;  // more than the file holds now
    Compare(table, 1, 20, true, {abc}, shrunk, "shorter than its length");
  }
}

// A file's size is looked up by name only where it can leave the file
// unopened: outside every window nothing is opened; where every signature
// admits every size, the open comes first and the size is the open file's.
TEST_F(ReadOnceTest, TheSizeIsAskedOnlyWhereItDecides) {
  const std::string abc = dir_.Write("abc", "ABC");
  struct Case {
    int32_t min_size, max_size, start;
    int lengths_by_name, opens;
    bool hit;
  };
  constexpr int32_t kAll = std::numeric_limits<int32_t>::max();
  const Case cases[] = {
      {0, kAll, 1, 0, 1, true},   // every size: opened at once
      {0, kAll, 0, 0, 1, true},   // StartPos 0 is the first byte too
      {0, kAll, 5, 1, 0, false},  // shorter than StartPos: left unopened
      {1, kAll, 1, 1, 1, true},   // a least size: asked by name
      {0, 100, 1, 1, 1, true},    // a window
      {10, 100, 1, 1, 0, false},  // a window that leaves the file unopened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.min_size) + " " + std::to_string(c.max_size) +
                 " " + std::to_string(c.start));
    testing::ErrorEnv counting(*env_);
    SignatureTable table;
    table[0] = {
        FitMalwareName("Abc"),         c.min_size, c.max_size, c.start, 0,
        FingerprintOf(abc, c.start, 0)};
    testing::FakeWindow window;
    WorkRecord work;
    int16_t found = 0;
    IdentifyContext ctx{
        counting, window, table,
        0,        work,   found,
        0,        false,  [](const std::string&, std::string&) { return true; },
        &scratch_};
    EXPECT_EQ(IdentifyFile(ctx, abc), c.hit);
    EXPECT_EQ(counting.Calls(testing::EnvCall::kFileLength), c.lengths_by_name);
    EXPECT_EQ(counting.Calls(testing::EnvCall::kOpenReadable), c.opens);
  }
}

TEST_F(ReadOnceTest, ReadsEachByteOnceAndStopsAtTheFirstDifference) {
  const std::string big = dir_.Write("big", Bytes(1 << 20, 5));
  testing::ErrorEnv counting(*env_);
  counting.read_limit = 1024;  // one read call per kilobyte read
  SignatureTable table;
  const std::string whole = FingerprintOf(big, 0, 0);
  std::string late = whole;
  late[late.size() - 3] = late[late.size() - 3] == '0' ? '1' : '0';
  std::string early = whole;
  early[5] = early[5] == '0' ? '1' : '0';
  // Three signatures over the same bytes: one differs in its first group,
  // one in its last, and the third matches.
  table[0] = {FitMalwareName("Early"), 0, 1 << 21, 0, 0, early};
  table[1] = {FitMalwareName("Late"), 0, 1 << 21, 0, 0, late};
  table[2] = {FitMalwareName("Whole"), 0, 1 << 21, 0, 0, whole};
  testing::FakeWindow window;
  WorkRecord work;
  int16_t found = 0;
  IdentifyContext ctx{
      counting, window, table,
      2,        work,   found,
      0,        false,  [](const std::string&, std::string&) { return true; },
      &scratch_};
  EXPECT_TRUE(IdentifyFile(ctx, big));
  EXPECT_EQ(window.log,
            std::vector<std::string>{big + "\tidentified as Whole"});
  EXPECT_EQ(counting.read_calls(), 1024);  // 1 MiB, each kilobyte once

  // A checksum of another length cannot match at tolerance 0: nothing is
  // read at all; a first group that differs ends the reading there.
  table[0].Checksum = "10000000";
  table[1].Checksum = early;
  const int before = counting.read_calls();
  EXPECT_TRUE(IdentifyFileByFullReading(ctx, big) && IdentifyFile(ctx, big));
  table[2].Checksum = early;
  const int before_miss = counting.read_calls();
  EXPECT_FALSE(IdentifyFile(ctx, big));
  EXPECT_LE(counting.read_calls() - before_miss, 4);
  EXPECT_GT(before_miss - before, 1024);  // the full reading read it all
}

}  // namespace
}  // namespace quil
