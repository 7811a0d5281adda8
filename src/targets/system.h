// The seam between the scan targets and the operating system: the kernel32,
// psapi and advapi32 calls the scanner makes, plus the file operations of
// the remedies, on top of the file access of Env.
//
// Methods carry the names of the Win32 calls they stand for and take the
// arguments the scanner passes; records hold only the fields the scanner
// reads. The Windows implementation forwards to the real functions (psapi
// looked up at first use); the Linux one is our own layer over opendir,
// stat, /proc and signals, where the registry is always missing. Nothing
// here throws or ends the program. Handles are owned by the objects that
// wrap them and closed when those go.

#ifndef QUIL_TARGETS_SYSTEM_H_
#define QUIL_TARGETS_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/status.h"

namespace quil {

// Fixed-size text buffers of the Win32 records, in characters.
inline constexpr size_t kMaxPath = 260;

inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
// Symbolic links and junctions (on Linux: symbolic links).
inline constexpr uint32_t kFileAttributeReparsePoint = 0x400;

// One directory entry. `cFileName` is the record's 260-character buffer:
// the name, then NUL characters up to its end.
struct FindData {
  std::string cFileName;
};

// An open directory search (FindFirstFileA's handle); FindClose on
// destruction.
class FileSearch {
 public:
  FileSearch() = default;
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;
  virtual ~FileSearch() = default;

  // Reads the next entry into `data`; false when no entry is left (or the
  // search failed), and `data` is then unchanged.
  virtual bool FindNextFileA(FindData* data) = 0;
};

// What a folder listing tells of an entry without asking about it again.
enum class EntryKind {
  kUnknown,  // ask: the file system gives no type
  kFile,     // anything that is neither a folder nor a link
  kFolder,   // a folder, not a link to one
  kLink,     // a symbolic link or another reparse point
};

// One entry of a folder listing ("." and ".." are never listed).
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::kUnknown;
  // Whether the mask the listing was asked with matches the name.
  bool matches = false;
};

// A folder held open, so that what is listed, entered, read, renamed and
// deleted through it stays in it even while the path that led to it is
// changed. Names are entries of this folder, without separators. Closed on
// destruction.
class Folder {
 public:
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  virtual ~Folder() = default;

  // Reads the whole listing, in the order FindFirstFileA/FindNextFileA give
  // it; `matches` tells which names the mask `mask` (as for FindFirstFileA)
  // matches. A listing that fails part way is an error, not a short list.
  virtual Status List(const std::string& mask,
                      std::vector<FolderEntry>* entries) = 0;

  // GetFileAttributesA for the entry `name` (0x10 by a link's target, 0x400
  // for the link itself). For a folder that is no link, `*identity` (when
  // given) receives its volume and index: what OpenFolder checks later.
  // kInvalidFileAttributes and `*failure` (when given) on failure.
  virtual uint32_t Attributes(const std::string& name, FileIdentity* identity,
                              Status* failure) = 0;

  // Opens the subfolder `name` without following a link. Fails with
  // err::kFolderChanged, opening nothing, when `name` is a link now or not the
  // folder whose volume and index `expected` holds (size and time are not
  // compared: a folder's change as its entries change).
  virtual Status OpenFolder(const std::string& name,
                            const FileIdentity& expected,
                            std::unique_ptr<Folder>* folder) = 0;

  // The Env calls of the same names for the entry `name`, links followed.
  virtual Status FileLength(const std::string& name, int64_t* length) = 0;
  virtual Status IdentityOf(const std::string& name,
                            FileIdentity* identity) = 0;
  virtual Status OpenReadable(const std::string& name,
                              std::unique_ptr<ReadableFile>* file) = 0;

  // Renames the entry `name` to `new_name` in this folder, never replacing
  // (err::kFileAlreadyExists), or deletes it when `new_name` is null; but
  // only while `name` still leads to the file `identified` (links followed;
  // a link is acted on itself, never its target): else err::kFileChanged
  // and nothing is touched.
  virtual Status RemedyEntry(const std::string& name,
                             const std::string* new_name,
                             const FileIdentity& identified) = 0;

  // The entry `name` as log lines show it: the name itself, except on
  // Windows for an entry listed under its short 8.3 name because the code
  // page cannot write its long one: the long name as the code page writes
  // it ('?' for what it lacks) and the short name in parentheses,
  // "?od?.exe (__D_~WWR.EXE)". Such an entry renamed to a name that begins
  // with its short name's stem keeps its long name's stem (Łódź.exe to
  // Łódź.VIR), so that a false hit can be given its name back.
  virtual std::string ShownName(const std::string& name) { return name; }
};

// A process as the process list shows it. `szExeFile` is the 260-character
// buffer of the program file (a full path on Linux and the 9x family, a
// bare name on the NT family), cut where the path is longer.
struct ProcessEntry {
  uint32_t th32ProcessID = 0;
  std::string szExeFile;
};

// A module of the calling process. `szExePath` is the 260-character buffer
// of its full path.
struct ModuleEntry {
  std::string szExePath;
};

// A toolhelp snapshot of the processes and of the calling process's
// modules; CloseHandle on destruction.
class Snapshot {
 public:
  Snapshot() = default;
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  virtual ~Snapshot() = default;

  // Each reads the first or next entry into the record and returns true, or
  // returns false when none is left.
  virtual bool Process32First(ProcessEntry* entry) = 0;
  virtual bool Process32Next(ProcessEntry* entry) = 0;
  virtual bool Module32First(ModuleEntry* entry) = 0;
  virtual bool Module32Next(ModuleEntry* entry) = 0;
};

// An open process handle; CloseHandle on destruction.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  virtual ~ProcessHandle() = default;

  // psapi's EnumProcessModules with room for one module: the handle of the
  // first module (the program file) in `*module`. False on failure, also
  // when psapi.dll is missing.
  virtual bool EnumProcessModules(uintptr_t* module) = 0;

  // psapi's GetModuleFileNameExA into a 260-character buffer filled with
  // NULs beforehand. Returns the number of characters written (0 on
  // failure, also when psapi.dll is missing); `*buffer` is the whole
  // buffer.
  virtual uint32_t GetModuleFileNameExA(uintptr_t module,
                                        std::string* buffer) = 0;

  // Asks the process to end with `exit_code`. False when that was refused.
  virtual bool TerminateProcess(uint32_t exit_code) = 0;

  // Waits up to `milliseconds` (0xFFFFFFFF: for ever) for the process to
  // end: kWaitObject0 when it has ended, kWaitTimeout when it has not,
  // kWaitFailed on failure.
  virtual uint32_t WaitForSingleObject(uint32_t milliseconds) = 0;

  // The program file the process runs, asked through this handle: in
  // `*path` its full path, never cut (Windows: QueryFullProcessImageNameW;
  // Linux: what /proc/PID/exe leads to, with the " (deleted)" the kernel
  // adds for a deleted file); in `*source` a path that reads that very
  // file whatever its name
  // leads to now (Linux: /proc/PID/exe), or empty where `*path` itself is
  // read (Windows, where a running program's file can be neither deleted
  // nor replaced); `*deleted` tells whether the file was deleted after the
  // process started, so that its name leads to another file or to none.
  // Needs kProcessQueryLimited at least. Fails with err::kProcessEnded once
  // the process has ended, err::kAccessDenied when it may not be asked
  // (another user's process), and err::kFileNotFound when it runs no file
  // (a kernel thread, the System process).
  virtual Status ProgramFile(std::string* path, std::string* source,
                             bool* deleted) = 0;

  // The identity (volume and index, with the size and time IdentityOf
  // gives) of the program file the process runs. Asked through this
  // handle, so it is never that of a process that took over the id. Linux:
  // the file /proc/PID/exe leads to, also when it was deleted or renamed.
  // Windows: the file at the path the system gives for the process's
  // image. Needs a handle opened with kProcessQueryLimited at least. Fails
  // with err::kFileNotFound once the process has ended, and with the
  // file's error when it cannot be reached.
  virtual Status ProgramFileIdentity(FileIdentity* identity) = 0;
};

inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 0x102;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;

// Access rights and snapshot flags the scanner passes.
inline constexpr uint32_t kProcessQueryAndRead = 0x410;
inline constexpr uint32_t kProcessSynchronizeAndTerminate = 0x100001;
inline constexpr uint32_t kSnapshotAll = 15;
// What the remedies open every process with to find those that run an
// identified file: PROCESS_QUERY_LIMITED_INFORMATION, the least a process
// grants, alone or with SYNCHRONIZE and PROCESS_TERMINATE.
inline constexpr uint32_t kProcessQueryLimited = 0x1000;
inline constexpr uint32_t kProcessQueryAndTerminate = 0x101001;
inline constexpr uint32_t kSnapshotProcesses = 2;

// Registry roots, access and results.
inline constexpr uint32_t kHkeyCurrentUser = 0x80000001;
inline constexpr uint32_t kHkeyLocalMachine = 0x80000002;
inline constexpr uint32_t kKeyAllAccess = 0xF003F;
// The registry views of 64-bit Windows, added to a key's access: the
// 64-bit programs' keys and the 32-bit programs' (Software\WOW6432Node).
inline constexpr uint32_t kKeyWow64View64 = 0x100;
inline constexpr uint32_t kKeyWow64View32 = 0x200;
inline constexpr int32_t kErrorSuccess = 0;
inline constexpr int32_t kErrorFileNotFound = 2;
inline constexpr int32_t kErrorInvalidHandle = 6;
inline constexpr int32_t kErrorMoreData = 234;
inline constexpr int32_t kErrorNoMoreItems = 259;
inline constexpr int32_t kErrorInvalidData = 13;
inline constexpr int32_t kErrorRegistryCorrupt = 1015;
inline constexpr int32_t kErrorKeyDeleted = 1018;
inline constexpr uint32_t kRegSz = 1;

// Whether `status` of RegEnumValueA fails the whole key, every index alike.
inline bool KeyCannotBeEnumerated(int32_t status) {
  return status == kErrorInvalidHandle || status == kErrorRegistryCorrupt ||
         status == kErrorKeyDeleted;
}

// An open registry key; RegCloseKey on destruction.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  virtual ~RegistryKey() = default;

  // RegQueryValueExA for the value `name`: on entry `*data_length` is the
  // room in `*data` (a buffer of that many characters); the platform
  // writes the type, the data and the length it wrote (with a text's NUL).
  // Returns the Win32 status (0 success).
  virtual int32_t RegQueryValueExA(const std::string& name, uint32_t* type,
                                   std::string* data,
                                   uint32_t* data_length) = 0;

  // RegEnumValueA at `index`, with in/out lengths as above for the name
  // buffer and the data buffer; the name's length comes back without its
  // NUL, the data's with a text's NUL (if it was stored with one). Returns
  // the Win32 status; 259 when no value is left, which every index past
  // the last value answers even when values before it cannot be read. The
  // order of the values is the platform's (Windows: as created; Wine: by
  // name). With 234 (more data) the data's length is the one needed when
  // the data did not fit; the name's length says nothing (Windows keeps
  // the name's room), and the buffers' contents mean nothing. Failures of
  // the whole key, which every index answers alike: 6 (closed), 1015 (its
  // list of values is damaged), 1018 (deleted meanwhile); any other
  // failure is that of the value at `index` alone.
  virtual int32_t RegEnumValueA(uint32_t index, std::string* name,
                                uint32_t* name_length, uint32_t* type,
                                std::string* data, uint32_t* data_length) = 0;

  // RegSetValueExA of `name` with `type` and `data`. Returns the status.
  virtual int32_t RegSetValueExA(const std::string& name, uint32_t type,
                                 std::string_view data) = 0;

  // RegCloseKey now; the status (0 success). Later calls on the key fail
  // with kErrorInvalidHandle.
  virtual int32_t RegCloseKey() = 0;
};

class System : public Env {
 public:
  // GetSystemDirectoryA into a buffer of `size` characters filled with NULs:
  // returns the length written; 0 on failure and when the path does not
  // fit, with the buffer left all NULs. `*buffer` is the whole buffer.
  virtual uint32_t GetSystemDirectoryA(std::string* buffer, uint32_t size) = 0;

  // The system folders of 64-bit Windows as this program reaches them:
  // `*native` that of the 64-bit programs (System32; a 32-bit program
  // reaches it through Sysnative, since its System32 is SysWOW64) and
  // `*wow64` that of the 32-bit programs (GetSystemWow64DirectoryA). False,
  // with both untouched, on 32-bit Windows and where Windows is not: one
  // system folder and one registry view there. Test doubles inherit false.
  virtual bool Wow64SystemFolders(std::string* native, std::string* wow64);

  // FindFirstFileA for `pattern` (a folder followed by a mask with the
  // Windows wildcards: "*.*" matches every name, '?' one character, letters
  // compare without case; "." and ".." are listed). Null when nothing
  // matches or the folder cannot be read (INVALID_HANDLE_VALUE); else the
  // search, with the first entry in `*data`. `*failure`, when given, tells
  // the two apart: Ok when the folder was read (a search, or nothing
  // matched), the error when it could not be.
  virtual std::unique_ptr<FileSearch> FindFirstFileA(const std::string& pattern,
                                                     FindData* data,
                                                     Status* failure) = 0;

  // GetFileAttributesA: the attribute bits of `path`; callers rely on 0x10
  // for a folder (a link's target decides it) and 0x400 for a link or
  // junction. kInvalidFileAttributes when the query fails, and `*failure`,
  // when given, is then the error (else Ok).
  virtual uint32_t GetFileAttributesA(const std::string& path,
                                      Status* failure) = 0;

  // CreateToolhelp32Snapshot(flags, process_id); null on failure.
  virtual std::unique_ptr<Snapshot> CreateToolhelp32Snapshot(
      uint32_t flags, uint32_t process_id) = 0;

  // OpenProcess(access, inherit, process_id); null on failure, and then
  // `*failure` (when given) says why: err::kProcessEnded when no such
  // process runs (any more), err::kAccessDenied when it is not ours to
  // open so. The handle reaches the process it was opened for, never one
  // that takes over its id later.
  virtual std::unique_ptr<ProcessHandle> OpenProcess(uint32_t access,
                                                     bool inherit,
                                                     uint32_t process_id,
                                                     Status* failure) = 0;
  std::unique_ptr<ProcessHandle> OpenProcess(uint32_t access, bool inherit,
                                             uint32_t process_id) {
    return OpenProcess(access, inherit, process_id, nullptr);
  }

  // Whether a file that begins with `head` (its first bytes, up to four)
  // can be the program file of a process here: an ELF file on Linux (a
  // script's process runs its interpreter), a PE image ("MZ") on Windows.
  // False lets the remedies pass over the process list for a file no
  // process can run. Test doubles inherit "any file can".
  virtual bool MayRunAsProgram(std::string_view head);

  // The type of the kernel pseudo file system (proc, sysfs, cgroup...) on
  // the volume `volume` (as FileIdentity gives it), which holds no files to
  // scan; nullopt for any other, and where there are none (Windows).
  virtual std::optional<std::string> PseudoFileSystemOf(uint64_t /*volume*/) {
    return std::nullopt;
  }

  // The id of the calling process.
  virtual uint32_t GetCurrentProcessId() = 0;

  // RegOpenKeyExA(root, key, 0, access): the Win32 status, and on success
  // the key in `*opened` (left null on failure). Linux has no registry and
  // always answers 2 (not found).
  virtual int32_t RegOpenKeyExA(uint32_t root, const std::string& key,
                                uint32_t access,
                                std::unique_ptr<RegistryKey>* opened) = 0;

  // Renames `from` to `to`. Never replaces: an existing `to` fails with
  // err::kFileAlreadyExists and leaves both files as they were.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;

  // Opens the folder `path` (links on the way to it followed: the user
  // named it). The walk reaches everything below it through the handle.
  // This one stands on the path calls above (FindFirstFileA,
  // GetFileAttributesA, IdentityOf, Rename, RemoveFile): test doubles
  // inherit it, the platforms hold real handles.
  virtual Status OpenFolder(const std::string& path,
                            std::unique_ptr<Folder>* folder);

  // Renames the file `path` to `new_path` (never replacing) or deletes it
  // when `new_path` is null, but only while `path` still names the file
  // `identified`, as Folder::RemedyEntry. By path: for files reached
  // otherwise than through a walked folder (processes, start-up entries).
  virtual Status RemedyFile(const std::string& path,
                            const std::string* new_path,
                            const FileIdentity& identified);

  // The folder to return to after a ChangeFolder for `path`: the current
  // folder, when `path` begins with the letter of an existing drive (on
  // Linux, which has no drives, always). Fails with err::kDeviceUnavailable
  // when `path` names no existing drive (an empty path, a UNC path).
  virtual Status CurrentFolderOfDrive(const std::string& path,
                                      std::string* folder) = 0;

  // Makes `path` the current folder; fails (err::kPathNotFound and the
  // like) when it is no folder that can be entered, and the current folder
  // then stays as it was.
  virtual Status ChangeFolder(const std::string& path) = 0;

  // `path` made absolute against the current folder (GetFullPathNameA on
  // Windows; on Linux the current folder joined with a relative path).
  // Links are not resolved and the path need not exist.
  virtual Status FullPath(const std::string& path, std::string* full) = 0;
};

// A System whose file access, clock and environment are those of an Env;
// the platform implementations and the test fake build on it.
class EnvBackedSystem : public EnvForwarder<System> {
 public:
  // Uses `env`, which must outlive this object.
  explicit EnvBackedSystem(Env& env) : EnvForwarder<System>(env) {}
  // Uses and owns `env`.
  explicit EnvBackedSystem(std::unique_ptr<Env> env)
      : EnvForwarder<System>(*env), owned_(std::move(env)) {}

 protected:
  Env& env() const { return target(); }

 private:
  std::unique_ptr<Env> owned_;
};

// The System of the platform this program was built for; only main() and
// tests on the real system create one.
std::unique_ptr<System> NewNativeSystem();

}  // namespace quil

#endif  // QUIL_TARGETS_SYSTEM_H_
