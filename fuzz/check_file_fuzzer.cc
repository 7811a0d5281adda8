// The integrity check: arbitrary database bytes and modification times
// against arbitrary check files. Beyond surviving them, the check must
// notice a changed byte or second, and a check file written for a database
// must read back as its check text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/local_time.h"
#include "base/run_time_error.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "sigdb/integrity.h"
#include "testing/memory_env.h"

namespace {

constexpr char kDatabasePath[] = "/quil/quil.sig";
constexpr char kCheckPath[] = "/quil/quil.chk";
constexpr char kChangedPath[] = "/quil/changed.sig";

bool IsUpperHex(std::string_view text) {
  return text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// The check text of a file that exists; SignatureFileIntact raises no
// error for it, however long or strange it is.
std::string CheckTextOf(quil::Env& env, const std::string& path) {
  try {
    return quil::SignatureFileIntact(env, path);
  } catch (const quil::RunTimeError& e) {
    quil::fuzz::CheckFailed(
        __FILE__, __LINE__, "SignatureFileIntact",
        "error " + std::to_string(e.number()) + ": " + e.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fz = quil::fuzz;
  fz::InputReader in(data, size);
  const uint8_t flags = in.Byte();
  const quil::LocalTime time = fz::ReadTime(in);
  const uint16_t change_at = in.U16();
  const uint8_t change = static_cast<uint8_t>(in.Byte() | 1);
  const std::string database(in.Bytes(in.U16()));
  const std::string check_file(in.Rest());

  quil::testing::MemoryEnv env;
  env.PutFile(kDatabasePath, database, time);
  if (!(flags & fz::kCheckNoCheckFile)) {
    env.PutFile(kCheckPath, check_file, time);
  }

  const std::string actual = CheckTextOf(env, kDatabasePath);
  QUIL_FUZZ_CHECK(!actual.empty() && IsUpperHex(actual),
                  "check text '" + actual + "'");

  std::string line;
  QUIL_FUZZ_CHECK(quil::CheckFileLine(quil::MakeCheckFile(actual), 2, &line) &&
                      line == actual,
                  "a written check file reads back as '" + line + "'");

  if (!database.empty()) {
    std::string changed = database;
    changed[change_at % changed.size()] ^= static_cast<char>(change);
    env.PutFile(kChangedPath, changed, time);
    QUIL_FUZZ_CHECK(CheckTextOf(env, kChangedPath) != actual,
                    "byte " + std::to_string(change_at % changed.size()) +
                        " changed unnoticed");
  }
  quil::LocalTime later = time;
  later.second = (later.second + 1) % 60;
  env.PutFile(kChangedPath, database, later);
  QUIL_FUZZ_CHECK(CheckTextOf(env, kChangedPath) != actual,
                  "the time " + quil::FormatDateTime(later) +
                      " has the check text of " + quil::FormatDateTime(time));

  // Lines end at CR or CR LF, so no line holds a CR, and a file with line
  // n has every line before it.
  std::string previous;
  for (int n = 1; n <= 3; ++n) {
    std::string nth;
    if (!quil::CheckFileLine(check_file, n, &nth)) break;
    QUIL_FUZZ_CHECK(nth.find('\r') == std::string::npos,
                    "line " + std::to_string(n) + " holds a CR");
    QUIL_FUZZ_CHECK(n == 1 || quil::CheckFileLine(check_file, n - 1, &previous),
                    "line " + std::to_string(n) + " without the one before");
  }

  std::string expected;
  try {
    expected = quil::ReadExpectedCheckText(env, kCheckPath);
  } catch (const quil::RunTimeError& e) {
    if (flags & fz::kCheckNoCheckFile) {
      QUIL_FUZZ_CHECK(
          e.number() == quil::err::kFileNotFound,
          "a missing check file gave error " + std::to_string(e.number()));
    } else {
      QUIL_FUZZ_CHECK(e.number() == quil::err::kInputPastEnd &&
                          !quil::CheckFileLine(check_file, 2, &line),
                      "error " + std::to_string(e.number()) + ": " + e.what());
    }
    return 0;
  }
  QUIL_FUZZ_CHECK(!(flags & fz::kCheckNoCheckFile),
                  "read a check file that is not there");
  QUIL_FUZZ_CHECK(quil::CheckFileLine(check_file, 2, &line) && line == expected,
                  "the expected text is not line 2");
  return 0;
}
