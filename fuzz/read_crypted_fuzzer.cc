// The database reader on arbitrary files and modification times, with the
// built-in password, a password of the input's own, or one set through the
// environment variable; the file is taken as it is or enciphered from plain
// text first. Every refusal must be one of the reader's own
// run-time errors; anything else (another exception, a sanitizer report)
// is a fault, and so is an accepted record that no signature list makes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/local_time.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "sigdb/cipher.h"
#include "sigdb/database_password.h"
#include "sigdb/signature.h"
#include "sigdb/signature_list.h"
#include "testing/memory_env.h"

namespace {

constexpr char kDatabasePath[] = "/quil/quil.sig";

// The failures ReadCrypted documents for a file that exists.
bool IsReaderError(int16_t number) {
  switch (number) {
    case quil::err::kInvalidCall:
    case quil::err::kOverflow:
    case quil::err::kSubscriptOutOfRange:
    case quil::err::kBadRecordLength:
    case quil::err::kNotSignatures:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fz = quil::fuzz;
  fz::InputReader in(data, size);
  const uint8_t flags = in.Byte();
  const quil::LocalTime time = fz::ReadTime(in);

  quil::testing::MemoryEnv env;
  std::string password;
  if (flags & fz::kReadOwnPassword) {
    password = std::string(in.Bytes(in.Byte()));
    // Through the variable an empty password falls back to the built-in
    // one; handed over directly it is refused.
    if (flags & fz::kReadPasswordVariable) {
      env.SetVariable(quil::kDatabasePasswordVariable, password);
      password = quil::DatabasePassword(env);
    }
  } else {
    password = quil::DatabasePassword(env);
  }

  std::string file(in.Rest());
  if (flags & fz::kReadEncipher) {
    // Random bytes rarely decipher to many fields; plain text reaches the
    // parser's limits (a 514th record, numbers beyond 32 bits).
    if (password.empty() || time.year < 0 || time.year >= 2148) return 0;
    file.resize(std::min(file.size(), quil::kMaxSignatureTextLength));
    file = quil::DatabaseFileBytes(
        quil::DecryptText(file, password, quil::HourStamp(time)));
  }
  if (flags & fz::kReadPadFile) {
    // Around the largest length the reader takes, without inputs that big.
    const size_t padded =
        static_cast<size_t>(quil::kMaxDatabaseFileLength) - 7 + (flags >> 4);
    if (file.size() < padded) file.resize(padded, '\0');
  }
  env.PutFile(kDatabasePath, file, time);

  quil::SignatureDatabase db;
  try {
    quil::ReadCrypted(env, kDatabasePath, password, db);
  } catch (const quil::RunTimeError& e) {
    QUIL_FUZZ_CHECK(
        IsReaderError(e.number()),
        "unexpected error " + std::to_string(e.number()) + ": " + e.what());
    return 0;
  }

  // What the reader accepted passed its own checks.
  QUIL_FUZZ_CHECK(!password.empty(), "read with an empty password");
  QUIL_FUZZ_CHECK(
      file.size() >= 2 &&
          file.size() <= static_cast<size_t>(quil::kMaxDatabaseFileLength),
      "accepted a file of " + std::to_string(file.size()) + " bytes");
  const size_t stored = static_cast<uint8_t>(file[0]) |
                        static_cast<size_t>(static_cast<uint8_t>(file[1])) << 8;
  QUIL_FUZZ_CHECK(stored + 2 <= file.size(),
                  "accepted a stored length of " + std::to_string(stored) +
                      " in a file of " + std::to_string(file.size()));
  QUIL_FUZZ_CHECK(
      db.LastSignatureIndex >= -1 &&
          db.LastSignatureIndex < quil::kSignatureSlots,
      "last signature index " + std::to_string(db.LastSignatureIndex));
  for (int32_t i = 0; i <= db.LastSignatureIndex; ++i) {
    const quil::SignatureRecord& r = quil::SignatureAt(db.Signatures, i);
    QUIL_FUZZ_CHECK(
        r.MalwareName.size() == static_cast<size_t>(quil::kMalwareNameLength),
        "record " + std::to_string(i) + " has a name of " +
            std::to_string(r.MalwareName.size()) + " characters");
    // Only records that a list makes: a list line of the fields read back
    // passes make's rule.
    const std::string name = quil::TrimTrailingBlanks(r.MalwareName);
    const std::string numbers[] = {
        quil::PlainText(r.MinSize), quil::PlainText(r.MaxSize),
        quil::PlainText(r.StartPos), quil::PlainText(r.EndPos)};
    const std::string problem = quil::SignatureFieldsProblem(
        {name, numbers[0], numbers[1], numbers[2], numbers[3], r.Checksum},
        nullptr);
    QUIL_FUZZ_CHECK(problem.empty(), "record " + std::to_string(i) +
                                         " no list makes was read: " + problem);
  }
  return 0;
}
