// The folders-and-files seam: listing with the Windows mask rules,
// attributes, folder handles, reads and the remedies' renames and deletes,
// on top of the file access of Env.
//
// Methods carry the names of the Win32 calls they stand for and take the
// arguments the scanner passes; records hold only the fields the scanner
// reads. Implementations: the real calls on Windows, our own layer over
// openat and readdir on Linux, and an installation's folders reached
// beneath its root. Nothing here throws or ends the program. Handles are
// owned by the objects that wrap them and closed when those go.

#ifndef QUIL_TARGETS_FILE_SYSTEM_H_
#define QUIL_TARGETS_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/lossless_name.h"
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
  // Listed as a regular file, where the listing tells (kFile covers pipes
  // and devices too): opening it need not look at the name first.
  bool regular = false;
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

  // FileLength that also tells whether the entry was a regular file when
  // its length was taken (false where the implementation does not say).
  virtual Status MeasureFile(const std::string& name, int64_t* length,
                             bool* regular) {
    *regular = false;
    return FileLength(name, length);
  }

  // OpenReadable for an entry that MeasureFile has just shown to be a
  // regular file: its type is checked on the open file, not asked of the
  // name once more.
  virtual Status OpenMeasured(const std::string& name,
                              std::unique_ptr<ReadableFile>* file) {
    return OpenReadable(name, file);
  }

  // Renames the entry `name` to `new_name` in this folder, never replacing
  // (err::kFileAlreadyExists), or deletes it when `new_name` is null; but
  // only while `name` still leads to the file `identified` (links followed;
  // a link is acted on itself, never its target): else err::kFileChanged
  // and nothing is touched. `*renamed_to` (when given) receives the system
  // name (base/lossless_name.h) the entry really got: see ShownName.
  virtual Status RemedyEntry(const std::string& name,
                             const std::string* new_name,
                             const FileIdentity& identified,
                             std::string* renamed_to) = 0;

  // The system name (base/lossless_name.h) of the entry `name`: on Windows
  // the long name of an entry listed under its short one.
  virtual std::string SystemName(const std::string& name) {
    return SystemNameOf(name);
  }

  // Renames the entry whose system name is `name` to the system name
  // `new_name`, on the terms of RemedyEntry: only while it is the file
  // `identified`, never replacing. Undo's way back to a name the core's
  // own form may not hold.
  virtual Status RenameBack(const std::string& name,
                            const std::string& new_name,
                            const FileIdentity& identified) {
    const std::string core_new_name = CoreNameOf(new_name);
    return RemedyEntry(CoreNameOf(name), &core_new_name, identified,
                       /*renamed_to=*/nullptr);
  }

  // The entry `name` as log lines show it: the name itself, except on
  // Windows for an entry listed under its short 8.3 name because the code
  // page cannot write its long one: the long name as the code page writes
  // it ('?' for what it lacks) and the short name in parentheses,
  // "?od?.exe (__D_~WWR.EXE)". Such an entry renamed to a name that begins
  // with its short name's stem keeps its long name's stem (Łódź.exe to
  // Łódź.VIR), so that a false hit can be given its name back.
  virtual std::string ShownName(const std::string& name) { return name; }
};

class FileSystem : public Env {
 public:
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

  // The type of the kernel pseudo file system (proc, sysfs, cgroup...) on
  // the volume `volume` (as FileIdentity gives it), which holds no files to
  // scan; nullopt for any other, and where there are none (Windows).
  virtual std::optional<std::string> PseudoFileSystemOf(uint64_t /*volume*/) {
    return std::nullopt;
  }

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
  // `*renamed_to` (when given) receives the system path (SystemPath) the
  // file really got.
  virtual Status RemedyFile(const std::string& path,
                            const std::string* new_path,
                            const FileIdentity& identified,
                            std::string* renamed_to);

  // The full system name (base/lossless_name.h) of the existing `path`: on
  // Windows with the long names of the parts it reaches by short ones. A
  // path that leads nowhere is converted as it stands.
  virtual std::string SystemPath(const std::string& path) {
    return SystemNameOf(path);
  }

  // `*reaching`: a path in the core's form that reaches the existing entry
  // the system path `path` names (on Windows by short names where the code
  // page cannot write a part). Where the core's form reaches no entry
  // by that name, err::kFileNotFound or kPathNotFound as for a missing one.
  virtual Status ReachingPath(const std::string& path, std::string* reaching) {
    *reaching = CoreNameOf(path);
    return Status::Ok();
  }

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

// A FileSystem whose file access, clock and environment are those of an
// Env; the platform implementations and the test doubles build on it.
class EnvBackedFileSystem : public EnvForwarder<FileSystem> {
 public:
  // Uses `env`, which must outlive this object.
  explicit EnvBackedFileSystem(Env& env) : EnvForwarder<FileSystem>(env) {}
  // Uses and owns `env`.
  explicit EnvBackedFileSystem(std::unique_ptr<Env> env)
      : EnvForwarder<FileSystem>(*env), owned_(std::move(env)) {}

 protected:
  Env& env() const { return target(); }

 private:
  std::unique_ptr<Env> owned_;
};

// The folders and files of the platform this program was built for.
std::unique_ptr<FileSystem> NewNativeFileSystem();

}  // namespace quil

#endif  // QUIL_TARGETS_FILE_SYSTEM_H_
