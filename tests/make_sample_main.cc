// Writes the 68-byte standard antivirus test file to the path given, for
// the tests that run the built programs.

#include <fstream>
#include <iostream>
#include <string>

#include "testing/test_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quil-test-make-sample PATH\n";
    return 2;
  }
  const std::string contents = quil::testing::AntivirusTestFile();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.close();
  return out ? 0 : 1;
}
