// Integer rules of the scanner: counters and flags are 16-bit, sizes,
// positions and sums 32-bit, and leaving either range is run-time error 6
// (overflow) rather than a silent wrap. Fractions round halves to even.

#ifndef QUIL_BASE_NUMBERS_H_
#define QUIL_BASE_NUMBERS_H_

#include <cstdint>

namespace quil {

inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

inline constexpr int16_t Flag(bool b) { return b ? kTrue : kFalse; }

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

// Checked narrowing; throws RunTimeError(6) when the value does not fit.
int16_t ToInt16(int64_t value);
int32_t ToInt32(int64_t value);

// Rounds half to even, then narrows; NaN and infinities overflow too.
int16_t RoundToInt16(double value);
int32_t RoundToInt32(double value);

// 32-bit arithmetic that raises overflow instead of wrapping.
int32_t CheckedAdd(int32_t a, int32_t b);
int32_t CheckedMul(int32_t a, int32_t b);
int16_t CheckedAdd16(int16_t a, int16_t b);

}  // namespace quil

#endif  // QUIL_BASE_NUMBERS_H_
