// Offers the program file of every running process to identification,
// each while its process id is handed over to the remedies, then the
// modules of the scanner's own process.

#ifndef QUIL_TARGETS_PROCESS_SCANNER_H_
#define QUIL_TARGETS_PROCESS_SCANNER_H_

#include <string>

#include "engine/scan_window.h"
#include "targets/system.h"

namespace quil {

// Offers `xfil` to window.Identify(); an error that escapes identification
// (a file that vanished) is logged as the path, a TAB, "error: " and the
// error's text instead of ending the scan. Returns Identify's answer, false
// after an error.
bool OfferFile(ScanWindow& window, const std::string& xfil);

// The same for a deleted program file, shown as `xfil` and read through
// `source` (window.IdentifyDeleted()).
bool OfferDeletedFile(ScanWindow& window, const std::string& xfil,
                      const std::string& source);

// The process pass and the module pass. With the environment variable "OS"
// set (the NT family) a process's program file is the path of its first
// module, with a leading "\??\" dropped; otherwise the process list's own
// program file. Only existing files are offered, and programs whose file
// was deleted while they run: those under the name the process list shows,
// read through the entry's `deleted_source`. The hand-over holds each
// process's id while its file is examined and is withdrawn before the
// module pass: our own modules belong to no process that may be
// terminated.
void ScanProcesses(System& sys, ScanWindow& window);

}  // namespace quil

#endif  // QUIL_TARGETS_PROCESS_SCANNER_H_
