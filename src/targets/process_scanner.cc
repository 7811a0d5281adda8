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

// Runs `identify` for the file shown as `xfil`; an error that escapes it
// is logged under that name and the file counted as not examined.
template <typename IdentifyFn>
bool Offer(ScanWindow& window, const std::string& xfil, IdentifyFn identify) {
  try {
    return identify();
  } catch (const RunTimeError& e) {
    window.AddLog(xfil + "\terror: " + ErrorText(e.number()));
    window.NotExamined();
    return false;
  }
}

}  // namespace

bool OfferFile(ScanWindow& window, const std::string& xfil) {
  return Offer(window, xfil, [&] { return window.Identify(xfil); });
}

bool OfferDeletedFile(ScanWindow& window, const std::string& xfil,
                      const std::string& source) {
  return Offer(window, xfil,
               [&] { return window.IdentifyDeleted(xfil, source); });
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
    const std::string shown = TrimNull(process.szExeFile);
    const std::string path =
        is_nt ? FirstModulePath(sys, process.th32ProcessID) : shown;
    // A deleted program is examined too, lest the scan call it clean
    // unread; the name must still be the listed one, or the process has
    // started another program since.
    if (!process.deleted_source.empty() && !path.empty() && path == shown) {
      OfferDeletedFile(window, path, process.deleted_source);
    } else if (FileExists(sys, path)) {
      OfferFile(window, path);
    }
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
