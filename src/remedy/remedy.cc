#include "remedy/remedy.h"

#include "base/text.h"
#include "engine/error_text.h"

namespace quil {

namespace {

bool IsSeparator(char c, char separator) { return c == separator || c == '/'; }

}  // namespace

std::string StripExtension(std::string_view path, char separator) {
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '.') return std::string(path.substr(0, i - 1));
    if (IsSeparator(c, separator)) break;
  }
  return std::string(path);
}

std::string VirName(std::string_view path, char separator) {
  return StripExtension(path, separator) + ".VIR";
}

bool KillProcess(System& sys, uint32_t pid) {
  // Terminating ourselves would end the scan with the log file open.
  if (pid == sys.GetCurrentProcessId()) return false;
  std::unique_ptr<ProcessHandle> process =
      sys.OpenProcess(kProcessSynchronizeAndTerminate, /*inherit=*/false, pid);
  if (!process) return false;
  process->TerminateProcess(0);
  return process->WaitForSingleObject(1000) == kWaitObject0;
}

uint32_t HandOverProcessId(const std::string& tag) {
  return static_cast<uint32_t>(ReadNumericField(TrimBlanks(tag)));
}

Status RemedyIdentifiedFile(System& sys, const std::string& xfil, bool rename,
                            const std::optional<FileIdentity>& identified) {
  if (!identified) {
    // Never known, so never the same; a file that is gone says so first.
    FileIdentity now;
    const Status s = sys.IdentityOf(xfil, &now);
    return s.ok() ? Status::Error(err::kFileChanged) : s;
  }
  if (!rename) return sys.RemedyFile(xfil, nullptr, *identified);
  const std::string vir = VirName(xfil, sys.PathSeparator());
  return sys.RemedyFile(xfil, &vir, *identified);
}

bool ApplyAction(System& sys, ScanWindow& window, int16_t ActionIndex,
                 const std::string& xfil, std::string& WorkText,
                 const std::optional<FileIdentity>& identified,
                 bool file_deleted) {
  switch (ActionIndex) {
    case kReportOnly:
      return false;
    case kPromptUser: {
      const std::string outcome = window.PromptUser(xfil, WorkText);
      if (outcome.size() > 1) {
        window.AddLog(outcome);
        return true;
      }
      return false;
    }
    case kAutoDisable:
    case kAutoRemove: {
      WorkText.clear();
      if (window.TerminateVirEnabled()) {
        WorkText = KillProcess(sys, HandOverProcessId(window.TerminateVirTag()))
                       ? "process terminated, "
                       : "unable to terminate process, ";
      }
      // Whatever the name leads to now is not the program that ran.
      if (file_deleted) {
        window.AddLog(WorkText + "file already deleted");
        return true;
      }
      const bool rename = ActionIndex == kAutoDisable;
      const Status s = RemedyIdentifiedFile(sys, xfil, rename, identified);
      if (s.ok()) {
        window.AddLog(WorkText + (rename ? "file renamed" : "file deleted"));
      } else {
        window.AddLog(
            WorkText +
            (rename ? "unable to rename file (" : "unable to delete file (") +
            ErrorText(s.number()) + ")");
      }
      return true;
    }
    default:
      return true;
  }
}

}  // namespace quil
