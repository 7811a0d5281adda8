// The arithmetic of matching with a tolerance.

#ifndef QUIL_ENGINE_MATCHING_H_
#define QUIL_ENGINE_MATCHING_H_

#include <cstdint>
#include <string_view>

#include "sigdb/signature.h"

namespace quil {

inline constexpr int16_t kMaxTolerance = 20;

// 100 * Anteil / Gesamt: the product in 32 bits, the quotient in double
// precision, rounded half to even into 16 bits. Overflow raises
// RunTimeError 6, a Gesamt of 0 raises 11 (6 when Anteil is 0 too).
int16_t DieProzent(int32_t Anteil, int32_t Gesamt);

// (Gesamt / 100) * Prozent in double precision, in that order, rounded half
// to even into 32 bits (RunTimeError 6 when it does not fit).
int32_t DerAnteil(int32_t Gesamt, int16_t Prozent);

// Widens the size window of entries 0 to `last_index` by `tolerance`
// percent: a positive MaxSize grows to (100 + t)%, a positive MinSize
// shrinks to (100 - t)%, a MaxSize that would pass 2^31 - 1 stops there.
// A tolerance of 0 changes nothing.
void WidenSizeWindows(SignatureTable& signatures, int16_t last_index,
                      int16_t tolerance);

// Whether `fingerprint` matches `checksum` under `tolerance`.
//
// With a tolerance of 0 only equal texts match and `*difference` is left
// as it was. Above 0, `*difference` becomes the percentage (DieProzent) of
// the fingerprint's characters that differ from the checksum's character at
// the same place (a place past the checksum's end differs), 0 for equal
// texts, and the texts match when it is at most the tolerance.
bool ToleranceMatch(std::string_view fingerprint, std::string_view checksum,
                    int16_t tolerance, int32_t* difference);

}  // namespace quil

#endif  // QUIL_ENGINE_MATCHING_H_
