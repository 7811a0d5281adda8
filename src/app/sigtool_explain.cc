// quil-sigtool explain: signature by signature, why a file is identified
// or not.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/sigtool_tool.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/explain.h"
#include "engine/matching.h"
#include "sigdb/database_password.h"
#include "sigdb/integrity.h"

namespace quil::sigtool {

// Replays the scan of one file against a database and prints how the fingerprints compare for each
// signature whose size window admits the file. The database must pass its check first, and that
// yields the time it is deciphered at. The tolerance then widens the size windows and also judges
// the fingerprints. The loop keeps the first exact and the first near match, and these decide the
// verdict and the exit status: kIdentified for a winner, kOk for none.
int Tool::Explain(const Arguments& a) {
  const std::string& path = a.positional[0];
  const std::string& file = a.positional[1];
  const std::string check_path = CheckPathOption(a, path);
  int32_t tolerance = 0;
  if (!NumberOption(a, "--tolerance", &tolerance)) return kError;
  if (tolerance < 0 || tolerance > kMaxTolerance) {
    return Fail("the tolerance must be a whole number from 0 to 20");
  }
  // The database as the scanner reads it: checked, then deciphered at
  // the time it passed at.
  SignatureDatabase db;
  DatabaseTime time;
  try {
    const std::string expected = ReadExpectedCheckText(env_, check_path);
    try {
      time = CheckDatabase(env_, path, expected);
    } catch (const RunTimeError& e) {
      // Only kInvalidCall is reported as a mismatch with the check file; an error with another
      // number is thrown on to the outer handler and ends in LoadFailed.
      if (e.number() != err::kInvalidCall) throw;
      return Fail(path + ": damaged or modified (it does not match " +
                  check_path + ")");
    }
    ReadCryptedAt(env_, path, DatabasePassword(env_), time, db);
  } catch (const RunTimeError& e) {
    return LoadFailed(path, e);
  }
  if (time.shift != 0) out_ << DatabaseTimeNote(time) << "\n";
  const auto t = static_cast<int16_t>(tolerance);
  WidenSizeWindows(db.Signatures, db.LastSignatureIndex, t);

  int64_t length = 0;
  if (const Status s = env_.FileLength(file, &length); !s.ok()) {
    return Fail(file + ": " + DescribeError(s.number()));
  }
  // A length past INT32_MAX is judged as INT32_MAX, since a plain cast of 3 GiB would come out
  // negative; the summary below still prints the full length.
  const int32_t size =
      length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
  int exact = -1;
  int near = -1;
  int admitted = 0;
  for (int32_t i = 0; i <= db.LastSignatureIndex; ++i) {
    const SignatureRecord& sig = SignatureAt(db.Signatures, i);
    if (!Admits(sig, size)) continue;
    ++admitted;
    std::string fingerprint;
    if (!ComputeFingerprint(file, sig, &fingerprint)) return kError;
    const Comparison c = CompareFingerprint(fingerprint, sig.Checksum, t);
    if (c.exact && exact < 0) exact = i;
    if (c.matches && !c.exact && near < 0) near = i;
    out_ << Printable(TrimTrailingBlanks(sig.MalwareName)) << "\tsize window "
         << SizeWindowText(sig) << '\t' << (c.matches ? "match" : "no match")
         << ": " << ComparisonText(c, t) << "\n";
  }
  // An exact match wins even over a near one with a lower index: with near at 2 and exact at 5,
  // signature 5 is named.
  const int winner = exact >= 0 ? exact : near;
  out_ << admitted << " of " << db.LastSignatureIndex + 1
       << " signature(s) admit a file of " << length << " bytes\n";
  if (winner < 0) {
    out_ << "verdict: not identified\n";
    return kOk;
  }
  out_ << "verdict: identified as "
       << Printable(TrimTrailingBlanks(
              SignatureAt(db.Signatures, winner).MalwareName))
       << (exact >= 0 ? "" : " (within tolerance)") << "\n";
  return kIdentified;
}

}  // namespace quil::sigtool
