#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <optional>

#include "app/console.h"
#include "base/wide_path_win32.h"

namespace quil {

namespace {

std::atomic<int>* interrupts = nullptr;

// Runs on a thread of its own, which the system starts for the event.
BOOL WINAPI OnControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  if (interrupts->fetch_add(1) + 1 >= 2) ::ExitProcess(130);
  return TRUE;
}

// _isatty also says yes for NUL and other character devices; only a real
// console has a console mode.
bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

// Files are opened as handles of their own, never as C run-time
// descriptors, so none can take a standard stream's place. A closed
// standard output or error is null here; the null device takes its place,
// so that writes to it are lost as the user asked, not failures that end
// the program with an error.
bool FillClosedStandardStreams() {
  const struct {
    DWORD which;
    FILE* stream;
  } kStreams[] = {{STD_OUTPUT_HANDLE, stdout}, {STD_ERROR_HANDLE, stderr}};
  for (const auto& s : kStreams) {
    const HANDLE h = ::GetStdHandle(s.which);
    // Wine hands a closed descriptor on as a handle that only a write
    // shows to be none; a write of nothing changes nothing on a real one.
    DWORD written = 0;
    if (h != nullptr && h != INVALID_HANDLE_VALUE &&
        (::WriteFile(h, "", 0, &written, nullptr) ||
         ::GetLastError() != ERROR_INVALID_HANDLE)) {
      continue;
    }
    if (std::freopen("NUL", "w", s.stream) == nullptr) return false;
  }
  return true;
}

std::unique_ptr<WritableFile> OpenLogDevice(const std::string&) {
  return nullptr;
}

bool StdinIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StderrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

// Windows has no signal for a file size limit.
void IgnoreFileSizeLimit() {}

void CountInterrupts(std::atomic<int>* count) {
  interrupts = count;
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

// The C run-time's arguments are the command line in the code page, with
// look-alikes for letters it lacks: "Łódź" arrives as "Lodz", a folder that
// does not exist or, worse, another one. An argument is taken from the
// wide command line when the code page cannot write it exactly.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  // Both split the same line by the same rules; should they ever differ,
  // the run-time's stand.
  if (count == argc) {
    for (int i = 1; i < argc; ++i) {
      if (!ExactNarrow(wide[i])) args[i - 1] = ReachableNarrowPath(wide[i]);
    }
  }
  ::LocalFree(wide);
  return args;
}

// Console writes are not cut short by Ctrl+C, which runs on a thread of
// its own.
std::ostream& StandardOutput() { return std::cout; }

}  // namespace quil
