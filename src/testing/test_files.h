// Test files made at run time.

#ifndef QUIL_TESTING_TEST_FILES_H_
#define QUIL_TESTING_TEST_FILES_H_

#include <string>

namespace quil::testing {

// The 68-byte standard antivirus test file. It is kept masked in the
// source so that no scanner flags this repository.
std::string AntivirusTestFile();

// The built-in database password, as the build configured it.
std::string BuiltInPassword();

}  // namespace quil::testing

#endif  // QUIL_TESTING_TEST_FILES_H_
