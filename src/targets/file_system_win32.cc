#include <windows.h>
// After windows.h, whose types they use.
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/file_handle_win32.h"
#include "base/os_error.h"
#include "base/run_time_error.h"
#include "base/scoped_handle_win32.h"
#include "base/text.h"
#include "base/wide_path_win32.h"
#include "targets/file_system.h"
#include "targets/listing_rules.h"
#include "targets/win32_calls.h"

namespace quil {

namespace {

using win32::kShareAll;
using win32::LastError;
using win32::WholeBuffer;
using win32::WindowsError;

static_assert(kMaxPath == MAX_PATH);
static_assert(sizeof(WIN32_FIND_DATAW::cFileName) / sizeof(wchar_t) ==
              kMaxPath);

// Owns a FindFirstFileA search, which FindClose ends, not CloseHandle.
class ScopedFindHandle {
 public:
  explicit ScopedFindHandle(HANDLE h) : handle_(h) {}
  ScopedFindHandle(const ScopedFindHandle&) = delete;
  ScopedFindHandle& operator=(const ScopedFindHandle&) = delete;
  ~ScopedFindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
  }

  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The listing is read whole when the search starts. FindNextFileA may or
// may not return an entry made while the search runs (FAT, and Wine over a
// Unix folder, add it where it lands), and a file renamed to NAME.VIR
// during the file pass must not come round to be identified again. Sorted
// case-blind like the folder queue (NTFS lists much so already), so a scan
// reads the same on every file system.
class Win32FileSearch final : public FileSearch {
 public:
  explicit Win32FileSearch(std::vector<std::string> buffers)
      : buffers_(std::move(buffers)) {}

  bool FindNextFileA(FindData* data) override {
    if (next_ >= buffers_.size()) return false;
    data->cFileName = buffers_[next_++];
    return true;
  }

 private:
  std::vector<std::string> buffers_;
  size_t next_ = 0;
};

// True when the A calls cannot reach `name` in a folder whose path is
// `folder_length` characters long: it holds characters Windows names never
// do (Wine lists Unix names as they are), or folder and name together pass
// MAX_PATH.
bool UnreachableByName(std::string_view name, size_t folder_length) {
  // Room for the separator and mask of a search inside it, too.
  if (folder_length + name.size() + 2 >= MAX_PATH) return true;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Whether `name` names an entry of a folder, nothing below or beside it.
bool IsEntryName(std::wstring_view name) {
  return !name.empty() && name != L"." && name != L".." &&
         name.find_first_of(L"\\/:") == std::wstring_view::npos;
}

bool HoldsInvalidCharacters(std::wstring_view name) {
  for (const wchar_t c : name) {
    if (c < 0x20 ||
        std::wstring_view(L"\"*/:<>?\\|").find(c) != std::wstring_view::npos) {
      return true;
    }
  }
  return false;
}

std::string NameBuffer(std::string_view name) {
  std::string buffer(kMaxPath, '\0');
  buffer.replace(0, std::min(name.size(), kMaxPath - 1), name);
  return buffer;
}

// The name of an entry as the core gets it. The A form of a name the code
// page cannot write holds look-alikes (L for Ł, full-width letters as plain
// ones), which lead nowhere or to another file; such an entry, and one the
// A calls cannot reach for other reasons, is listed under its short 8.3
// name, which reaches it. Without one it keeps '?' where letters are
// missing: its checks then fail and it is reported, never passed over
// and never mistaken for another file.
std::string NarrowName(std::wstring_view name, std::wstring_view short_name,
                       size_t folder_length) {
  const std::optional<std::string> narrow = ExactNarrow(name);
  if (narrow && !UnreachableByName(*narrow, folder_length)) return *narrow;
  const std::optional<std::string> alternate = ExactNarrow(short_name);
  if (alternate && !alternate->empty()) return *alternate;
  return narrow ? *narrow : MarkedNarrow(name);
}

// The 260-character name buffer of a found entry.
std::string ListedName(const WIN32_FIND_DATAW& found, size_t folder_length) {
  return NameBuffer(
      NarrowName(found.cFileName, found.cAlternateFileName, folder_length));
}

// The listing order for the names in the records' buffers.
bool BufferOrder(const std::string& a, const std::string& b) {
  return ListingOrder(a.c_str(), b.c_str());
}

// The native calls that work relative to a folder handle. Looked up, not
// linked: the 9x family has no ntdll.dll, and walks by paths instead.
using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK,
                                              POBJECT_ATTRIBUTES,
                                              PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                              ULONG, ULONG, ULONG, ULONG, PVOID,
                                              ULONG);
using NtQueryDirectoryFileFunction = NTSTATUS(NTAPI*)(
    HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
    FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
using NtSetInformationFileFunction = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK,
                                                      PVOID, ULONG,
                                                      FILE_INFORMATION_CLASS);
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(NTSTATUS);

struct NtFunctions {
  NtCreateFileFunction create_file = nullptr;
  NtQueryDirectoryFileFunction query_directory_file = nullptr;
  NtSetInformationFileFunction set_information_file = nullptr;
  RtlNtStatusToDosErrorFunction status_to_dos_error = nullptr;

  bool complete() const {
    return create_file != nullptr && query_directory_file != nullptr &&
           set_information_file != nullptr && status_to_dos_error != nullptr;
  }
};

const NtFunctions& NtCalls() {
  static const NtFunctions calls = [] {
    NtFunctions f;
    // Loaded into every process of the NT family.
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return f;
    f.create_file = FunctionCast<NtCreateFileFunction>(
        ::GetProcAddress(ntdll, "NtCreateFile"));
    f.query_directory_file = FunctionCast<NtQueryDirectoryFileFunction>(
        ::GetProcAddress(ntdll, "NtQueryDirectoryFile"));
    f.set_information_file = FunctionCast<NtSetInformationFileFunction>(
        ::GetProcAddress(ntdll, "NtSetInformationFile"));
    f.status_to_dos_error = FunctionCast<RtlNtStatusToDosErrorFunction>(
        ::GetProcAddress(ntdll, "RtlNtStatusToDosError"));
    return f;
  }();
  return calls;
}

// NTSTATUS values the folder calls tell apart; ntstatus.h clashes with
// winnt.h.
constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103);

bool RunningOnWine() {
  static const bool wine = ::GetProcAddress(::GetModuleHandleA("ntdll.dll"),
                                            "wine_get_version") != nullptr;
  return wine;
}

Status NtError(NTSTATUS status) {
  return WindowsError(NtCalls().status_to_dos_error(status));
}

// The records of FileIdBothDirectoryInformation, FileRenameInformation and
// FileDispositionInformation, which winternl.h leaves out.
struct DirectoryRecord {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
  ULONG EaSize;
  CCHAR ShortNameLength;
  WCHAR ShortName[12];
  LARGE_INTEGER FileId;
  WCHAR FileName[1];
};

struct RenameRecord {
  BOOLEAN ReplaceIfExists;
  HANDLE RootDirectory;
  ULONG FileNameLength;
  WCHAR FileName[1];
};

struct DispositionRecord {
  BOOLEAN DeleteFile;
};

constexpr FILE_INFORMATION_CLASS kFileRenameInformation =
    static_cast<FILE_INFORMATION_CLASS>(10);
constexpr FILE_INFORMATION_CLASS kFileDispositionInformation =
    static_cast<FILE_INFORMATION_CLASS>(13);
constexpr FILE_INFORMATION_CLASS kFileIdBothDirectoryInformation =
    static_cast<FILE_INFORMATION_CLASS>(37);

constexpr ACCESS_MASK kListAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

bool IsPlainFolder(uint32_t attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

EntryKind KindOf(uint32_t attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kFolder;
  return EntryKind::kFile;
}

std::wstring Upper(std::wstring_view text) {
  std::wstring upper(text);
  if (!upper.empty()) {
    ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  }
  return upper;
}

// The Win32 mask rules over names folded as Windows folds them.
using WideMask = NameMask<wchar_t>;

// Opens `name` in the folder `folder` (or the full native path `name` when
// `folder` is null). Also for the handles the Win32 calls
// would make: case-blind, every sharing allowed, synchronous.
NTSTATUS OpenRelative(HANDLE folder, const std::wstring& name,
                      ACCESS_MASK access, ULONG options, HANDLE* opened) {
  *opened = INVALID_HANDLE_VALUE;
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder,
                             nullptr);
  IO_STATUS_BLOCK io = {};
  HANDLE h = nullptr;
  const NTSTATUS status = NtCalls().create_file(
      &h, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, kShareAll,
      FILE_OPEN, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status >= 0) *opened = h;
  return status;
}

// A folder held by its handle; entries are opened relative to it, so
// nothing done through it leaves it whatever happens to the path that led
// here.
class Win32Folder final : public Folder {
 public:
  Win32Folder(HANDLE h, uint64_t volume) : handle_(h), volume_(volume) {}

  Status List(const std::string& mask,
              std::vector<FolderEntry>* entries) override {
    entries->clear();
    listed_.clear();
    const WideMask matcher(Upper(Widen(mask)));
    // 8-byte aligned for the records' LARGE_INTEGERs.
    std::vector<uint64_t> buffer(8192);
    const ULONG room = static_cast<ULONG>(buffer.size() * sizeof(uint64_t));
    for (BOOLEAN restart = TRUE;; restart = FALSE) {
      IO_STATUS_BLOCK io = {};
      const NTSTATUS status = NtCalls().query_directory_file(
          handle_.get(), nullptr, nullptr, nullptr, &io, buffer.data(), room,
          kFileIdBothDirectoryInformation, FALSE, nullptr, restart);
      if (status == kStatusNoMoreFiles || status == kStatusNoSuchFile) break;
      if (status < 0) return NtError(status);
      if (io.Information == 0) break;
      const char* bytes = reinterpret_cast<const char*>(buffer.data());
      for (size_t offset = 0;;) {
        const auto* record =
            reinterpret_cast<const DirectoryRecord*>(bytes + offset);
        Take(*record, matcher, entries);
        if (record->NextEntryOffset == 0) break;
        offset += record->NextEntryOffset;
      }
    }
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) {
                return ListingOrder(a.name, b.name);
              });
    return Status::Ok();
  }

  uint32_t Attributes(const std::string& name, FileIdentity* identity,
                      Status* failure) override {
    Status ignored;
    if (failure == nullptr) failure = &ignored;
    *failure = Status::Ok();
    const auto it = listed_.find(name);
    if (it != listed_.end() && !it->second.wide.empty() &&
        (identity == nullptr || it->second.identity.index != 0 ||
         !IsPlainFolder(it->second.attributes))) {
      if (identity != nullptr && IsPlainFolder(it->second.attributes)) {
        *identity = it->second.identity;
      }
      return it->second.attributes;
    }
    // Not listed, or listed without an index.
    HANDLE opened = INVALID_HANDLE_VALUE;
    *failure =
        Open(name, FILE_READ_ATTRIBUTES,
             FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT, &opened);
    if (!failure->ok()) return kInvalidFileAttributes;
    ScopedHandle h(opened);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h.get(), &info)) {
      *failure = LastError();
      return kInvalidFileAttributes;
    }
    if (identity != nullptr && IsPlainFolder(info.dwFileAttributes)) {
      *failure = IdentityOfHandle(h.get(), identity);
      if (!failure->ok()) return kInvalidFileAttributes;
    }
    return info.dwFileAttributes;
  }

  Status OpenFolder(const std::string& name, const FileIdentity& expected,
                    std::unique_ptr<Folder>* folder) override {
    HANDLE opened = INVALID_HANDLE_VALUE;
    const Status s = Open(name, kListAccess,
                          FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT |
                              FILE_OPEN_FOR_BACKUP_INTENT,
                          &opened);
    if (!s.ok()) return s;
    ScopedHandle h(opened);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h.get(), &info)) return LastError();
    const uint64_t index =
        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (!IsPlainFolder(info.dwFileAttributes) ||
        info.dwVolumeSerialNumber != expected.volume ||
        index != expected.index) {
      return Status::Error(err::kFolderChanged);
    }
    *folder =
        std::make_unique<Win32Folder>(h.Release(), info.dwVolumeSerialNumber);
    return Status::Ok();
  }

  Status FileLength(const std::string& name, int64_t* length) override {
    HANDLE opened = INVALID_HANDLE_VALUE;
    const Status s =
        Open(name, FILE_READ_ATTRIBUTES, FILE_OPEN_FOR_BACKUP_INTENT, &opened);
    if (!s.ok()) return s;
    ScopedHandle h(opened);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h.get(), &info)) return LastError();
    *length =
        (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return Status::Ok();
  }

  Status IdentityOf(const std::string& name, FileIdentity* identity) override {
    HANDLE opened = INVALID_HANDLE_VALUE;
    const Status s =
        Open(name, FILE_READ_ATTRIBUTES, FILE_OPEN_FOR_BACKUP_INTENT, &opened);
    if (!s.ok()) return s;
    ScopedHandle h(opened);
    return IdentityOfHandle(h.get(), identity);
  }

  Status OpenReadable(const std::string& name,
                      std::unique_ptr<ReadableFile>* file) override {
    HANDLE opened = INVALID_HANDLE_VALUE;
    const Status s =
        Open(name, GENERIC_READ, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY,
             &opened);
    if (!s.ok()) return s;
    return ReadableFromHandle(opened, file);
  }

  Status RemedyEntry(const std::string& name, const std::string* new_name,
                     const FileIdentity& identified,
                     std::string* renamed_to) override {
    std::wstring wide;
    if (const Status s = WideName(name, &wide); !s.ok()) return s;
    std::wstring target;
    if (new_name != nullptr) {
      if (const std::optional<std::wstring> long_target =
              LongStemTarget(name, *new_name)) {
        target = *long_target;
      } else if (const Status s = WideName(*new_name, &target); !s.ok()) {
        return s;
      }
    }
    const Status s =
        ActOn(wide, new_name != nullptr ? &target : nullptr, identified);
    if (!s.ok()) return s;
    listed_.erase(name);
    if (new_name != nullptr && renamed_to != nullptr) {
      *renamed_to = Utf8FromWide(target).value_or(SystemNameOf(*new_name));
    }
    return Status::Ok();
  }

  std::string SystemName(const std::string& name) override {
    const std::optional<std::wstring> long_name = LongNameOf(name);
    if (!long_name) return SystemNameOf(name);
    return Utf8FromWide(*long_name).value_or(SystemNameOf(name));
  }

  Status RenameBack(const std::string& name, const std::string& new_name,
                    const FileIdentity& identified) override {
    const std::optional<std::wstring> wide = WideFromUtf8(name);
    const std::optional<std::wstring> target = WideFromUtf8(new_name);
    if (!wide || !target || !IsEntryName(*wide) || !IsEntryName(*target)) {
      return Status::Error(err::kBadFileName);
    }
    return ActOn(*wide, &*target, identified);
  }

  std::string ShownName(const std::string& name) override {
    const std::optional<std::wstring> long_name = LongNameOf(name);
    if (!long_name) return name;
    return MarkedNarrow(*long_name) + " (" + name + ")";
  }

 private:
  // What the listing told of an entry.
  struct Listed {
    // The name as stored; empty when two entries share the core's name.
    std::wstring wide;
    uint32_t attributes = 0;
    // For a folder; index 0 when the file system gave none.
    FileIdentity identity;
  };

  void Take(const DirectoryRecord& record, const WideMask& matcher,
            std::vector<FolderEntry>* entries) {
    const std::wstring_view name(record.FileName,
                                 record.FileNameLength / sizeof(wchar_t));
    if (name == L"." || name == L"..") return;
    const std::wstring_view short_name(
        record.ShortName,
        std::min<size_t>(static_cast<unsigned char>(record.ShortNameLength) /
                             sizeof(wchar_t),
                         std::size(record.ShortName)));
    // Reached through the handle, a name is never too long for its folder.
    std::string narrow = NarrowName(name, short_name, 0);
    Listed listed;
    // Wine lists Unix names with characters no Windows name holds; no
    // open takes those, the short name it makes up does.
    listed.wide = HoldsInvalidCharacters(name) && !short_name.empty()
                      ? std::wstring(short_name)
                      : std::wstring(name);
    listed.attributes = record.FileAttributes;
    listed.identity.volume = volume_;
    listed.identity.index = static_cast<uint64_t>(record.FileId.QuadPart);
    listed.identity.size = record.EndOfFile.QuadPart;
    listed.identity.modified = record.LastWriteTime.QuadPart;
    const auto [it, added] = listed_.emplace(narrow, listed);
    if (!added) it->second.wide.clear();
    entries->push_back(
        {std::move(narrow), KindOf(record.FileAttributes),
         matcher.Matches(Upper(name)) ||
             (!short_name.empty() && matcher.Matches(Upper(short_name)))});
  }

  // The long name of an entry listed under its short stand-in; nullopt
  // for any other.
  std::optional<std::wstring> LongNameOf(const std::string& name) const {
    const auto it = listed_.find(name);
    if (it == listed_.end() || it->second.wide.empty() ||
        ExactNarrow(it->second.wide) ||
        HoldsInvalidCharacters(it->second.wide)) {
      return std::nullopt;
    }
    return it->second.wide;
  }

  // The new name of the entry `name` with the long name's stem in place of
  // the short one's, when `name` stands in for a long name the code page
  // cannot write and `new_name` begins with its stem: the rename then keeps
  // the name a user knows. Nullopt otherwise.
  std::optional<std::wstring> LongStemTarget(
      const std::string& name, const std::string& new_name) const {
    const std::optional<std::wstring> long_name = LongNameOf(name);
    if (!long_name) return std::nullopt;
    const size_t dot = name.rfind('.');
    const std::string stem =
        dot == std::string::npos ? name : name.substr(0, dot);
    if (new_name.compare(0, stem.size(), stem) != 0) return std::nullopt;
    const std::wstring rest = Widen(new_name.substr(stem.size()));
    if (rest.find_first_of(L"\\/:") != std::wstring::npos) return std::nullopt;
    const size_t long_dot = long_name->rfind(L'.');
    return (long_dot == std::wstring::npos ? *long_name
                                           : long_name->substr(0, long_dot)) +
           rest;
  }

  // Renames the entry stored as `wide` to `target` (never replacing), or
  // deletes it when `target` is null, while it is the file `identified`.
  Status ActOn(const std::wstring& wide, const std::wstring* target,
               const FileIdentity& identified) {
    // The entry itself, a link too: that handle is what is renamed or
    // deleted, so what was checked is what is acted on.
    HANDLE opened = INVALID_HANDLE_VALUE;
    Status s = OpenWide(wide, DELETE | FILE_READ_ATTRIBUTES,
                        FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT,
                        &opened);
    if (!s.ok()) return s;
    ScopedHandle entry(opened);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(entry.get(), &info)) return LastError();
    FileIdentity now;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A link is judged by the file it leads to.
      s = OpenWide(wide, FILE_READ_ATTRIBUTES, FILE_OPEN_FOR_BACKUP_INTENT,
                   &opened);
      if (!s.ok()) return s;
      ScopedHandle link_target(opened);
      s = IdentityOfHandle(link_target.get(), &now);
    } else {
      s = IdentityOfHandle(entry.get(), &now);
    }
    if (!s.ok()) return s;
    if (now != identified) return Status::Error(err::kFileChanged);
    if (RunningOnWine()) {
      if (s = CheckNamedPath(wide, entry.get()); !s.ok()) return s;
    }

    IO_STATUS_BLOCK io = {};
    NTSTATUS status;
    if (target == nullptr) {
      DispositionRecord disposition = {TRUE};
      status = NtCalls().set_information_file(entry.get(), &io, &disposition,
                                              sizeof disposition,
                                              kFileDispositionInformation);
    } else {
      // Never replaced, not even by the file itself under a name that
      // differs only in case: that name exists too.
      HANDLE existing = INVALID_HANDLE_VALUE;
      if (OpenRelative(handle_.get(), *target, FILE_READ_ATTRIBUTES,
                       FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT,
                       &existing) >= 0) {
        ::CloseHandle(existing);
        return Status::Error(err::kFileAlreadyExists);
      }
      const size_t bytes = target->size() * sizeof(wchar_t);
      std::vector<uint64_t> buffer(
          (offsetof(RenameRecord, FileName) + bytes) / sizeof(uint64_t) + 1);
      auto* rename = reinterpret_cast<RenameRecord*>(buffer.data());
      rename->ReplaceIfExists = FALSE;
      rename->RootDirectory = handle_.get();
      rename->FileNameLength = static_cast<ULONG>(bytes);
      std::copy(target->begin(), target->end(), rename->FileName);
      status = NtCalls().set_information_file(
          entry.get(), &io, rename,
          static_cast<ULONG>(buffer.size() * sizeof(uint64_t)),
          kFileRenameInformation);
    }
    if (status < 0) return NtError(status);
    return Status::Ok();
  }

  // The stored name of the entry the core calls `name`; names not listed
  // are widened, and must name an entry of this folder, nothing below or
  // beside it.
  Status WideName(const std::string& name, std::wstring* wide) const {
    const auto it = listed_.find(name);
    if (it != listed_.end() && !it->second.wide.empty()) {
      *wide = it->second.wide;
      return Status::Ok();
    }
    *wide = Widen(name);
    if (!IsEntryName(*wide)) return Status::Error(err::kBadFileName);
    return Status::Ok();
  }

  // Wine renames and deletes by the path a handle was opened under, which
  // no longer leads here once a folder on the way was renamed: acting on
  // the entry must then be refused, or it would hit whatever took that
  // path. Windows acts on the handle itself.
  Status CheckNamedPath(const std::wstring& wide, HANDLE entry) {
    using QueryObjectFunction =
        NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    static const QueryObjectFunction query_object =
        FunctionCast<QueryObjectFunction>(
            ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQueryObject"));
    if (query_object == nullptr) return Status::Error(err::kFileChanged);
    // ObjectNameInformation: a UNICODE_STRING and its text, the folder's
    // path as the system holds it.
    constexpr ULONG kObjectNameInformation = 1;
    std::vector<uint64_t> buffer(8192);
    ULONG needed = 0;
    const NTSTATUS status = query_object(
        handle_.get(), kObjectNameInformation, buffer.data(),
        static_cast<ULONG>(buffer.size() * sizeof(uint64_t)), &needed);
    if (status < 0) return NtError(status);
    const auto* folder_name =
        reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    std::wstring path(folder_name->Buffer,
                      folder_name->Length / sizeof(wchar_t));
    if (path.empty() || path.back() != L'\\') path.push_back(L'\\');
    path += wide;
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (OpenRelative(nullptr, path, FILE_READ_ATTRIBUTES,
                     FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT,
                     &opened) < 0) {
      return Status::Error(err::kFileChanged);
    }
    ScopedHandle by_path(opened);
    FileIdentity named, held;
    if (!IdentityOfHandle(by_path.get(), &named).ok() ||
        !IdentityOfHandle(entry, &held).ok() || named.volume != held.volume ||
        named.index != held.index) {
      return Status::Error(err::kFileChanged);
    }
    return Status::Ok();
  }

  Status Open(const std::string& name, ACCESS_MASK access, ULONG options,
              HANDLE* opened) {
    std::wstring wide;
    if (const Status s = WideName(name, &wide); !s.ok()) return s;
    return OpenWide(wide, access, options, opened);
  }

  Status OpenWide(const std::wstring& wide, ACCESS_MASK access, ULONG options,
                  HANDLE* opened) {
    const NTSTATUS status =
        OpenRelative(handle_.get(), wide, access, options, opened);
    if (status >= 0) return Status::Ok();
    // A folder that has become a file is another entry.
    if (status == kStatusNotADirectory &&
        (options & FILE_DIRECTORY_FILE) != 0) {
      return Status::Error(err::kFolderChanged);
    }
    return NtError(status);
  }

  ScopedHandle handle_;
  const uint64_t volume_;
  std::unordered_map<std::string, Listed> listed_;
};

// Takes the "\\?\" form WidePath gave `path` out of `*wide` again, where
// `path` did not have it; whether it did.
bool WithoutWholeForm(const std::string& path, std::wstring* wide) {
  constexpr std::wstring_view kWhole = L"\\\\?\\";
  if (!wide->starts_with(kWhole) || path.starts_with("\\\\?\\")) return false;
  wide->erase(0, kWhole.size());
  if (wide->starts_with(L"UNC\\")) wide->replace(0, 3, L"\\");
  return true;
}

class Win32FileSystem final : public EnvBackedFileSystem {
 public:
  Win32FileSystem() : EnvBackedFileSystem(NewNativeEnv()) {}

  std::unique_ptr<FileSearch> FindFirstFileA(const std::string& pattern,
                                             FindData* data,
                                             Status* failure) override {
    Status ignored;
    if (failure == nullptr) failure = &ignored;
    *failure = Status::Ok();
    WIN32_FIND_DATAW found = {};
    ScopedFindHandle search(
        ::FindFirstFileW(WidePath(pattern).c_str(), &found));
    if (search.get() == INVALID_HANDLE_VALUE) {
      // Not found: the folder was read and nothing matched.
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) {
        *failure = WindowsError(error);
      }
      return nullptr;
    }
    const size_t slash = pattern.find_last_of("\\/:");
    const size_t folder_length = slash == std::string::npos ? 0 : slash + 1;
    std::vector<std::string> buffers;
    do {
      buffers.push_back(ListedName(found, folder_length));
      // Zeroed, so that the name's buffer ends in NULs whatever came before.
      found = {};
    } while (::FindNextFileW(search.get(), &found));
    std::sort(buffers.begin(), buffers.end(), BufferOrder);
    auto listing = std::make_unique<Win32FileSearch>(std::move(buffers));
    listing->FindNextFileA(data);
    return listing;
  }

  uint32_t GetFileAttributesA(const std::string& path,
                              Status* failure) override {
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    if (failure != nullptr) {
      *failure =
          attributes == INVALID_FILE_ATTRIBUTES ? LastError() : Status::Ok();
    }
    return attributes;
  }

  // Without the native calls (the 9x family) the walk goes by paths.
  Status OpenFolder(const std::string& path,
                    std::unique_ptr<Folder>* folder) override {
    if (!NtCalls().complete()) return FileSystem::OpenFolder(path, folder);
    ScopedHandle h(::CreateFileW(WidePath(path).c_str(), kListAccess, kShareAll,
                                 nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) {
      const DWORD error = ::GetLastError();
      // A folder to list, missing: as FindFirstFileA tells it.
      return WindowsError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND
                                                        : error);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h.get(), &info)) return LastError();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return WindowsError(ERROR_PATH_NOT_FOUND);
    }
    *folder =
        std::make_unique<Win32Folder>(h.Release(), info.dwVolumeSerialNumber);
    return Status::Ok();
  }

  // Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced.
  Status Rename(const std::string& from, const std::string& to) override {
    // MoveFileEx lets a name that differs only in case, or is the same,
    // "rename" a file onto itself; that target exists too.
    const std::wstring target = WidePath(to);
    if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return Status::Error(err::kFileAlreadyExists);
    }
    if (!::MoveFileExW(WidePath(from).c_str(), target.c_str(), 0)) {
      return LastError();
    }
    return Status::Ok();
  }

  std::string SystemPath(const std::string& path) override {
    const std::wstring wide = WidePath(path);
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD n = ::GetLongPathNameW(wide.c_str(), buffer.data(),
                                         static_cast<DWORD>(buffer.size()));
      if (n == 0) return SystemNameOf(path);
      if (n < buffer.size()) {
        std::wstring long_path(buffer.data(), n);
        WithoutWholeForm(path, &long_path);
        return Utf8FromWide(long_path).value_or(SystemNameOf(path));
      }
      buffer.resize(n);
    }
  }

  Status ReachingPath(const std::string& path, std::string* reaching) override {
    const std::optional<std::wstring> wide = WideFromUtf8(path);
    if (!wide) return Status::Error(err::kBadFileName);
    // A missing name has no short one, and its '?' would be told as an
    // illegal name, not as the missing file it is.
    if (::GetFileAttributesW(WidePathOf(*wide).c_str()) ==
        INVALID_FILE_ATTRIBUTES) {
      return LastError();
    }
    *reaching = ReachableNarrowPath(*wide);
    return Status::Ok();
  }

  // Windows keeps one current folder per drive, but the process's own
  // current folder is the one ChangeFolder moves, so that is what has to
  // be restored.
  Status CurrentFolderOfDrive(const std::string& path,
                              std::string* folder) override {
    if (path.empty()) return Status::Error(err::kDeviceUnavailable);
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = letter - 'a' + 'A';
    if (letter < 'A' || letter > 'Z' ||
        (::GetLogicalDrives() & (DWORD{1} << (letter - 'A'))) == 0) {
      return Status::Error(err::kDeviceUnavailable);
    }
    // The A form would give look-alikes for letters the code page lacks.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()),
                                             buffer.data());
      if (n == 0) return LastError();
      if (n < buffer.size()) {
        *folder = ReachableNarrowPath(std::wstring(buffer.data(), n));
        return Status::Ok();
      }
      buffer.resize(n);
    }
  }

  Status ChangeFolder(const std::string& path) override {
    if (!::SetCurrentDirectoryW(WidePath(path).c_str())) {
      const DWORD error = ::GetLastError();
      // The folder itself is what is missing here, never a file.
      return WindowsError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND
                                                        : error);
    }
    return Status::Ok();
  }

  // GetFullPathName trims a last part's dots and blanks; a path that has
  // such parts comes back whole from WidePath already.
  Status FullPath(const std::string& path, std::string* full) override {
    std::wstring wide = WidePath(path);
    if (WithoutWholeForm(path, &wide)) {
      *full = ReachableNarrowPath(wide);
      return Status::Ok();
    }
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD n =
          ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()),
                             buffer.data(), nullptr);
      if (n == 0) return LastError();
      if (n < buffer.size()) {
        *full = ReachableNarrowPath(std::wstring(buffer.data(), n));
        return Status::Ok();
      }
      buffer.resize(n);
    }
  }
};

}  // namespace

std::unique_ptr<FileSystem> NewNativeFileSystem() {
  return std::make_unique<Win32FileSystem>();
}

}  // namespace quil
