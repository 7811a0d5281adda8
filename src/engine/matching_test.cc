/*
 * Checks the percentage arithmetic, the widening of size windows and the tolerant text comparison
 * against worked numbers. The table-driven tests stream their inputs into the failure message, so
 * a failing row can be identified while the remaining rows still run. The rows cluster around
 * ties, zero, and the limits of the 16-bit and 32-bit results.
 */
#include "engine/matching.h"

#include <limits>
#include <string>

#include "base/run_time_error.h"
#include "gtest/gtest.h"

namespace quil {
namespace {

// Ties show the rounding to even: 2 of 16 is 12.5 and gives 12, 3 of 200 is 1.5 and gives 2, and
// -12.5 gives -12. The last row, 32700, lies just under the 16-bit limit of 32767.
TEST(MatchingTest, DieProzent) {
  const struct {
    int32_t anteil;
    int32_t gesamt;
    int16_t out;
  } cases[] = {{3, 16, 19}, {4, 16, 25}, {2, 16, 12},  {1, 200, 0},
               {3, 200, 2}, {0, 8, 0},   {8, 8, 100},  {7, 7, 100},
               {1, 3, 33},  {2, 3, 67},  {-1, 8, -12}, {327, 1, 32700}};
  for (const auto& c : cases) {
    EXPECT_EQ(DieProzent(c.anteil, c.gesamt), c.out)
        << c.anteil << "/" << c.gesamt;
  }
}

TEST(MatchingTest, DieProzentFailures) {
  const struct {
    int32_t anteil;
    int32_t gesamt;
    int16_t error;
  } cases[] = {{21474837, 1, err::kOverflow},  // 100 * Anteil leaves 32 bits
               {328, 1, err::kOverflow},       // 32800 leaves 16 bits
               {1, 0, err::kDivisionByZero},
               {0, 0, err::kOverflow}};
  for (const auto& c : cases) {
    try {
      DieProzent(c.anteil, c.gesamt);
      // Reached only when nothing was thrown; it records the failure without ending the loop.
      ADD_FAILURE() << c.anteil << "/" << c.gesamt;
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number(), c.error) << c.anteil << "/" << c.gesamt;
    }
  }
}

// At 101% and 99%, 50 becomes 50.5 and 49.5, and both round to 50; 150 at 101% is 151.5 and goes
// up to 152.
TEST(MatchingTest, DerAnteil) {
  const struct {
    int32_t gesamt;
    int16_t prozent;
    int32_t out;
  } cases[] = {{12345, 105, 12962}, {12345, 95, 11728}, {50, 101, 50},
               {50, 99, 50},        {150, 101, 152},    {250, 99, 248},
               {68, 120, 82},       {128, 80, 102},     {0, 120, 0},
               {-100, 110, -110},   {1, 100, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(DerAnteil(c.gesamt, c.prozent), c.out)
        << c.gesamt << " at " << c.prozent << "%";
  }
  try {
    // 120% of the largest 32-bit value is about 2.58 billion, so the result cannot be returned.
    DerAnteil(2147483647, 120);
    ADD_FAILURE() << "must overflow";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), err::kOverflow);
  }
}

TEST(MatchingTest, WidensPositiveBoundsOnly) {
  SignatureTable t;
  t[0].MinSize = 12345;
  t[0].MaxSize = 12345;
  t[1].MinSize = 0;
  t[1].MaxSize = 0;
  t[2].MinSize = -5;
  t[2].MaxSize = 50;
  t[3].MinSize = 1000;  // beyond the last index: untouched
  t[3].MaxSize = 1000;
  WidenSizeWindows(t, 2, 5);
  EXPECT_EQ(t[0].MinSize, 11728);
  EXPECT_EQ(t[0].MaxSize, 12962);
  EXPECT_EQ(t[1].MinSize, 0);
  EXPECT_EQ(t[1].MaxSize, 0);
  EXPECT_EQ(t[2].MinSize, -5);
  EXPECT_EQ(t[2].MaxSize, 52);  // 52.5 rounds to even
  EXPECT_EQ(t[3].MinSize, 1000);

  SignatureTable u;
  u[0].MinSize = 50;
  u[0].MaxSize = 50;
  // One percent of 50 moves each bound by only half a byte, and both ties round back to 50, so the
  // window still admits a single size.
  WidenSizeWindows(u, 0, 1);
  EXPECT_EQ(u[0].MinSize, 50);
  EXPECT_EQ(u[0].MaxSize, 50);
  WidenSizeWindows(u, 0, 0);
  EXPECT_EQ(u[0].MaxSize, 50);
  // An index of -1 ends the loop before its first pass, so no entry is touched.
  WidenSizeWindows(u, -1, 20);  // no signatures loaded
}

TEST(MatchingTest, WideningCapsTheLargestSize) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const struct {
    int32_t max_size;
    int16_t tolerance;
    int32_t widened;
  } cases[] = {
      {kMax, 1, kMax},
      {kMax, 20, kMax},
      {2'126'221'432, 1, 2'147'483'646},  // still fits
      {2'126'221'433, 1, kMax},
      {1'789'569'706, 20, 2'147'483'647},
      {1'789'569'707, 20, kMax},
  };
  for (const auto& c : cases) {
    SignatureTable t;
    // The largest value as lower bound shows that shrinking needs no cap: 99% of it still fits.
    t[0].MinSize = kMax;
    t[0].MaxSize = c.max_size;
    WidenSizeWindows(t, 0, c.tolerance);
    EXPECT_EQ(t[0].MaxSize, c.widened)
        << c.max_size << " at " << c.tolerance << "%";
    EXPECT_EQ(t[0].MinSize,
              DerAnteil(kMax, static_cast<int16_t>(100 - c.tolerance)));
  }
}

TEST(MatchingTest, ToleranceComparison) {
  const std::string fp = "1000019A10000194";  // 16 characters
  const struct {
    std::string checksum;
    int16_t tolerance;
    bool match;
    int32_t difference;  // -1: left as it was
  } cases[] = {
      {fp, 0, true, -1},
      {"1000019A10000195", 0, false, -1},
      {fp, 20, true, 0},
      {"1000019A10000BBB", 20, true, 19},   // 3 of 16: 18.75
      {"1000019A1000BBBB", 20, false, 25},  // 4 of 16
      {"1000019A100001BB", 20, true, 12},   // 2 of 16: 12.5 to even
      {"1000019A100001BB", 10, false, 12},
      // Every place that only the longer text reaches differs, and the
      // percentage is of the longer text: a fingerprint that stops short of
      // the checksum is no exact match.
      {fp + "10000000", 5, false, 33},  // 8 of 24
      {fp + "10000000", 20, false, 33},
      {fp + "1", 20, true, 6},            // 1 of 17: 5.88
      {"1000019A", 20, false, 50},        // 8 of 16
      {"1000019A1000018", 20, true, 12},  // 2 of 16, the missing place too
      {"", 20, false, 100},
  };
  for (const auto& c : cases) {
    // Set anew for each row: a percentage is never negative here, so a -1 that survives proves the
    // function did not write.
    int32_t difference = -1;
    EXPECT_EQ(ToleranceMatch(fp, c.checksum, c.tolerance, &difference), c.match)
        << c.checksum << " at " << c.tolerance;
    EXPECT_EQ(difference, c.difference) << c.checksum << " at " << c.tolerance;
  }
  // One differing character in 200: 0.5 rounds to 0 and matches.
  const std::string long_fp(200, 'A');
  std::string near = long_fp;
  near[17] = 'B';
  int32_t difference = -1;
  EXPECT_TRUE(ToleranceMatch(long_fp, near, 1, &difference));
  EXPECT_EQ(difference, 0);
  // "[error]" never matches: every character differs.
  EXPECT_FALSE(ToleranceMatch("[error]", "10000194", 20, &difference));
  // Seven characters differ and the eighth place exists only in the checksum, so 8 of 8 count.
  EXPECT_EQ(difference, 100);
}

}  // namespace
}  // namespace quil
