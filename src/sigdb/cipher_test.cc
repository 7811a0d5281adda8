#include "sigdb/cipher.h"

#include <string>

#include "base/run_time_error.h"
#include "gtest/gtest.h"

namespace quil {
namespace {

// Expected values come from testdata/reference_values.py, which computes
// them from the generator's formulas without using this code.
TEST(CipherTest, GeneratorMatchesReferenceValues) {
  BasicRandom rnd;
  EXPECT_EQ(rnd.state(), 0x50000u);
  const float first = rnd.Reset(-1.0f);
  EXPECT_EQ(rnd.state(), 0x395886u);
  EXPECT_FLOAT_EQ(first, 0x395886 / 16777216.0f);
  rnd.Reseed(2002102814.0);
  EXPECT_EQ(rnd.state(), 0x94B786u);
  const int expected_keys[] = {51, 228, 219, 199, 195, 252, 119, 133};
  for (int key : expected_keys) EXPECT_EQ(rnd.NextKeyByte(), key);
}

TEST(CipherTest, ValuesLieInTheUnitInterval) {
  BasicRandom rnd;
  rnd.Reset(-1.0f);
  rnd.Reseed(2026121612.0);
  for (int i = 0; i < 100000; ++i) {
    const float v = rnd.Next();
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
    ASSERT_EQ(static_cast<int>(v * 256.0f),
              static_cast<int>(rnd.state() >> 16));
  }
}

TEST(CipherTest, DeciphersLikeTheReference) {
  const std::string cipher =
      DecryptText("Hello, world", "#qb!mowu", 2002102814);
  const unsigned char expected[] = {0x0E, 0xF6, 0xD8, 0xC6, 0x8D, 0xB2,
                                    0x26, 0xD1, 0x14, 0xCB, 0x29, 0x39};
  ASSERT_EQ(cipher.size(), sizeof expected);
  for (size_t i = 0; i < sizeof expected; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(cipher[i]), expected[i]) << i;
  }
}

TEST(CipherTest, RoundTripsAndKeepsLength) {
  std::string plain;
  for (int i = 0; i < 1000; ++i) plain.push_back(static_cast<char>(i * 7));
  const std::string cipher = DecryptText(plain, "#qb!mowu", 2026121612);
  EXPECT_EQ(cipher.size(), plain.size());
  EXPECT_NE(cipher, plain);
  EXPECT_EQ(DecryptText(cipher, "#qb!mowu", 2026121612), plain);
  EXPECT_EQ(DecryptText("", "#qb!mowu", 2026121612), "");
}

TEST(CipherTest, EarlierCallsDoNotChangeLaterOnes) {
  const std::string a = DecryptText("same text", "pw", 2026121612);
  DecryptText(std::string(5000, 'x'), "other", 1999010100);
  EXPECT_EQ(DecryptText("same text", "pw", 2026121612), a);
}

TEST(CipherTest, StampAndPasswordChangeTheKey) {
  const std::string text(64, '\0');
  // The re-seed takes the upper half of the stamp as a double, so stamps
  // that differ only in their low ten bits (often just the hour) key alike;
  // another day of another month does not.
  EXPECT_EQ(DecryptText(text, "pw", 2026121612),
            DecryptText(text, "pw", 2026121613));
  EXPECT_NE(DecryptText(text, "pw", 2026121612),
            DecryptText(text, "pw", 2026111612));
  // A one-character password meets every byte.
  const std::string a = DecryptText(text, "A", 2026121612);
  const std::string b = DecryptText(text, "B", 2026121612);
  for (size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(a[i] ^ b[i], 'A' ^ 'B') << i;
  }
}

TEST(CipherTest, PasswordIsWalkedFromItsLastCharacter) {
  // Only the last character differs, so only bytes 1, m + 1, 2m + 1, ...
  // (1-based) differ.
  const std::string text(20, '\0');
  const std::string a = DecryptText(text, "abc", 2026121612);
  const std::string b = DecryptText(text, "abz", 2026121612);
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % 3 == 0) {
      EXPECT_EQ(a[i] ^ b[i], 'c' ^ 'z') << i;
    } else {
      EXPECT_EQ(a[i], b[i]) << i;
    }
  }
}

TEST(CipherTest, EmptyPasswordFails) {
  try {
    DecryptText("abc", "", 2026121612);
    ADD_FAILURE() << "an empty password must fail";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), err::kInvalidCall);
  }
}

}  // namespace
}  // namespace quil
