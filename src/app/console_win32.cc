#include <windows.h>

#include "app/console.h"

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

// A closed standard handle is null here and writing to it fails quietly;
// files are opened as handles of their own, never as C run-time
// descriptors, so none can take a standard stream's place.
bool FillClosedStandardStreams() { return true; }

bool StdinIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StderrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

void CountInterrupts(std::atomic<int>* count) {
  interrupts = count;
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

}  // namespace quil
