#include "engine/block_sum.h"

namespace quil {

namespace {

// The weights as 16-bit numbers: with the bytes widened to 16 bits the
// products pair up into 32-bit sums, which the compiler turns into vector
// multiply-adds.
struct Weights {
  int16_t w[kBlockLength];
  constexpr Weights() : w() {
    for (int32_t i = 0; i < kBlockLength; ++i)
      w[i] = static_cast<int16_t>(i + 1);
  }
};

constexpr Weights kWeights;

}  // namespace

int32_t WeightedBlockSum(const uint8_t* bytes, int32_t n) {
  int32_t sum = 0;
  for (int32_t j = 0; j < n; ++j) {
    sum += static_cast<int32_t>(static_cast<int16_t>(bytes[j])) *
           static_cast<int32_t>(kWeights.w[j]);
  }
  // The "+ 1" of every byte, weighted.
  return sum + n * (n + 1) / 2;
}

int32_t PlainBlockSum(const uint8_t* bytes, int32_t n) {
  int32_t sum = 0;
  for (int32_t j = 0; j < n; ++j) sum += bytes[j];
  return sum + n;
}

void GroupDigits(int32_t group, char digits[8]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  uint32_t v = static_cast<uint32_t>(group);
  for (int i = 7; i >= 0; --i) {
    digits[i] = kHex[v & 0xF];
    v >>= 4;
  }
}

}  // namespace quil
