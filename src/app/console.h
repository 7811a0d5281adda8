// What the command-line scanner needs of the terminal it runs in.

#ifndef QUIL_APP_CONSOLE_H_
#define QUIL_APP_CONSOLE_H_

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace quil {

// Opens the null device onto each standard stream that is closed, so that
// no file opened later takes its place: a log file that became standard
// output would receive every line twice. To be called first in main; false
// when a closed stream cannot be filled.
bool FillClosedStandardStreams();

bool StdinIsTerminal();
bool StderrIsTerminal();

// Counts interrupts (Ctrl+C) in `*count`, which must live as long as the
// program. From the second one on the program ends at once with status
// 130; the log file needs no flushing, since every line goes straight to
// the system.
void CountInterrupts(std::atomic<int>* count);

// A write past the file size limit (ulimit -f) fails with an error the
// scan reports, instead of ending the program half way through a write
// (SIGXFSZ). Nothing to do on Windows.
void IgnoreFileSizeLimit();

// Standard output for the scan's lines. A write that a first Ctrl+C
// interrupts is carried on, so that "User abort" and the summary after it
// still reach a pipe that was full at that moment.
std::ostream& StandardOutput();

// The program's arguments after its name, as paths and texts the rest of
// the program can use: on Windows a path whose letters the code page lacks
// comes by a form that reaches it (short names), not by look-alikes.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace quil

#endif  // QUIL_APP_CONSOLE_H_
