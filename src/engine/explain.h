// Why a fingerprint matches a signature or not, told block by block: what
// a user who doubts a hit, and an author who tunes a tolerance, need.

#ifndef QUIL_ENGINE_EXPLAIN_H_
#define QUIL_ENGINE_EXPLAIN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sigdb/signature.h"

namespace quil {

// How a fingerprint compares with a checksum. A block is one group of 8
// hexadecimal digits: the weighted sum of one 1024-byte block.
struct Comparison {
  size_t file_blocks = 0;
  size_t signature_blocks = 0;
  bool exact = false;
  // Characters that differ, places that only the longer text reaches
  // included, and the longer text's length: the tolerance rule's measure.
  int64_t differing = 0;
  int64_t longer = 0;
  // DieProzent(differing, longer); 0 when exact.
  int16_t percent = 0;
  // Whether the scanner matches the two at the tolerance.
  bool matches = false;
  // 1-based; 0 when every block is equal.
  size_t first_differing_block = 0;
  // The block whose sum is farthest from the signature's, in percent of
  // the signature's sum (100 for a block that only one side has); 0 and 0
  // when every block is equal.
  size_t largest_block = 0;
  double largest_deviation = 0;
};

Comparison CompareFingerprint(std::string_view fingerprint,
                              std::string_view checksum, int16_t tolerance);

// The comparison in one line: "exact (3 blocks)", or the blocks compared,
// the characters that differ against the tolerance and the largest
// deviation of one block.
std::string ComparisonText(const Comparison& c, int16_t tolerance);

// The size window of `sig` as a scan with its tolerance uses it:
// "2850 to 3150 bytes".
std::string SizeWindowText(const SignatureRecord& sig);

}  // namespace quil

#endif  // QUIL_ENGINE_EXPLAIN_H_
