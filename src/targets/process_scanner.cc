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
std::string FirstModulePath(ProcessTable& processes, uint32_t id) {
  std::unique_ptr<ProcessHandle> process =
      processes.OpenProcess(kProcessQueryAndRead, /*inherit=*/false, id);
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
// is logged under that name and the file counted as not examined. With
// `through` (the process a program is read through), a failure once that
// process has ended is told as that.
template <typename IdentifyFn>
bool Offer(ScanWindow& window, const std::string& xfil, IdentifyFn identify,
           ProcessHandle* through = nullptr) {
  try {
    return identify();
  } catch (const RunTimeError& e) {
    int16_t number = e.number();
    if (through != nullptr && through->WaitForSingleObject(0) == kWaitObject0) {
      number = err::kProcessEnded;
    }
    window.AddLog(xfil + "\terror: " + ErrorText(number));
    window.NotExamined();
    return false;
  }
}

// Whether `text` filled a 260-character record buffer, which cuts what
// does not fit.
bool Cut(const std::string& text) { return text.size() >= kMaxPath - 1; }

// The process `id`, held from now on: with the rights to end it where we
// have them, else to look at it only. Null, with `*failure`, when it can
// be neither; the idle process (id 0) is never held.
std::shared_ptr<ProcessHandle> Hold(ProcessTable& processes, uint32_t id,
                                    Status* failure) {
  *failure = Status::Ok();
  if (id == 0) return nullptr;
  std::shared_ptr<ProcessHandle> held = processes.OpenProcess(
      kProcessQueryAndTerminate, /*inherit=*/false, id, failure);
  if (held == nullptr && failure->number() != err::kProcessEnded) {
    held = processes.OpenProcess(kProcessQueryLimited, /*inherit=*/false, id,
                                 failure);
  }
  return held;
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

void ScanProcesses(const System& sys, ScanWindow& window) {
  const std::optional<std::string> os = sys.files.EnvironmentVariable("OS");
  const bool is_nt = os.has_value() && !os->empty();

  std::unique_ptr<Snapshot> snapshot =
      sys.processes.CreateToolhelp32Snapshot(kSnapshotAll, 0);
  if (!snapshot) return;

  ProcessEntry process;
  for (bool more = snapshot->Process32First(&process); more;
       more = snapshot->Process32Next(&process)) {
    const uint32_t id = process.th32ProcessID;
    window.SetTerminateVirTag(SignedText(static_cast<int32_t>(id)));
    window.SetTerminateVirEnabled(true);
    Status failure;
    std::shared_ptr<ProcessHandle> held = Hold(sys.processes, id, &failure);
    window.SetTerminateVirProcess(held);
    const std::string listed = is_nt ? FirstModulePath(sys.processes, id)
                                     : TrimNull(process.szExeFile);

    std::string path, source;
    bool deleted = false;
    if (held != nullptr) failure = held->ProgramFile(&path, &source, &deleted);
    if (failure.ok()) {
      // The record's buffer cuts long paths to a name that leads nowhere.
      if (source.empty() && !listed.empty() && !Cut(listed)) path = listed;
      if (deleted) {
        Offer(
            window, path, [&] { return window.IdentifyDeleted(path, source); },
            held.get());
      } else if (!source.empty()) {
        Offer(
            window, path, [&] { return window.IdentifyRunning(path, source); },
            held.get());
      } else if (FileExists(sys.files, path)) {
        OfferFile(window, path);
      }
      continue;
    }
    // Without the held process's word (where the rights to hold it are
    // unknown, or it has ended) the file the list names is examined.
    if (!listed.empty() && !Cut(listed) && FileExists(sys.files, listed)) {
      OfferFile(window, listed);
      continue;
    }
    // A kernel thread or System runs no file.
    if (failure.number() == err::kFileNotFound || id == 0) continue;
    // It runs a program we could not read: the scan must not call the
    // computer clean for it.
    const std::string name = TrimNull(process.szExeFile);
    window.AddLog((name.empty()
                       ? "process " + PlainText(static_cast<int32_t>(id))
                       : name) +
                  "\terror: " + ErrorText(failure.number()));
    window.NotExamined();
  }

  // The modules are our own: a hit there must not terminate the process
  // listed last.
  window.SetTerminateVirEnabled(false);
  window.SetTerminateVirProcess(nullptr);
  ModuleEntry module;
  for (bool more = snapshot->Module32First(&module); more;
       more = snapshot->Module32Next(&module)) {
    OfferFile(window, TrimNull(module.szExePath));
  }
}

}  // namespace quil
