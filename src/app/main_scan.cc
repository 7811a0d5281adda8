// quil-scan: the command-line scanner.

#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/scan_cli.h"
#include "targets/offline_windows.h"
#include "targets/system.h"
#include "toolkit/toolkit_console.h"

int main(int argc, char** argv) {
  // Done before a file is opened or a byte is written; if a stream cannot be filled, the scan
  // never starts.
  if (!quil::FillClosedStandardStreams()) return 2;
  quil::IgnoreFileSizeLimit();
  // Static because the handler keeps this pointer and may still add to it while main's locals are
  // being destroyed.
  static std::atomic<int> interrupts{0};
  quil::CountInterrupts(&interrupts);
  quil::ConsoleState console;
  console.stdin_is_terminal = quil::StdinIsTerminal();
  console.stderr_is_terminal = quil::StderrIsTerminal();
  console.interrupts = &interrupts;
  console.input = &std::cin;
  console.open_log_device = quil::OpenLogDevice;

  const quil::NativeSystem native;
  const quil::System sys = native.get();
  std::unique_ptr<quil::InstallationFinder> finder =
      quil::NewNativeInstallationFinder(sys);
  // Gets standard error, so what the toolkit writes stays out of the log on standard output.
  std::unique_ptr<quil::ui::Toolkit> toolkit =
      quil::ui::NewConsoleToolkit(std::cin, std::cerr, "quil-scan");
  const std::vector<std::string> args = quil::CommandLineArguments(argc, argv);
  const int status =
      quil::RunQuilScan(args, sys, *toolkit, quil::StandardOutput(), std::cerr,
                        console, finder.get());
  // Log lines that never reached their reader (a full disk) are no
  // success.
  if (!quil::StandardOutput().flush()) {
    std::cerr << "quil-scan: standard output cannot be written\n";
    // Takes the place of whatever status the scan itself gave, even 0.
    return 2;
  }
  return status;
}
