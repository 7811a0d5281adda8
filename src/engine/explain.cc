/*
 * Compares two texts of eight-digit groups in two ways and puts the result into one line. The
 * character count feeds the percentage, and ToleranceMatch alone gives the verdict. The groups are
 * then decoded to sums to find the first and the farthest differing block, which explains the
 * verdict but never changes it. ComparisonText only formats what CompareFingerprint stored.
 */
#include "engine/explain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/numbers.h"
#include "engine/matching.h"

namespace quil {

namespace {

constexpr size_t kGroup = 8;

// The block sum a group of the text holds; -1 when the group is missing
// or no hexadecimal number.
int64_t BlockSum(std::string_view text, size_t block) {
  // A group must be complete: of 12 characters only block 0 can be read, and block 1 gives -1.
  if ((block + 1) * kGroup > text.size()) return -1;
  const std::string group(text.substr(block * kGroup, kGroup));
  char* end = nullptr;
  const unsigned long value = std::strtoul(group.c_str(), &end, 16);
  // strtoul stops at the first character that is no digit of base 16, so an end before the eighth
  // character means a malformed group.
  if (end != group.c_str() + kGroup) return -1;
  // Bit 28 marks a group; the rest is the sum.
  return static_cast<int64_t>(value & 0x0FFFFFFFul);
}

// Small deviations keep two significant digits: a byte of a block moves
// its sum by a few thousandths of a percent.
std::string Percent(double value) {
  char text[32];
  // 12650 prints as "12650%", 1.485 as "1.5%" and 0.2475 as "0.25%".
  if (value >= 10) {
    std::snprintf(text, sizeof text, "%.0f%%", value);
  } else if (value >= 1) {
    std::snprintf(text, sizeof text, "%.1f%%", value);
  } else {
    std::snprintf(text, sizeof text, "%.2g%%", value);
  }
  return text;
}

}  // namespace

Comparison CompareFingerprint(std::string_view fingerprint,
                              std::string_view checksum, int16_t tolerance) {
  Comparison c;
  // The division drops an incomplete last group here, but its characters still count in `longer`
  // and `differing`.
  c.file_blocks = fingerprint.size() / kGroup;
  c.signature_blocks = checksum.size() / kGroup;
  c.exact = fingerprint == checksum;
  const size_t shorter = std::min(fingerprint.size(), checksum.size());
  c.longer =
      static_cast<int64_t>(std::max(fingerprint.size(), checksum.size()));
  // Starts with the places only the longer text has: 8 against 16 characters begins at 8, and the
  // loop adds the mismatches in the shared part.
  c.differing = c.longer - static_cast<int64_t>(shorter);
  for (size_t i = 0; i < shorter; ++i) {
    if (fingerprint[i] != checksum[i]) ++c.differing;
  }
  int32_t difference = 0;
  c.matches = ToleranceMatch(fingerprint, checksum, tolerance, &difference);
  // The scanner's own percentage, also where the tolerance is 0.
  if (!c.exact) {
    c.percent = DieProzent(ToInt32(c.differing), ToInt32(c.longer));
  }
  const size_t blocks = std::max(c.file_blocks, c.signature_blocks);
  for (size_t b = 0; b < blocks; ++b) {
    const int64_t ours = BlockSum(fingerprint, b);
    const int64_t theirs = BlockSum(checksum, b);
    // Two unreadable groups are both -1; the second test keeps them from passing as equal.
    if (ours == theirs && ours >= 0) continue;
    // Stays 100 when either side has no readable group, or when the signature's sum is 0 and
    // cannot be divided by.
    double deviation = 100;
    if (ours >= 0 && theirs > 0) {
      deviation = 100.0 * static_cast<double>(std::llabs(ours - theirs)) /
                  static_cast<double>(theirs);
    }
    if (c.first_differing_block == 0) c.first_differing_block = b + 1;
    // The strict comparison keeps the earlier block when two deviate equally.
    if (c.largest_block == 0 || deviation > c.largest_deviation) {
      c.largest_block = b + 1;
      c.largest_deviation = deviation;
    }
  }
  return c;
}

std::string ComparisonText(const Comparison& c, int16_t tolerance) {
  const std::string blocks = c.file_blocks == c.signature_blocks
                                 ? std::to_string(c.file_blocks) + " block(s)"
                                 : std::to_string(c.file_blocks) +
                                       " block(s) against the signature's " +
                                       std::to_string(c.signature_blocks);
  if (c.exact) return "exact (" + blocks + ")";
  std::string text = blocks + ", " + std::to_string(c.differing) + " of " +
                     std::to_string(c.longer) + " digits differ (" +
                     std::to_string(c.percent) + "%, tolerance " +
                     std::to_string(tolerance) + "%)";
  // Characters can differ while every sum is equal, as with "1000019a" against "1000019A"; then
  // there is no block to name.
  if (c.first_differing_block > 0) {
    text += ", first differing block " +
            std::to_string(c.first_differing_block) +
            ", largest deviation of one block " + Percent(c.largest_deviation) +
            " (block " + std::to_string(c.largest_block) + ")";
  }
  return text;
}

std::string SizeWindowText(const SignatureRecord& sig) {
  return std::to_string(sig.MinSize) + " to " + std::to_string(sig.MaxSize) +
         " bytes";
}

}  // namespace quil
