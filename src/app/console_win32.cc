#include <windows.h>

#include <io.h>
#include <stdio.h>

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

}  // namespace

bool StdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void CountInterrupts(std::atomic<int>* count) {
  interrupts = count;
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

}  // namespace quil
