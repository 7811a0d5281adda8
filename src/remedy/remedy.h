// What happens to an identified file: report only, the prompt dialog, or
// terminate the owning process and rename the file to its ".VIR" name or
// delete it.

#ifndef QUIL_REMEDY_REMEDY_H_
#define QUIL_REMEDY_REMEDY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_window.h"
#include "targets/system.h"

namespace quil {

// The chosen actions, the index of the selected action option.
inline constexpr int16_t kReportOnly = 0;
inline constexpr int16_t kPromptUser = 1;
inline constexpr int16_t kAutoDisable = 2;
inline constexpr int16_t kAutoRemove = 3;

// `path` without the extension of its last component: everything before
// the last '.', unless a folder separator comes after it.
std::string StripExtension(std::string_view path, char separator);

// The ".VIR" name of `path` in the same folder.
std::string VirName(std::string_view path, char separator);

// How an attempt to end a process came out.
enum class Ending {
  kTerminated,    // it ended within 1000 ms of being terminated
  kNotEnded,      // it could not be ended, or did not end in time
  kAlreadyEnded,  // it had ended before: nothing was terminated
  kRunsAnother,   // it runs another program now and was left alone
};

// Terminates the process `pid`, held by `process` since it was listed,
// and waits up to 1000 ms for it to end; only while it still runs the file
// `identified` (when that is known). Goes through `process` alone, so that
// no process that took over the id is ever reached; without it (null)
// nothing is terminated (kNotEnded). Never terminates the calling process
// itself (kNotEnded).
Ending KillProcess(ProcessTable& processes, uint32_t pid,
                   ProcessHandle* process,
                   const std::optional<FileIdentity>& identified);

// The process id the hand-over's text names (" 1234", "-974011"), as the
// 32-bit id the system knows (-974011 is 0xFFF12345).
uint32_t HandOverProcessId(const std::string& tag);

// A process that ran an identified file.
struct Termination {
  uint32_t id = 0;
  // kNotEnded too for one that could be asked what it runs but not opened
  // to be ended.
  Ending ending = Ending::kNotEnded;
};

// Terminates every running process whose program file is `program`, the
// identified file `xfil` (the same volume and index, whatever name leads
// to it), except the calling process and `spared` (the handed-over
// process, which has had its turn), then waits up to 1000 ms for each to
// end. In the process list's order. Each process is held from its test on,
// and asked and ended through that handle alone. Without this, a second
// process of the program would go on running from the renamed file. A file
// whose first bytes make no program of this system is no process's, and
// the process list is not gone through for it.
std::vector<Termination> TerminateProgramProcesses(
    const System& sys, const std::string& xfil, const FileIdentity& program,
    std::optional<uint32_t> spared);

// The outcome text of `t`: as the first text of an outcome the plain one
// ("process terminated", "unable to terminate process", "process had
// already ended", "process runs another program now"), after another one
// naming the process ("process 4321 terminated", "unable to terminate
// process 4321", "process 4321 had already ended", ...).
std::string TerminationText(const Termination& t, bool first);

// Tells `window` of `t` when its process was asked to end (terminated or
// not ended), and writes it down in the window's journal as not undoable;
// one that had gone or runs another program was left alone. `program`:
// the identified file the process ran.
void TellTermination(ScanWindow& window, const Termination& t,
                     const std::string& program);

// The most numbered names (NAME.VIR.1 to NAME.VIR.999) a rename tries once
// NAME.VIR is taken.
inline constexpr int kMostVirNumbers = 999;

// Renames the identified file `xfil` to its ".VIR" name (`rename`) or
// deletes it, but only while `xfil` still names the file that was read
// (`identified`: the same volume, file number, length and last-write time;
// links followed). Another file in its place, or an identity that was never
// known, fails with err::kFileChanged and nothing is touched. A link is
// renamed or deleted itself, never its target. When NAME.VIR is taken the
// rename takes the first free NAME.VIR.1, NAME.VIR.2, ..., never replacing
// anything, and fails with err::kFileAlreadyExists when none is free up to
// kMostVirNumbers, or when NAME.VIR is the file's own name (it is disabled
// already; a number would rename it again at every scan). `*renamed_to`
// (when given) receives the system path (FileSystem::SystemPath) the file
// was renamed to: on Windows the long name's stem where the file was
// reached by its short name.
Status RemedyIdentifiedFile(FileSystem& files, const std::string& xfil,
                            bool rename,
                            const std::optional<FileIdentity>& identified,
                            std::string* renamed_to = nullptr);

// RemedyIdentifiedFile, written down in `journal` (when one is kept and
// the file's identity is known): the intent before the act, its outcome
// after, under the system paths of the file and of the name it got. A
// journal that cannot be written fails the remedy untouched, with the
// journal's error: nothing is renamed or deleted unrecorded.
Status RemedyWrittenDown(FileSystem& files, ActionJournal* journal,
                         const std::string& xfil, bool rename,
                         const std::optional<FileIdentity>& identified,
                         std::string* renamed_to);

// The outcome text of a rename to the system path `renamed_to`: "file
// renamed" for the ".VIR" name, else followed by " as " and the name taken
// ("file renamed as virus.VIR.1"), the stem it really got.
std::string RenamedText(const std::string& renamed_to, char separator);

// The action step for the identified file `xfil`, whose name is in
// `WorkText` (which the automatic actions reuse for their outcome prefix)
// and whose identity when it was read is `identified`. Writes the outcome
// line through the window. Returns whether identification's result stays
// true: false for report only and for a prompt that did nothing.
// `file_deleted`: `xfil` names a running program whose file was deleted;
// the automatic actions then terminate its process as ever but touch no
// file, and say "file already deleted". `*file_remedied` (when given) is
// set true when an automatic action renamed or deleted the file.
bool ApplyAction(const System& sys, ScanWindow& window, int16_t ActionIndex,
                 const std::string& xfil, std::string& WorkText,
                 const std::optional<FileIdentity>& identified,
                 bool file_deleted = false, bool* file_remedied = nullptr);

}  // namespace quil

#endif  // QUIL_REMEDY_REMEDY_H_
