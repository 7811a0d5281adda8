#include "targets/process_scanner.h"

#include <memory>
#include <optional>

#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/error_text.h"
#include "targets/path_helpers.h"

namespace quil {

namespace {

constexpr char kKernelPrefix[] = "\\??\\";

// The program file of the process `id` by its first module; empty when the
// process or its modules cannot be read.
std::string FirstModulePath(System& sys, uint32_t id) {
  std::unique_ptr<ProcessHandle> process =
      sys.OpenProcess(kProcessQueryAndRead, /*inherit=*/false, id);
  if (!process) return {};
  uintptr_t module = 0;
  if (!process->EnumProcessModules(&module)) return {};
  std::string buffer;
  process->GetModuleFileNameExA(module, &buffer);
  std::string path = TrimNull(buffer);
  if (path.rfind(kKernelPrefix, 0) == 0) path.erase(0, 4);
  return path;
}

}  // namespace

bool OfferFile(ScanWindow& window, const std::string& xfil) {
  try {
    return window.Identify(xfil);
  } catch (const RunTimeError& e) {
    window.AddLog(xfil + "\terror: " + ErrorText(e.number()));
    window.NotExamined();
    return false;
  }
}

void ScanProcesses(System& sys, ScanWindow& window) {
  const std::optional<std::string> os = sys.EnvironmentVariable("OS");
  const bool is_nt = os.has_value() && !os->empty();

  std::unique_ptr<Snapshot> snapshot =
      sys.CreateToolhelp32Snapshot(kSnapshotAll, 0);
  if (!snapshot) return;

  ProcessEntry process;
  for (bool more = snapshot->Process32First(&process); more;
       more = snapshot->Process32Next(&process)) {
    window.SetTerminateVirTag(
        SignedText(static_cast<int32_t>(process.th32ProcessID)));
    window.SetTerminateVirEnabled(true);
    const std::string path = is_nt ? FirstModulePath(sys, process.th32ProcessID)
                                   : TrimNull(process.szExeFile);
    if (FileExists(sys, path)) OfferFile(window, path);
  }

  // The modules are our own: a hit there must not terminate the process
  // listed last.
  window.SetTerminateVirEnabled(false);
  ModuleEntry module;
  for (bool more = snapshot->Module32First(&module); more;
       more = snapshot->Module32Next(&module)) {
    OfferFile(window, TrimNull(module.szExePath));
  }
}

}  // namespace quil
