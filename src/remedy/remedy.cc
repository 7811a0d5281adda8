#include "remedy/remedy.h"

#include <memory>
#include <utility>

#include "base/lossless_name.h"
#include "base/text.h"
#include "engine/error_text.h"
#include "engine/fingerprint.h"
#include "engine/work_record.h"
#include "remedy/journal.h"

namespace quil {

namespace {

bool IsSeparator(char c, char separator) { return c == separator || c == '/'; }

// The last component of `path`.
std::string_view LeafOf(std::string_view path, char separator) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1], separator)) return path.substr(i);
  }
  return path;
}

// Whether two names of one folder name the same entry: Windows names do
// not differ by case alone.
bool SameName(std::string_view a, std::string_view b, char separator) {
  if (separator != '\\') return a == b;
  return EqualsWithoutCase(a, b);
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}

// Whether `process` runs the file `program`.
bool Runs(ProcessHandle& process, const FileIdentity& program) {
  FileIdentity running;
  return process.ProgramFileIdentity(&running).ok() &&
         SameFile(running, program);
}

// Whether the file `program`, named `xfil`, may be what a process runs, by
// its first bytes. Most hits of a large scan are no program of this system
// (a Windows program found on Linux), and going through the process list
// for each would cost more than the scan. When the bytes cannot be read
// as that file's, it may.
bool MayRun(const System& sys, const std::string& xfil,
            const FileIdentity& program) {
  std::unique_ptr<ReadableFile> file;
  FileIdentity now;
  if (!sys.files.OpenReadable(xfil, &file).ok() || !file->Identity(&now).ok() ||
      !SameFile(now, program)) {
    return true;
  }
  char head[4];
  size_t got = 0;
  if (!file->Read(head, sizeof head, &got).ok()) return true;
  return sys.processes.MayRunAsProgram(std::string_view(head, got));
}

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

Ending KillProcess(ProcessTable& processes, uint32_t pid,
                   ProcessHandle* process,
                   const std::optional<FileIdentity>& identified) {
  // Terminating ourselves would end the scan with the log file open.
  if (process == nullptr || pid == processes.GetCurrentProcessId()) {
    return Ending::kNotEnded;
  }
  if (process->WaitForSingleObject(0) == kWaitObject0) {
    return Ending::kAlreadyEnded;
  }
  if (identified) {
    FileIdentity running;
    const Status s = process->ProgramFileIdentity(&running);
    if (!s.ok()) {
      return process->WaitForSingleObject(0) == kWaitObject0
                 ? Ending::kAlreadyEnded
                 : Ending::kNotEnded;
    }
    // It has started another program since (Linux's exec).
    if (!SameFile(running, *identified)) return Ending::kRunsAnother;
  }
  process->TerminateProcess(0);
  return process->WaitForSingleObject(1000) == kWaitObject0
             ? Ending::kTerminated
             : Ending::kNotEnded;
}

uint32_t HandOverProcessId(const std::string& tag) {
  return static_cast<uint32_t>(ReadNumericField(TrimBlanks(tag)));
}

std::vector<Termination> TerminateProgramProcesses(
    const System& sys, const std::string& xfil, const FileIdentity& program,
    std::optional<uint32_t> spared) {
  std::vector<Termination> found;
  if (!MayRun(sys, xfil, program)) return found;
  std::unique_ptr<Snapshot> snapshot =
      sys.processes.CreateToolhelp32Snapshot(kSnapshotProcesses, 0);
  if (!snapshot) return found;
  const uint32_t self = sys.processes.GetCurrentProcessId();
  // Each process is held from its test on, so that the terminate and the
  // wait reach no other process that took over its id meanwhile.
  std::vector<std::unique_ptr<ProcessHandle>> held;
  ProcessEntry entry;
  for (bool more = snapshot->Process32First(&entry); more;
       more = snapshot->Process32Next(&entry)) {
    const uint32_t id = entry.th32ProcessID;
    if (id == 0 || id == self || id == spared) continue;
    std::unique_ptr<ProcessHandle> process = sys.processes.OpenProcess(
        kProcessQueryAndTerminate, /*inherit=*/false, id);
    if (process == nullptr) {
      // One that runs the file but may not be ended is told all the same.
      process = sys.processes.OpenProcess(kProcessQueryLimited,
                                          /*inherit=*/false, id);
      if (process != nullptr && Runs(*process, program)) {
        found.push_back({id, Ending::kNotEnded});
        held.push_back(nullptr);
      }
      continue;
    }
    if (!Runs(*process, program)) continue;
    process->TerminateProcess(0);
    found.push_back({id, Ending::kNotEnded});
    held.push_back(std::move(process));
  }
  // All were asked to end before the first wait, so they end side by side.
  for (size_t i = 0; i < found.size(); ++i) {
    if (held[i] != nullptr) {
      if (held[i]->WaitForSingleObject(1000) == kWaitObject0) {
        found[i].ending = Ending::kTerminated;
      }
    }
  }
  return found;
}

std::string TerminationText(const Termination& t, bool first) {
  // Written as the hand-over writes ids, without its sign place.
  const std::string process =
      first ? "process" : "process " + PlainText(static_cast<int32_t>(t.id));
  switch (t.ending) {
    case Ending::kTerminated:
      return process + " terminated";
    case Ending::kAlreadyEnded:
      return process + " had already ended";
    case Ending::kRunsAnother:
      return process + " runs another program now";
    case Ending::kNotEnded:
      break;
  }
  return "unable to terminate " + process;
}

void TellTermination(ScanWindow& window, const Termination& t,
                     const std::string& program) {
  if (t.ending != Ending::kTerminated && t.ending != Ending::kNotEnded) return;
  window.ProcessTerminated(t.id, t.ending == Ending::kTerminated);
  ActionJournal* journal = window.Journal();
  if (journal == nullptr || journal->writer == nullptr) return;
  // Written once it happened: nothing of it can be undone.
  JournalEntry e;
  e.act = JournalAct::kTerminate;
  e.pid = t.id;
  e.path = program;
  if (!journal->writer->Begin(&e).ok()) return;
  e.outcome = t.ending == Ending::kTerminated ? JournalOutcome::kDone
                                              : JournalOutcome::kFailed;
  if (e.outcome == JournalOutcome::kFailed) e.reason = TerminationText(t, true);
  journal->writer->End(e);
}

Status RemedyIdentifiedFile(FileSystem& files, const std::string& xfil,
                            bool rename,
                            const std::optional<FileIdentity>& identified,
                            std::string* renamed_to) {
  if (!identified) {
    // Never known, so never the same; a file that is gone says so first.
    FileIdentity now;
    const Status s = files.IdentityOf(xfil, &now);
    return s.ok() ? Status::Error(err::kFileChanged) : s;
  }
  if (!rename) return files.RemedyFile(xfil, nullptr, *identified, nullptr);
  const char separator = files.PathSeparator();
  const std::string vir = VirName(xfil, separator);
  std::string target = vir;
  Status s = files.RemedyFile(xfil, &target, *identified, renamed_to);
  // A taken name must not leave the file active; the rename itself tells
  // whether a name is free, so no other file can slip in between.
  if (s.number() == err::kFileAlreadyExists &&
      !SameName(LeafOf(xfil, separator), LeafOf(vir, separator), separator)) {
    for (int n = 1;
         n <= kMostVirNumbers && s.number() == err::kFileAlreadyExists; ++n) {
      target = vir + "." + std::to_string(n);
      s = files.RemedyFile(xfil, &target, *identified, renamed_to);
    }
  }
  return s;
}

Status RemedyWrittenDown(FileSystem& files, ActionJournal* journal,
                         const std::string& xfil, bool rename,
                         const std::optional<FileIdentity>& identified,
                         std::string* renamed_to) {
  if (journal == nullptr || journal->writer == nullptr || !identified) {
    return RemedyIdentifiedFile(files, xfil, rename, identified, renamed_to);
  }
  JournalEntry e;
  e.act = rename ? JournalAct::kRename : JournalAct::kDelete;
  // The names the file system holds, which the core's may not be: undo
  // must give back the long name, not the short one the scan went by.
  e.path = files.SystemPath(xfil);
  if (rename) e.new_path = VirName(e.path, files.PathSeparator());
  e.identity = *identified;
  const SignatureRecord& sig = journal->signature;
  e.signature = TrimTrailingBlanks(sig.MalwareName);
  e.start = sig.StartPos;
  e.end = sig.EndPos;
  if (journal->exact) {
    e.fingerprint = sig.Checksum;
  } else {
    WorkRecord scratch;
    e.fingerprint =
        Fingerprint(files, xfil, sig, scratch, [](const std::string&) {});
  }
  if (const Status s = journal->writer->Begin(&e); !s.ok()) return s;
  std::string taken;
  const Status s =
      RemedyIdentifiedFile(files, xfil, rename, identified, &taken);
  if (s.ok()) {
    e.outcome = JournalOutcome::kDone;
    if (rename) e.new_path = taken;
  } else {
    e.outcome = JournalOutcome::kFailed;
    e.reason = ErrorText(s.number());
  }
  // The act is done either way; a journal that fails now has its intent.
  journal->writer->End(e);
  if (renamed_to != nullptr) *renamed_to = taken;
  return s;
}

std::string RenamedText(const std::string& renamed_to, char separator) {
  const std::string_view taken = LeafOf(renamed_to, separator);
  // The first name tried, NAME.VIR; a numbered one ends in its number.
  if (taken.ends_with(".VIR")) return "file renamed";
  return "file renamed as " + CoreNameOf(taken);
}

bool ApplyAction(const System& sys, ScanWindow& window, int16_t ActionIndex,
                 const std::string& xfil, std::string& WorkText,
                 const std::optional<FileIdentity>& identified,
                 bool file_deleted, bool* file_remedied) {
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
      std::optional<uint32_t> handed_over;
      if (window.TerminateVirEnabled()) {
        const uint32_t id = HandOverProcessId(window.TerminateVirTag());
        const Ending ending = KillProcess(
            sys.processes, id, window.TerminateVirProcess().get(), identified);
        TellTermination(window, {id, ending}, xfil);
        WorkText = TerminationText({id, ending}, /*first=*/true) + ", ";
        // An id whose process has gone may be another's now, which the
        // search below then judges by the file it runs.
        if (ending == Ending::kTerminated || ending == Ending::kNotEnded) {
          handed_over = id;
        }
      }
      if (identified) {
        for (const Termination& t :
             TerminateProgramProcesses(sys, xfil, *identified, handed_over)) {
          TellTermination(window, t, xfil);
          WorkText += TerminationText(t, WorkText.empty()) + ", ";
        }
      }
      // Whatever the name leads to now is not the program that ran.
      if (file_deleted) {
        window.AddLog(WorkText + "file already deleted");
        return true;
      }
      const bool rename = ActionIndex == kAutoDisable;
      std::string renamed_to;
      const Status s = RemedyWrittenDown(sys.files, window.Journal(), xfil,
                                         rename, identified, &renamed_to);
      window.Remedied(rename, s.ok());
      if (s.ok()) {
        if (file_remedied != nullptr) *file_remedied = true;
        window.AddLog(WorkText +
                      (rename
                           ? RenamedText(renamed_to, sys.files.PathSeparator())
                           : "file deleted"));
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
