/*
 * Holds the percentage arithmetic and the two places where a tolerance uses it: size windows are
 * stretched in place in the signature table, and texts are compared by their share of differing
 * characters. DerAnteil serves the first and DieProzent the second. Stretching starts from the
 * stored bounds, so a second call would widen them again.
 */
#include "engine/matching.h"

#include <algorithm>
#include <limits>

#include "base/numbers.h"
#include "base/run_time_error.h"

namespace quil {

int16_t DieProzent(int32_t Anteil, int32_t Gesamt) {
  const int32_t product = CheckedMul(100, Anteil);
  // Tested after the multiplication, so a product outside 32 bits is reported as overflow even
  // when Gesamt is 0.
  if (Gesamt == 0) {
    throw RunTimeError(product == 0 ? err::kOverflow : err::kDivisionByZero);
  }
  return RoundToInt16(static_cast<double>(product) /
                      static_cast<double>(Gesamt));
}

int32_t DerAnteil(int32_t Gesamt, int16_t Prozent) {
  return RoundToInt32(static_cast<double>(Gesamt) / 100.0 *
                      static_cast<double>(Prozent));
}

void WidenSizeWindows(SignatureTable& signatures, int16_t last_index,
                      int16_t tolerance) {
  if (tolerance == 0) return;
  for (int32_t i = 0; i <= last_index; ++i) {
    SignatureRecord& sig = SignatureAt(signatures, i);
    if (sig.MaxSize > 0) {
      // "Any size" is written as a bound near 2^31 - 1; widened, it would
      // no longer fit, and no file size is larger than the cap anyway.
      const double widened = static_cast<double>(sig.MaxSize) / 100.0 *
                             static_cast<double>(100 + tolerance);
      // Compared before the call because DerAnteil would throw: at 1%, 2126221433 widens to
      // 2147483647.33 and is capped, while 2126221432 gives 2147483646.32 and is computed.
      sig.MaxSize =
          widened >= static_cast<double>(std::numeric_limits<int32_t>::max())
              ? std::numeric_limits<int32_t>::max()
              : DerAnteil(sig.MaxSize, static_cast<int16_t>(100 + tolerance));
    }
    if (sig.MinSize > 0) {
      sig.MinSize =
          DerAnteil(sig.MinSize, static_cast<int16_t>(100 - tolerance));
    }
  }
}

bool AdmitsEverySize(const SignatureRecord& sig) {
  return sig.MinSize <= 0 &&
         sig.MaxSize == std::numeric_limits<int32_t>::max() &&
         sig.StartPos <= 1;
}

bool ToleranceMatch(std::string_view fingerprint, std::string_view checksum,
                    int16_t tolerance, int32_t* difference) {
  if (tolerance <= 0) return fingerprint == checksum;
  *difference = 0;
  // Also settles two empty texts, which would otherwise reach DieProzent as 0 of 0 and throw.
  if (fingerprint == checksum) return true;
  const size_t shorter = std::min(fingerprint.size(), checksum.size());
  const size_t longer = std::max(fingerprint.size(), checksum.size());
  int64_t differing = static_cast<int64_t>(longer - shorter);
  for (size_t i = 0; i < shorter; ++i) {
    if (fingerprint[i] != checksum[i]) ++differing;
  }
  *difference =
      DieProzent(ToInt32(differing), ToInt32(static_cast<int64_t>(longer)));
  return *difference <= tolerance;
}

}  // namespace quil
