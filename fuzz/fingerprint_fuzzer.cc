// The fingerprint with any StartPos and EndPos on any file contents, read
// in pieces of any size, from files that fail a read or hold fewer bytes
// than their length. The text must be made of 8-digit upper-case groups with
// the block mark, and the signature is left as it was (an EndPos of 0 reads
// to the end of this file only, as if it were the length + 1). A reading
// without failures must equal a fingerprint computed here straight from the
// documented rules, so that no rewrite of the engine changes fingerprints
// unnoticed; after a failed read, the fast reading must fall back to the
// plain byte-by-byte one and give exactly its text and log lines.

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_time_error.h"
#include "engine/error_text.h"
#include "engine/fingerprint.h"
#include "engine/work_record.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "sigdb/signature.h"
#include "testing/memory_env.h"

namespace {

constexpr char kFilePath[] = "/scan/sample.exe";

bool IsFingerprintText(std::string_view text) {
  if (text.empty() || text.size() % 8 != 0) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i % 8 == 0 ? c != '1'
                   : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// The fingerprint of `file` for the stretch from `start` to `end` (after
// the EndPos 0 rule), one byte at a time: reading stops before a byte when
// the position is `end` or the file's reported `length`, or no longer fits
// 32 bits; a byte past the end repeats the byte before it and ends the text
// after its block.
std::string ReferenceFingerprint(std::string_view file, int64_t length,
                                 int32_t start, int32_t end, bool* overflowed) {
  int64_t position = start > 0 ? start - 1 : 0;
  const auto stop = [&]() {
    if (position > std::numeric_limits<int32_t>::max()) {
      *overflowed = true;
      return true;
    }
    return position == end || position == length;
  };
  uint8_t byte = ' ';
  bool past_end = false;
  std::string text;
  for (;;) {
    int32_t sum = 0;
    for (int32_t weight = 1; weight <= quil::kFingerprintBlock; ++weight) {
      if (stop()) break;
      if (position < static_cast<int64_t>(file.size())) {
        byte = static_cast<uint8_t>(file[static_cast<size_t>(position)]);
      } else {
        past_end = true;
      }
      ++position;
      sum += (byte + 1) * weight;
    }
    char group[16];
    std::snprintf(group, sizeof group, "%08" PRIX32,
                  static_cast<uint32_t>(sum) | 0x10000000u);
    text += group;
    if (stop() || past_end) break;
  }
  return text;
}

// Folds `v` into 0 .. length + 1, the positions inside the file and just
// past it.
int32_t Inside(int32_t v, size_t length) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) % (length + 2));
}

using FingerprintFn = decltype(&quil::Fingerprint);

// What a caller of a fingerprint function sees.
struct Outcome {
  std::string text;
  std::vector<std::string> log;
  quil::SignatureRecord sig;
  quil::WorkRecord work;
};

Outcome Run(FingerprintFn fingerprint, quil::Env& env,
            const quil::SignatureRecord& sig) {
  Outcome o;
  o.sig = sig;
  o.text = fingerprint(
      env, kFilePath, o.sig, o.work,
      [&o](const std::string& line) { o.log.push_back(line); }, nullptr);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fz = quil::fuzz;
  fz::InputReader in(data, size);
  const uint8_t flags = in.Byte();
  int32_t start = in.I32();
  int32_t end = in.I32();
  const size_t read_limit =
      flags & fz::kPrintShortReads ? static_cast<size_t>(in.Byte()) + 1 : 0;
  const bool faults = flags & fz::kPrintFaults;
  const int failing_read = faults ? in.Byte() % 8 : 0;
  const uint8_t length_excess = faults ? in.Byte() : 0;
  const std::string_view file = in.Rest();
  if (flags & fz::kPrintStartInside) start = Inside(start, file.size());
  if (flags & fz::kPrintEndInside) end = Inside(end, file.size());
  if (flags & fz::kPrintEndZero) end = 0;

  quil::testing::MemoryEnv env;
  env.PutFile(kFilePath, file, env.Now());
  env.set_read_limit(read_limit);
  env.set_failing_read(failing_read);
  env.set_length_excess(length_excess);
  quil::SignatureRecord sig;
  sig.StartPos = start;
  sig.EndPos = end;
  const std::string stretch =
      "StartPos " + std::to_string(start) + ", EndPos " + std::to_string(end) +
      ", " + std::to_string(file.size()) + " bytes, reads of at most " +
      std::to_string(read_limit) + ", read " + std::to_string(failing_read) +
      " failing, length " + std::to_string(length_excess) + " too long";

  const Outcome fast = Run(&quil::Fingerprint, env, sig);
  const int fast_opens = env.open_count();
  const int fast_failures = env.failed_read_count();
  const Outcome plain = Run(&quil::FingerprintByBytes, env, sig);
  const int32_t length = static_cast<int32_t>(file.size()) + length_excess;
  const int32_t fixed_end = end == 0 ? length + 1 : end;
  for (const Outcome* o : {&fast, &plain}) {
    QUIL_FUZZ_CHECK(
        o->text == quil::kFingerprintError || IsFingerprintText(o->text),
        "'" + o->text + "' for " + stretch);
    QUIL_FUZZ_CHECK(
        o->sig.EndPos == end,
        "EndPos became " + std::to_string(o->sig.EndPos) + " for " + stretch);
    QUIL_FUZZ_CHECK(o->sig.StartPos == start,
                    "StartPos changed for " + stretch);
  }

  if (fast_failures == 0) {
    bool overflowed = false;
    std::string expected =
        ReferenceFingerprint(file, length, start, fixed_end, &overflowed);
    // A position past 32 bits fails the fingerprint as a whole.
    if (overflowed) expected = quil::kFingerprintError;
    QUIL_FUZZ_CHECK(fast.text == expected, "'" + fast.text + "' instead of '" +
                                               expected + "' for " + stretch);
    // Without failed reads only a position past 32 bits is reported.
    const std::string overflow_line =
        std::string(kFilePath) + "\t" + quil::ErrorText(quil::err::kOverflow);
    QUIL_FUZZ_CHECK(
        fast.log.size() == (overflowed ? 1u : 0u),
        std::to_string(fast.log.size()) + " log lines for " + stretch);
    for (const std::string& line : fast.log) {
      QUIL_FUZZ_CHECK(line == overflow_line, "log line '" + line + "'");
    }
  } else {
    QUIL_FUZZ_CHECK(fast_opens == 2, "a failed read, and the file was opened " +
                                         std::to_string(fast_opens) +
                                         " times for " + stretch);
  }
  // Once it falls back, the fast reading is the plain one: both met the
  // same reads in the same order.
  if (fast_opens == 2) {
    QUIL_FUZZ_CHECK(
        fast.text == plain.text,
        "'" + fast.text + "' instead of '" + plain.text + "' for " + stretch);
    QUIL_FUZZ_CHECK(fast.log == plain.log,
                    std::to_string(fast.log.size()) + " log lines instead of " +
                        std::to_string(plain.log.size()) + " for " + stretch);
    QUIL_FUZZ_CHECK(fast.work.FileLength == plain.work.FileLength,
                    "FileLength " + std::to_string(fast.work.FileLength) +
                        " instead of " + std::to_string(plain.work.FileLength) +
                        " for " + stretch);
  }

  // The record, now fixed, gives the same text again.
  const Outcome again = Run(&quil::Fingerprint, env, fast.sig);
  QUIL_FUZZ_CHECK(again.text == fast.text,
                  "a second run gave '" + again.text + "' for " + stretch);
  return 0;
}
