// Writes the databases that quil-sigtool refuses to make, for the tests of
// hostile databases. The check text holds no secret, so whoever can write
// the database's folder can also seal any bytes with a matching check file;
// the reader must then survive what it deciphers.
//
//   quil-test-forge-database encipher PLAIN OUT.sig
//     enciphers the bytes of PLAIN as they are (no record limit, no length
//     limit) with the database password, gives OUT.sig its time and stores
//     the length field (cut to 16 bits, as the format holds no more).
//   quil-test-forge-database seal DB.sig CHECKFILE
//     writes the check file of DB.sig as it is now, whatever it holds.

#include <iostream>
#include <memory>
#include <string>

#include "base/env.h"
#include "base/local_time.h"
#include "base/run_time_error.h"
#include "sigdb/cipher.h"
#include "sigdb/database_password.h"
#include "sigdb/integrity.h"

namespace {

int Fail(const std::string& what) {
  std::cerr << "quil-test-forge-database: " << what << "\n";
  return 1;
}

int Encipher(quil::Env& env, const std::string& plain_path,
             const std::string& out_path) {
  std::string plain;
  if (!quil::ReadWholeFile(env, plain_path, &plain).ok()) {
    return Fail("cannot read " + plain_path);
  }
  // Mid-December: no daylight-saving jump near this hour anywhere.
  quil::LocalTime time;
  time.year = 2026;
  time.month = 12;
  time.day = 16;
  time.hour = 10;
  const int32_t stamp = quil::HourStamp(time);
  const std::string enciphered =
      quil::DecryptText(plain, quil::DatabasePassword(env), stamp);
  const size_t stored = enciphered.size() > 0xFFFF ? 0xFFFF : enciphered.size();
  std::string bytes;
  bytes.push_back(static_cast<char>(stored & 0xFF));
  bytes.push_back(static_cast<char>((stored >> 8) & 0xFF));
  bytes += enciphered;
  if (!quil::WriteWholeFile(env, out_path, bytes).ok() ||
      !env.SetModifiedTime(out_path, time).ok()) {
    return Fail("cannot write " + out_path);
  }
  return 0;
}

int Seal(quil::Env& env, const std::string& db_path,
         const std::string& check_path) {
  // Computed here rather than by the reader, which refuses files longer
  // than a database can be.
  quil::LocalTime modified;
  std::string bytes;
  if (!env.ModifiedTime(db_path, &modified).ok() ||
      !quil::ReadWholeFile(env, db_path, &bytes).ok()) {
    return Fail("cannot read " + db_path);
  }
  std::string check_text;
  try {
    check_text = quil::CheckText(quil::FormatDateTime(modified), bytes);
  } catch (const quil::RunTimeError& e) {
    return Fail(db_path + ": " + e.what());
  }
  if (!quil::WriteWholeFile(env, check_path, quil::MakeCheckFile(check_text))
           .ok()) {
    return Fail("cannot write " + check_path);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<quil::Env> env = quil::NewNativeEnv();
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc == 4 && command == "encipher")
    return Encipher(*env, argv[2], argv[3]);
  if (argc == 4 && command == "seal") return Seal(*env, argv[2], argv[3]);
  std::cerr << "usage: quil-test-forge-database encipher PLAIN OUT.sig\n"
               "       quil-test-forge-database seal DB.sig CHECKFILE\n";
  return 2;
}
