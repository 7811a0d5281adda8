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
// program file. Each process is held from the moment it is listed; the
// hand-over holds its id and that handle while its file is examined, so
// that a terminate reaches that process alone. Where the system reads a
// program through the process (Linux: /proc/PID/exe) it is read so, under
// its full path; where a listed path was cut by the record's buffer, the
// full path comes from the held process. Only existing files are offered
// by path, and programs whose file was deleted while they run are read
// through the process. A process that runs a program we may not read, or
// that ended before its program could be read and left no file under the
// name listed, is one not-examined line. The hand-over is withdrawn before
// the module pass: our own modules belong to no process that may be
// terminated.
void ScanProcesses(const System& sys, ScanWindow& window);

}  // namespace quil

#endif  // QUIL_TARGETS_PROCESS_SCANNER_H_
