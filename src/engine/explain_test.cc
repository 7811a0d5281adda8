/*
 * Runs pairs of short fingerprints through CompareFingerprint and ComparisonText and checks the
 * verdict and the whole line. The rows go from equal texts over single changed digits to a missing
 * block.
 */
#include "engine/explain.h"

#include <string>

#include "gtest/gtest.h"

namespace quil {
namespace {

// One pair is repeated at tolerances 10, 5 and 0: its 6% stays the same and only the verdict
// turns. In the last row one digit differs in block 1 and two in block 2, so 3 of 16 is 18.75%,
// shown as 19%. Block 2 holds 0xFF00 = 65280 against 0x200 = 512, and 64768 / 512 gives the
// 12650%.
TEST(ExplainTest, ComparesBlockByBlock) {
  const struct {
    const char* fingerprint;
    const char* checksum;
    int16_t tolerance;
    bool matches;
    // Compared in full, so a change to the wording or rounding in ComparisonText needs the same
    // change here.
    const char* text;
  } cases[] = {
      {"10000194", "10000194", 0, true, "exact (1 block(s))"},
      {"1000019410000200", "1000019410000200", 5, true, "exact (2 block(s))"},
      // 0x19A against 0x194: 6 of 404.
      {"1000019A10000200", "1000019410000200", 10, true,
       "2 block(s), 1 of 16 digits differ (6%, tolerance 10%), first "
       "differing block 1, largest deviation of one block 1.5% (block 1)"},
      {"1000019A10000200", "1000019410000200", 5, false,
       "2 block(s), 1 of 16 digits differ (6%, tolerance 5%), first "
       "differing block 1, largest deviation of one block 1.5% (block 1)"},
      {"1000019A10000200", "1000019410000200", 0, false,
       "2 block(s), 1 of 16 digits differ (6%, tolerance 0%), first "
       "differing block 1, largest deviation of one block 1.5% (block 1)"},
      // 1 of 404: a small deviation keeps two digits.
      {"10000195", "10000194", 20, true,
       "1 block(s), 1 of 8 digits differ (12%, tolerance 20%), first "
       "differing block 1, largest deviation of one block 0.25% (block 1)"},
      // A block that only the signature has: all of it differs.
      {"10000194", "1000019410000200", 20, false,
       "1 block(s) against the signature's 2, 8 of 16 digits differ (50%, "
       "tolerance 20%), first differing block 2, largest deviation of one "
       "block 100% (block 2)"},
      // The largest deviation need not be the first difference.
      {"100001951000FF00", "1000019410000200", 10, false,
       "2 block(s), 3 of 16 digits differ (19%, tolerance 10%), first "
       "differing block 1, largest deviation of one block 12650% (block 2)"},
  };
  for (const auto& c : cases) {
    const Comparison got =
        CompareFingerprint(c.fingerprint, c.checksum, c.tolerance);
    // The verdict is checked apart from the text, because the line shows percentage and tolerance
    // but never says whether they match.
    EXPECT_EQ(got.matches, c.matches) << c.fingerprint << " " << c.tolerance;
    EXPECT_EQ(ComparisonText(got, c.tolerance), c.text)
        << c.fingerprint << " " << c.tolerance;
  }
}

}  // namespace
}  // namespace quil
