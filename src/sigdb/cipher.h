// The database cipher: every byte of the text is combined with one byte of
// the password, walked from its last character backwards, and one key byte
// from the classic BASIC generator seeded with the file's hour stamp.

#ifndef QUIL_SIGDB_CIPHER_H_
#define QUIL_SIGDB_CIPHER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quil {

// The 24-bit linear congruential generator of the classic BASIC run-time
// (RANDOMIZE / RND). Databases enciphered with it decipher only with it.
class BasicRandom {
 public:
  // The state at program start.
  static constexpr uint32_t kInitialState = 0x50000;

  BasicRandom() = default;

  // RND with a negative argument: restarts from a state that depends on
  // `seed` alone and returns that state's next value.
  float Reset(float seed);

  // RANDOMIZE n: mixes the upper half of the double `n` into the state.
  void Reseed(double n);

  // RND: the next value, at least 0 and less than 1.
  float Next();

  // Advances like Next() and returns floor(value * 256), the key byte.
  uint8_t NextKeyByte();

  uint32_t state() const { return state_; }

 private:
  void Step();

  uint32_t state_ = kInitialState;
};

// The fixed reset seed of the cipher.
inline constexpr int16_t kCipherResetSeed = -1;

// Deciphers `data` with `passwd` and the hour stamp `stamp`. Enciphering is
// the same call, since each byte is XORed with the same two key bytes.
// An empty password raises RunTimeError 5.
std::string DecryptText(std::string_view data, std::string_view passwd,
                        int32_t stamp);

}  // namespace quil

#endif  // QUIL_SIGDB_CIPHER_H_
