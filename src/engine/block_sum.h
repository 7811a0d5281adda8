// The sums of the fingerprint's blocks over bytes in memory.

#ifndef QUIL_ENGINE_BLOCK_SUM_H_
#define QUIL_ENGINE_BLOCK_SUM_H_

#include <cstdint>

namespace quil {

inline constexpr int32_t kBlockLength = 1024;
// Set in every group: the largest block sum, 256 * (1 + ... + 1024), stays
// below it, so every group has eight digits and begins with "1".
inline constexpr int32_t kBlockMark = 0x10000000;

// The sum of (bytes[j] + 1) * (j + 1) for j below `n`, 0 <= n <= 1024.
int32_t WeightedBlockSum(const uint8_t* bytes, int32_t n);

// The sum of (bytes[j] + 1) for j below `n`, 0 <= n <= 1024.
int32_t PlainBlockSum(const uint8_t* bytes, int32_t n);

// `group` (a marked block sum) as its eight upper-case hexadecimal digits.
void GroupDigits(int32_t group, char digits[8]);

}  // namespace quil

#endif  // QUIL_ENGINE_BLOCK_SUM_H_
