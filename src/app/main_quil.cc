// quil: the scanner window.

#include <memory>

#include "targets/offline_windows.h"
#include "targets/system.h"
#include "ui/scanner.h"
#include "ui/toolkit.h"

int main() {
  std::unique_ptr<quil::System> sys = quil::NewNativeSystem();
  std::unique_ptr<quil::InstallationFinder> finder =
      quil::NewNativeInstallationFinder(*sys);
  std::unique_ptr<quil::ui::Toolkit> toolkit = quil::ui::NewNativeToolkit();
  quil::ui::Scanner scanner(
      *toolkit, *sys,
      quil::ui::DefaultStartupPaths(sys->ProgramFile(), sys->PathSeparator()));
  scanner.SetInstallations(finder.get(), {});
  if (!scanner.Load()) return 1;
  scanner.window().Show();
  toolkit->Run();
  return 0;
}
