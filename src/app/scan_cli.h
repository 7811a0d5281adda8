// quil-scan: the scanner window's scan, driven from the command line.

#ifndef QUIL_APP_SCAN_CLI_H_
#define QUIL_APP_SCAN_CLI_H_

#include <atomic>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "targets/offline_windows.h"
#include "targets/system.h"
#include "toolkit/toolkit.h"

namespace quil {

// What the program knows of its terminal.
struct ConsoleState {
  bool stdin_is_terminal = false;
  bool stderr_is_terminal = false;
  // Interrupts (Ctrl+C) so far; the first cancels the scan. May be null.
  const std::atomic<int>* interrupts = nullptr;
  // Standard input, which "-f -" reads; null: there is none to read.
  std::istream* input = nullptr;
  // Opens a log named on the command line that is a device files are
  // never written through (see OpenLogDevice); may be empty.
  std::function<std::unique_ptr<WritableFile>(const std::string&)>
      open_log_device;
};

// Runs quil-scan with `args` (the words after the program name). Log
// lines go to `out`, messages and progress to `err`; `toolkit` asks its
// questions. Returns the exit status: 0 clean, 1 at least one file
// identified, 2 an error. `finder` (may be null: no rescue scans on this
// platform) finds and opens the Windows installations of a default-areas
// scan.
int RunQuilScan(const std::vector<std::string>& args, const System& sys,
                ui::Toolkit& toolkit, std::ostream& out, std::ostream& err,
                const ConsoleState& console,
                InstallationFinder* finder = nullptr);

}  // namespace quil

#endif  // QUIL_APP_SCAN_CLI_H_
