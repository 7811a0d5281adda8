#include "engine/identify.h"

#include <limits>

#include "base/numbers.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/fingerprint.h"
#include "engine/matching.h"

namespace quil {

namespace {

int32_t SizeByPath(Env& env, const std::string& xfil) {
  int64_t length = 0;
  env.FileLength(xfil, &length).ThrowIfError();
  return ToInt32(length);
}

}  // namespace

bool IdentifyFile(IdentifyContext& ctx, const std::string& xfil) {
  bool result = false;
  if (!ctx.window.IsScanning()) return false;
  ctx.window.SetStatus(xfil);
  ctx.window.DoEvents();

  WorkRecord& w = ctx.work;
  const auto log = [&ctx](const std::string& line) { ctx.window.AddLog(line); };
  bool clean = true;
  for (w.SigIndex = 0; w.SigIndex <= ctx.LastSignatureIndex; ++w.SigIndex) {
    SignatureRecord& sig = SignatureAt(ctx.Signatures, w.SigIndex);
    const int32_t size = SizeByPath(ctx.env, xfil);
    if (size < sig.MinSize || size > sig.MaxSize) continue;

    w.WorkText = Fingerprint(ctx.env, xfil, sig, w, log);
    if (ctx.tolerance > 0 &&
        ToleranceMatch(w.WorkText, sig.Checksum, ctx.tolerance, &w.Difference)) {
      w.WorkText = sig.Checksum;
    }
    if (w.WorkText == sig.Checksum) {
      w.WorkText = TrimTrailingBlanks(sig.MalwareName);
      if (ctx.tolerance > 0 && w.Difference > 0) {
        w.WorkText += " (within tolerance)";
      }
      ctx.window.AddLog(xfil + "\tidentified as " + w.WorkText);
      ctx.FoundCount = CheckedAdd16(ctx.FoundCount, 1);
      clean = false;
      result = true;
      result = ctx.act(xfil, w.WorkText);
      break;
    }
    if (w.WorkText == kFingerprintError) {
      clean = true;
      break;
    }
  }
  if (clean && ctx.LogClean) ctx.window.AddLog(xfil);
  return result;
}

}  // namespace quil
