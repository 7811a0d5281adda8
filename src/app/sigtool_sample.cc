// quil-sigtool fingerprint and signature: what a sample file gives.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/sigtool_tool.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "sigdb/signature_list.h"

namespace quil::sigtool {

int Tool::Fingerprint(const Arguments& a) {
  SignatureRecord sig;
  if (!NumberOption(a, "--start", &sig.StartPos) ||
      !NumberOption(a, "--end", &sig.EndPos)) {
    return kError;
  }
  std::string fingerprint;
  const bool ok = ComputeFingerprint(a.positional[0], sig, &fingerprint);
  out_ << fingerprint << "\n";
  return ok ? kOk : kError;
}

std::string Tool::LineProblem(const SignatureRecord& sig,
                              const std::string& checksum) {
  const std::string numbers[4] = {
      std::to_string(sig.MinSize), std::to_string(sig.MaxSize),
      std::to_string(sig.StartPos), std::to_string(sig.EndPos)};
  const SignatureFields fields = {sig.MalwareName, numbers[0], numbers[1],
                                  numbers[2],      numbers[3], checksum};
  return SignatureFieldsProblem(fields, nullptr);
}

int Tool::Signature(const Arguments& a) {
  const std::string& name = a.positional[0];
  const std::string& path = a.positional[1];
  // The rule of make: a line printed here must make a database.
  if (!MalwareNameProblem(name).empty() || name.front() == ' ' ||
      name.back() == ' ') {
    return Fail(
        "the name must have 1 to 40 characters, no control character "
        "(TAB, line end, ...) and no blanks at either end");
  }
  int64_t size = 0;
  const Status s = env_.FileLength(path, &size);
  if (!s.ok()) return Fail(path + ": " + DescribeError(s.number()));
  if (size > INT32_MAX) return Fail(path + ": larger than 2 GiB");
  SignatureRecord sig;
  sig.MalwareName = name;
  sig.MinSize = static_cast<int32_t>(size);
  sig.MaxSize = static_cast<int32_t>(size);
  if (!NumberOption(a, "--start", &sig.StartPos) ||
      !NumberOption(a, "--end", &sig.EndPos) ||
      !NumberOption(a, "--min", &sig.MinSize) ||
      !NumberOption(a, "--max", &sig.MaxSize)) {
    return kError;
  }
  // What make would refuse is refused here, with its reason; checked
  // again below with the fingerprint in place of a valid stand-in.
  if (const std::string problem = LineProblem(sig, "10000000");
      !problem.empty()) {
    return Fail(problem);
  }
  // A sample without a byte at StartPos gives a signature that no file
  // matches, the sample included.
  if (sig.StartPos > 1 && size < sig.StartPos) {
    return Fail(path + ": " + std::to_string(size) +
                " bytes, shorter than its --start " +
                std::to_string(sig.StartPos));
  }
  std::string fingerprint;
  if (!ComputeFingerprint(path, sig, &fingerprint)) return kError;
  if (const std::string problem = LineProblem(sig, fingerprint);
      !problem.empty()) {
    return Fail(problem);
  }
  out_ << name << '\t' << sig.MinSize << '\t' << sig.MaxSize << '\t'
       << sig.StartPos << '\t' << sig.EndPos << '\t' << fingerprint << "\n";
  return kOk;
}

}  // namespace quil::sigtool
