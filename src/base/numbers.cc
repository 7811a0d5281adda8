/*
 * Narrows and rounds numbers with a range check that throws err::kOverflow. Integers are worked
 * out in 64 bits and passed to ToInt16 or ToInt32; doubles go through RoundHalfEven and are
 * compared with the target's limits before the cast.
 */
#include "base/numbers.h"

#include <cfenv>
#include <cmath>
#include <limits>

#include "base/run_time_error.h"

namespace quil {

double RoundHalfEven(double value) {
  // nearbyint follows the current rounding mode; make sure it is the
  // default one whatever a library may have set.
  const int saved = std::fegetround();
  if (saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(value);
  if (saved != FE_TONEAREST) std::fesetround(saved);
  return r;
}

int16_t ToInt16(int64_t value) {
  if (value < std::numeric_limits<int16_t>::min() ||
      value > std::numeric_limits<int16_t>::max()) {
    throw RunTimeError(err::kOverflow);
  }
  return static_cast<int16_t>(value);
}

int32_t ToInt32(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    throw RunTimeError(err::kOverflow);
  }
  return static_cast<int32_t>(value);
}

namespace {

int64_t RoundToInt64Checked(double value, int64_t lo, int64_t hi) {
  // NaN compares false with both limits below and would get through to the cast.
  if (!std::isfinite(value)) throw RunTimeError(err::kOverflow);
  const double r = RoundHalfEven(value);
  // The rounded value is what is tested: for 16 bits 32767.4 fits, while 32767.5 becomes 32768 and
  // overflows.
  if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) {
    throw RunTimeError(err::kOverflow);
  }
  return static_cast<int64_t>(r);
}

}  // namespace

int16_t RoundToInt16(double value) {
  return static_cast<int16_t>(
      RoundToInt64Checked(value, std::numeric_limits<int16_t>::min(),
                          std::numeric_limits<int16_t>::max()));
}

int32_t RoundToInt32(double value) {
  return static_cast<int32_t>(
      RoundToInt64Checked(value, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max()));
}

int32_t CheckedAdd(int32_t a, int32_t b) {
  return ToInt32(static_cast<int64_t>(a) + b);
}

int32_t CheckedMul(int32_t a, int32_t b) {
  // One operand is widened before multiplying; the product of two 32-bit values stays within 64
  // bits.
  return ToInt32(static_cast<int64_t>(a) * b);
}

int16_t CheckedAdd16(int16_t a, int16_t b) {
  return ToInt16(static_cast<int64_t>(a) + b);
}

}  // namespace quil
