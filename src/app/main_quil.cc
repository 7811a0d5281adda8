// quil: the scanner window.

#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/read_ahead.h"
#include "quil/build_config.h"
#include "targets/offline_windows.h"
#include "targets/system.h"
#include "toolkit/toolkit.h"
#include "ui/scanner.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace {

constexpr char kUsage[] =
    "Usage: quil [--help | --version]\n"
    "\n"
    "Opens the Quil Scanner window, which scans the running processes'\n"
    "program files and the start-up places, or a folder tree of your\n"
    "choice, for the files of the signature database.\n"
    "\n"
    "The database is the program's own name with .sig (quil.sig) beside the\n"
    "program, with its check file quil.chk; a database that fails its check\n"
    "is refused with a warning. Other arguments are ignored.\n"
    "\n"
    "Options:\n"
    "  --help       show this help\n"
    "  --version    show the version\n";

// A GUI program started from a console has no standard output of its own:
// write to the console it was started from, unless output is redirected.
void ReachConsole() {
#ifdef _WIN32
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) &&
      AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (std::freopen("CONOUT$", "w", stdout) == nullptr) return;
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 ||
                   std::strcmp(argv[1], "--version") == 0)) {
    ReachConsole();
    if (std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kUsage, stdout);
    } else {
      std::fputs("quil " QUIL_VERSION "\n", stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
#ifndef _WIN32
  // A write past the file size limit (ulimit -f) is an error the scan
  // reports, not the end of the program half way through a write.
  ::signal(SIGXFSZ, SIG_IGN);
#endif
  const quil::NativeSystem native;
  const quil::System sys = native.get();
  std::unique_ptr<quil::InstallationFinder> finder =
      quil::NewNativeInstallationFinder(sys);
  std::unique_ptr<quil::ui::Toolkit> toolkit = quil::ui::NewNativeToolkit();
  quil::ui::Scanner scanner(
      *toolkit, sys,
      quil::ui::DefaultStartupPaths(sys.files.ProgramFile(),
                                    sys.files.PathSeparator()));
  scanner.SetInstallations(finder.get(), {});
  // Read ahead as quil-scan does by default.
  scanner.SetJobs(quil::kDefaultJobs);
  if (!scanner.Load()) return 1;
  scanner.window().Show();
  toolkit->Run();
  return 0;
}
