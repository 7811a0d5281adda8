// The signature list parser of quil-sigtool make, and the way from a list
// to a database and back: a list that parses and fits a database must read
// back through ReadCrypted as the same last-update text and records (what
// make accepts, the reader accepts: one rule).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/local_time.h"
#include "base/run_time_error.h"
#include "fuzz/fuzz_check.h"
#include "sigdb/cipher.h"
#include "sigdb/database_password.h"
#include "sigdb/signature.h"
#include "sigdb/signature_list.h"
#include "testing/memory_env.h"

namespace {

constexpr char kDatabasePath[] = "/quil/quil.sig";

// FNV-1a: spreads the databases over many cipher keys without giving the
// list text a binary header.
uint64_t Hash(std::string_view text) {
  uint64_t h = 14695981039346656037u;
  for (const char c : text) {
    h = (h ^ static_cast<uint8_t>(c)) * 1099511628211u;
  }
  return h;
}

// A time whose hour stamp fits 32 bits, as quil-sigtool make requires.
quil::LocalTime TimeFrom(uint64_t h) {
  quil::LocalTime t;
  t.year = static_cast<int32_t>(h % 2148);
  t.month = static_cast<int32_t>((h >> 12) % 12) + 1;
  t.day = static_cast<int32_t>((h >> 16) % 28) + 1;
  t.hour = static_cast<int32_t>((h >> 24) % 24);
  t.minute = static_cast<int32_t>((h >> 32) % 60);
  t.second = static_cast<int32_t>((h >> 40) % 60);
  return t;
}

std::string Describe(const quil::SignatureRecord& r) {
  return "'" + r.MalwareName + "' " + std::to_string(r.MinSize) + " " +
         std::to_string(r.MaxSize) + " " + std::to_string(r.StartPos) + " " +
         std::to_string(r.EndPos) + " '" + r.Checksum + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  quil::SignatureList list;
  std::string error;
  if (!quil::ParseSignatureList(contents, &list, &error)) {
    QUIL_FUZZ_CHECK(!error.empty(), "refused without a message");
    return 0;
  }
  QUIL_FUZZ_CHECK(
      list.records.size() <= static_cast<size_t>(quil::kSignatureSlots),
      std::to_string(list.records.size()) + " records");
  // A record the scanner could never match must not get through, nor a
  // name that is no printable text.
  for (const quil::SignatureRecord& r : list.records) {
    QUIL_FUZZ_CHECK(r.MinSize >= 0 && r.MinSize <= r.MaxSize &&
                        r.StartPos >= 0 && r.EndPos >= 0 &&
                        quil::FingerprintTextProblem(r.Checksum).empty() &&
                        quil::MalwareNameProblem(r.MalwareName).empty(),
                    "a record no file can match: " + Describe(r));
  }

  const std::string text = quil::BuildSignatureText(list);
  // quil-sigtool make refuses such a list.
  if (text.size() > quil::kMaxSignatureTextLength) return 0;

  const uint64_t h = Hash(contents);
  quil::testing::MemoryEnv env;
  // Some databases get a password of their own: the last-update text.
  if (h & 1) {
    env.SetVariable(quil::kDatabasePasswordVariable, list.last_update);
  }
  const std::string password = quil::DatabasePassword(env);
  const quil::LocalTime time = TimeFrom(h >> 1);
  const int32_t stamp = quil::HourStamp(time);

  const std::string enciphered = quil::DecryptText(text, password, stamp);
  QUIL_FUZZ_CHECK(quil::DecryptText(enciphered, password, stamp) == text,
                  "deciphering the enciphered text does not give it back");
  env.PutFile(kDatabasePath, quil::DatabaseFileBytes(enciphered), time);

  quil::SignatureDatabase db;
  try {
    quil::ReadCrypted(env, kDatabasePath, quil::DatabasePassword(env), db);
  } catch (const quil::RunTimeError& e) {
    quil::fuzz::CheckFailed(__FILE__, __LINE__, "ReadCrypted",
                            "a database made from a valid list is refused: " +
                                std::to_string(e.number()) + " " + e.what());
  }

  QUIL_FUZZ_CHECK(db.LastUpdate == list.last_update,
                  "last update '" + list.last_update + "' reads back as '" +
                      db.LastUpdate + "'");
  QUIL_FUZZ_CHECK(
      static_cast<size_t>(db.LastSignatureIndex + 1) == list.records.size(),
      std::to_string(list.records.size()) + " records read back as " +
          std::to_string(db.LastSignatureIndex + 1));
  for (size_t i = 0; i < list.records.size(); ++i) {
    quil::SignatureRecord written = list.records[i];
    written.MalwareName = quil::FitMalwareName(written.MalwareName);
    const quil::SignatureRecord& read =
        quil::SignatureAt(db.Signatures, static_cast<int32_t>(i));
    QUIL_FUZZ_CHECK(read == written, "record " + std::to_string(i) + " " +
                                         Describe(written) + " reads back as " +
                                         Describe(read));
  }
  return 0;
}
