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

// Whether a file of `size` bytes is tried against `sig`: its size lies in
// the size window and it holds the signature's first byte. A file shorter
// than StartPos holds none of the bytes the signature describes; read past
// its end it would fingerprint like every other file of its length.
inline bool Admits(const SignatureRecord& sig, int32_t size) {
  if (size < sig.MinSize || size > sig.MaxSize) return false;
  return sig.StartPos <= 1 || size >= sig.StartPos;
}

// Whether `sig` admits a file of every size Admits can be asked about (0 to
// 2^31 - 1 bytes): then a file's size decides nothing before its reading.
bool AdmitsEverySize(const SignatureRecord& sig);

// Whether `fingerprint` matches `checksum` under `tolerance`.
//
// With a tolerance of 0 only equal texts match and `*difference` is left
// as it was. Above 0, every place of the longer text whose character
// differs from the other's at the same place counts, a place that only one
// text reaches included; `*difference` becomes their percentage
// (DieProzent) of the longer text's length, 0 for equal texts, and the
// texts match when it is at most the tolerance. Unequal texts whose
// percentage rounds to 0 match, but not exactly.
bool ToleranceMatch(std::string_view fingerprint, std::string_view checksum,
                    int16_t tolerance, int32_t* difference);

}  // namespace quil

#endif  // QUIL_ENGINE_MATCHING_H_
