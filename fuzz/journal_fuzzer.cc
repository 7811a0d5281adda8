// The undo journal's reader, which reads files a user may have edited:
// any bytes are read without a crash, and what was read writes back to a
// journal that reads the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "remedy/journal.h"

namespace {

std::string Rewritten(const quil::Journal& journal) {
  std::string text = quil::JournalHeaderLine(journal.program, journal.started);
  for (const quil::JournalEntry& e : journal.entries) {
    text += quil::JournalIntentLine(e);
    if (e.outcome != quil::JournalOutcome::kUnknown) {
      text += quil::JournalOutcomeLine(e);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  quil::Journal journal;
  if (!quil::ParseJournal(text, &journal).ok()) return 0;
  for (const quil::JournalEntry& e : journal.entries) {
    QUIL_FUZZ_CHECK(e.id > 0, "entry id " + std::to_string(e.id));
  }
  quil::Journal again;
  const std::string rewritten = Rewritten(journal);
  QUIL_FUZZ_CHECK(quil::ParseJournal(rewritten, &again).ok(),
                  "a rewritten journal is none: " + rewritten);
  QUIL_FUZZ_CHECK(again.problems.empty(),
                  "a rewritten journal has problems: " + again.problems[0]);
  // Program and start time are texts a person may have made invalid
  // UTF-8; they are shown, never used, so only the entries must agree.
  QUIL_FUZZ_CHECK(Rewritten(again) == rewritten,
                  "written twice, read differently: " + rewritten);
  return 0;
}
