/*
 * Builds a database file and its matching check file for tests. WriteDatabase turns a readable
 * list into signature text and hands it to WriteRawDatabase, which enciphers, writes and dates the
 * file.
 */
#include "testing/test_database.h"

#include "gtest/gtest.h"
#include "sigdb/cipher.h"
#include "sigdb/integrity.h"
#include "sigdb/signature_list.h"
#include "testing/test_files.h"

namespace quil::testing {

void WriteRawDatabase(Env& env, const std::string& database,
                      const std::string& check_file, const std::string& text,
                      const LocalTime& time) {
  // The hour stamp comes from the same `time` that the file is dated with below; keep the two in
  // step.
  const std::string enciphered =
      DecryptText(text, BuiltInPassword(), HourStamp(time));
  ASSERT_TRUE(
      WriteWholeFile(env, database, DatabaseFileBytes(enciphered)).ok());
  ASSERT_TRUE(env.SetModifiedTime(database, time).ok());
  // This must come last, because the check is computed from the database as it stands in `env`.
  ASSERT_TRUE(WriteWholeFile(env, check_file,
                             MakeCheckFile(SignatureFileIntact(env, database)))
                  .ok());
}

void WriteDatabase(Env& env, const std::string& database,
                   const std::string& check_file, const std::string& list,
                   const LocalTime& time) {
  SignatureList parsed;
  std::string error;
  // A malformed list stops here, before either file is touched.
  ASSERT_TRUE(ParseSignatureList(list, &parsed, &error)) << error;
  WriteRawDatabase(env, database, check_file, BuildSignatureText(parsed), time);
}

}  // namespace quil::testing
