// Signature databases made by tests, with their check files.

#ifndef QUIL_TESTING_TEST_DATABASE_H_
#define QUIL_TESTING_TEST_DATABASE_H_

#include <string>

#include "base/env.h"
#include "base/local_time.h"

namespace quil::testing {

inline constexpr LocalTime kDatabaseTime{2026, 12, 16, 12, 0, 0};

// Enciphers the plain text `text` with the built-in password into the
// database `database`, dates it `time` and writes the check file
// `check_file` for it. Fails the test when a file cannot be written.
void WriteRawDatabase(Env& env, const std::string& database,
                      const std::string& check_file, const std::string& text,
                      const LocalTime& time = kDatabaseTime);

// The same from a signature list ("header\nname\tmin\tmax\tstart\tend\t
// checksum\n..."), which must be well formed.
void WriteDatabase(Env& env, const std::string& database,
                   const std::string& check_file, const std::string& list,
                   const LocalTime& time = kDatabaseTime);

// A list line for the antivirus test file, as the shipped database has it.
inline constexpr char kTestFileSignature[] =
    "EICAR-Test-File\t68\t128\t1\t68\t100272FE\n";

}  // namespace quil::testing

#endif  // QUIL_TESTING_TEST_DATABASE_H_
