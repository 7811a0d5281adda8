/*
 * Tests rounding, narrowing and checked arithmetic on both sides of the limits, where the last
 * value that fits and the first that does not are one step apart. Overflow cases run through
 * ErrorOf, which turns the thrown error into a number to compare.
 */
#include "base/numbers.h"

#include <cstdint>
#include <limits>

#include "base/run_time_error.h"
#include "gtest/gtest.h"

namespace quil {
namespace {

// Takes a plain function pointer, so the lambdas passed in cannot capture. 0 means that nothing
// was thrown; an exception of another type passes through and fails the test.
int16_t ErrorOf(void (*f)()) {
  try {
    f();
  } catch (const RunTimeError& e) {
    return e.number();
  }
  return 0;
}

TEST(NumbersTest, RoundsHalvesToEven) {
  const struct {
    double in;
    double out;
  } cases[] = {{2.5, 2},   {3.5, 4},          {0.5, 0},          {1.5, 2},
               {-2.5, -2}, {-3.5, -4},        {2.4, 2},          {2.6, 3},
               {-0.5, 0},  {12962.25, 12962}, {11727.75, 11728}, {50.5, 50},
               {49.5, 50}};
  for (const auto& c : cases) {
    // For -0.5 the result is negative zero, which compares equal to 0.
    EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
  }
}

TEST(NumbersTest, NarrowingOverflowsOutsideRange) {
  EXPECT_EQ(ToInt16(32767), 32767);
  EXPECT_EQ(ToInt16(-32768), -32768);
  EXPECT_EQ(ToInt32(2147483647), 2147483647);
  EXPECT_EQ(ToInt32(-2147483648LL), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ErrorOf([] { ToInt16(32768); }), err::kOverflow);
  EXPECT_EQ(ErrorOf([] { ToInt16(-32769); }), err::kOverflow);
  EXPECT_EQ(ErrorOf([] { ToInt32(2147483648LL); }), err::kOverflow);
  EXPECT_EQ(ErrorOf([] { ToInt32(-2147483649LL); }), err::kOverflow);
}

TEST(NumbersTest, RoundingThenNarrowing) {
  // A tie between 2147483646 and 2147483647 goes to the even one and so still fits; one higher,
  // the tie goes to 2147483648 and overflows.
  EXPECT_EQ(RoundToInt32(2147483646.5), 2147483646);
  EXPECT_EQ(RoundToInt32(-2147483648.4), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ErrorOf([] { RoundToInt32(2147483647.5); }), err::kOverflow);
  EXPECT_EQ(
      ErrorOf([] { RoundToInt32(std::numeric_limits<double>::infinity()); }),
      err::kOverflow);
  EXPECT_EQ(
      ErrorOf([] { RoundToInt32(std::numeric_limits<double>::quiet_NaN()); }),
      err::kOverflow);
  EXPECT_EQ(RoundToInt16(32767.4), 32767);
  EXPECT_EQ(ErrorOf([] { RoundToInt16(32767.5); }), err::kOverflow);
}

TEST(NumbersTest, CheckedArithmeticRaisesOverflow) {
  EXPECT_EQ(CheckedAdd(2147483646, 1), 2147483647);
  // The product is exactly -2^31, the lowest value that fits; with the sign turned, 2^31 is one
  // too many.
  EXPECT_EQ(CheckedMul(-65536, 32768), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(CheckedAdd16(32766, 1), 32767);
  EXPECT_EQ(ErrorOf([] { CheckedAdd(2147483647, 1); }), err::kOverflow);
  EXPECT_EQ(ErrorOf([] { CheckedMul(65536, 32768); }), err::kOverflow);
  EXPECT_EQ(ErrorOf([] { CheckedAdd16(32767, 1); }), err::kOverflow);
  EXPECT_EQ(ErrorOf([] { CheckedAdd16(-32768, -1); }), err::kOverflow);
}

TEST(NumbersTest, FlagsAreMinusOneAndZero) {
  EXPECT_EQ(Flag(true), -1);
  EXPECT_EQ(Flag(false), 0);
}

}  // namespace
}  // namespace quil
