// The fingerprint with any StartPos and EndPos on any file contents. The
// text must be made of 8-digit upper-case groups with the block mark, an
// EndPos of 0 must become the length + 1, and the text must equal the one
// computed here straight from the documented rules, so that a rewrite of
// the engine cannot change fingerprints unnoticed.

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
#include "fuzz/memory_env.h"
#include "sigdb/signature.h"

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
// the position is `end` or the length, or no longer fits 32 bits; a byte
// past the end repeats the byte before it and ends the text after its block.
std::string ReferenceFingerprint(std::string_view file, int32_t start,
                                 int32_t end, bool* overflowed) {
  const int64_t length = static_cast<int64_t>(file.size());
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
      if (position < length) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fz = quil::fuzz;
  fz::InputReader in(data, size);
  const uint8_t flags = in.Byte();
  int32_t start = in.I32();
  int32_t end = in.I32();
  const std::string_view file = in.Rest();
  if (flags & fz::kPrintStartInside) start = Inside(start, file.size());
  if (flags & fz::kPrintEndInside) end = Inside(end, file.size());
  if (flags & fz::kPrintEndZero) end = 0;

  fz::MemoryEnv env;
  env.PutFile(kFilePath, file, env.Now());
  quil::SignatureRecord sig;
  sig.StartPos = start;
  sig.EndPos = end;
  quil::WorkRecord work;
  std::vector<std::string> log;
  const quil::LogLineFn log_line = [&](const std::string& line) {
    log.push_back(line);
  };

  const std::string text =
      quil::Fingerprint(env, kFilePath, sig, work, log_line);
  const std::string stretch = "StartPos " + std::to_string(start) +
                              ", EndPos " + std::to_string(end) + ", " +
                              std::to_string(file.size()) + " bytes";
  QUIL_FUZZ_CHECK(text == quil::kFingerprintError || IsFingerprintText(text),
                  "'" + text + "' for " + stretch);
  const int32_t fixed_end =
      end == 0 ? static_cast<int32_t>(file.size()) + 1 : end;
  QUIL_FUZZ_CHECK(
      sig.EndPos == fixed_end,
      "EndPos became " + std::to_string(sig.EndPos) + " for " + stretch);
  QUIL_FUZZ_CHECK(sig.StartPos == start, "StartPos changed for " + stretch);

  bool overflowed = false;
  const std::string expected =
      ReferenceFingerprint(file, start, fixed_end, &overflowed);
  QUIL_FUZZ_CHECK(text == expected, "'" + text + "' instead of '" + expected +
                                        "' for " + stretch);
  // A file in memory fails no call; only a position past 32 bits is
  // reported.
  const std::string overflow_line =
      std::string(kFilePath) + "\t" + quil::ErrorText(quil::err::kOverflow);
  QUIL_FUZZ_CHECK(log.empty() != overflowed,
                  std::to_string(log.size()) + " log lines for " + stretch);
  for (const std::string& line : log) {
    QUIL_FUZZ_CHECK(line == overflow_line, "log line '" + line + "'");
  }

  // The record, now fixed, and the work fields left behind give the same
  // text again.
  log.clear();
  const std::string again =
      quil::Fingerprint(env, kFilePath, sig, work, log_line);
  QUIL_FUZZ_CHECK(again == text,
                  "a second run gave '" + again + "' for " + stretch);
  return 0;
}
