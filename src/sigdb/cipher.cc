/*
 * Deciphers by XORing each byte with a password byte and a generator byte. DecryptText makes a new
 * generator for every call, so calls share no state. Reset must come before Reseed, which keeps
 * the low byte of the state it finds.
 */
#include "sigdb/cipher.h"

#include <cstring>

#include "base/run_time_error.h"

namespace quil {

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;

}  // namespace

void BasicRandom::Step() {
  state_ = (state_ * 0xFD43FDu + 0xC39EC3u) & kMask24;
}

float BasicRandom::Next() {
  Step();
  // 24 bits fit a single's mantissa, so the quotient is exact.
  return static_cast<float>(state_) / 16777216.0f;
}

uint8_t BasicRandom::NextKeyByte() {
  Step();
  // floor(state / 2^24 * 256), exact in single precision.
  return static_cast<uint8_t>(state_ >> 16);
}

float BasicRandom::Reset(float seed) {
  uint32_t bits;
  std::memcpy(&bits, &seed, sizeof bits);
  // Folds the top byte into the low bits: -1 has the bits 0xBF800000, which gives 0x8000BF before
  // the step.
  state_ = (bits + (bits >> 24)) & kMask24;
  return Next();
}

void BasicRandom::Reseed(double n) {
  uint64_t bits;
  std::memcpy(&bits, &n, sizeof bits);
  const uint32_t h = static_cast<uint32_t>(bits >> 32);
  // XORs the two halves of `h` into the upper 16 state bits.
  state_ =
      ((((h & 0xFFFF) << 8) ^ ((h >> 8) & 0xFFFF00)) | (state_ & 0xFF0000FF)) &
      kMask24;
}

std::string DecryptText(std::string_view data, std::string_view passwd,
                        int32_t stamp) {
  if (passwd.empty()) {
    throw RunTimeError(err::kInvalidCall, "empty database password");
  }
  BasicRandom rnd;
  rnd.Reset(static_cast<float>(kCipherResetSeed));
  rnd.Reseed(static_cast<double>(stamp));

  const size_t m = passwd.size();
  size_t k = m;  // 1-based, starts at the password's last character
  std::string out(data.size(), '\0');
  for (size_t j = 0; j < data.size(); ++j) {
    const uint8_t p = static_cast<uint8_t>(passwd[k - 1]);
    // Wraps to the end after the first character: a length of 3 gives 3, 2, 1, 3.
    k = k - 1 != 0 ? k - 1 : m;
    const uint8_t c = static_cast<uint8_t>(data[j]);
    out[j] = static_cast<char>(c ^ p ^ rnd.NextKeyByte());
  }
  return out;
}

}  // namespace quil
