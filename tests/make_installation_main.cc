// Writes a Windows installation with its registry hives under the folder
// given, for the tests of rescue scans; with --dirty its SOFTWARE hive is
// left as Windows leaves one with pending logs; with --awkward-run-once its
// RunOnce key ends in values that are awkward to read (testing/
// offline_installation.h). --value HIVE KEY NAME prints what hivex reads
// of a value: its type, a TAB and its text; --set HIVE KEY NAME TEXT gives
// a value that text.

#include <iostream>
#include <string>

#include "testing/offline_installation.h"

int main(int argc, char** argv) {
  const std::string usage =
      "usage: quil-test-make-installation ROOT [--dirty | "
      "--awkward-run-once]\n"
      "       quil-test-make-installation --value HIVE KEY NAME\n"
      "       quil-test-make-installation --set HIVE KEY NAME TEXT\n";
  try {
    if (argc == 5 && std::string(argv[1]) == "--value") {
      const quil::testing::HiveValue v =
          quil::testing::ReadHiveValue(argv[2], argv[3], argv[4]);
      if (!v.found) return 1;
      std::cout << v.type << "\t" << v.text << "\n";
      return 0;
    }
    if (argc == 6 && std::string(argv[1]) == "--set") {
      quil::testing::TestHive hive(argv[2]);
      hive.SetText(argv[3], argv[4], argv[5]);
      hive.Commit();
      return 0;
    }
    const std::string option = argc == 3 ? argv[2] : "";
    if (argc < 2 || argc > 3 ||
        (argc == 3 && option != "--dirty" && option != "--awkward-run-once")) {
      std::cerr << usage;
      return 2;
    }
    const quil::testing::FakeInstallation f =
        quil::testing::MakeFakeInstallation(argv[1]);
    if (option == "--awkward-run-once") quil::testing::AddAwkwardRunOnce(f);
    if (option == "--dirty") quil::testing::MakeHiveDirty(f.software);
    std::cout << f.software << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "quil-test-make-installation: " << e.what() << "\n";
    return 1;
  }
}
