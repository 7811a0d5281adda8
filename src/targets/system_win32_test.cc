// What only the Windows System does: short and wide names, drive letters,
// junctions, the real registry, psapi on real processes and Wine's
// deviations; and the waiting child of the contract suite.

#include <windows.h>
// After windows.h, whose types it uses.
#include <winioctl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "gtest/gtest.h"
#include "remedy/remedy.h"
#include "targets/folder_route.h"
#include "targets/path_helpers.h"
#include "targets/process_scanner.h"
#include "targets/system.h"
#include "targets/system_contract_test.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

std::string RawSystemDirectory() {
  char buffer[MAX_PATH] = {};
  const UINT n = ::GetSystemDirectoryA(buffer, MAX_PATH);
  return std::string(buffer, n < MAX_PATH ? n : 0);
}

std::string RawCurrentDirectory() {
  char buffer[MAX_PATH] = {};
  const DWORD n = ::GetCurrentDirectoryA(MAX_PATH, buffer);
  return std::string(buffer, n < MAX_PATH ? n : 0);
}

// Owns a kernel handle in the tests.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { Reset(); }

  HANDLE get() const { return handle_; }
  HANDLE* out() {
    Reset();
    return &handle_;
  }
  void Reset() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

class SystemWin32Test : public ::testing::Test {
 protected:
  NativeSystem sys__native;
  std::optional<System> sys_{sys__native.get()};
};

// Only PE images are the programs of processes: a DOS program or a script
// runs in ntvdm.exe or its interpreter.
TEST_F(SystemWin32Test, OnlyPeImagesMayRunAsPrograms) {
  const struct {
    std::string_view head;
    bool may_run;
  } kCases[] = {
      {"MZ\x90\0", true}, {"MZ", true}, {"\177ELF", false},
      {"PK\3\4", false},  {"M", false}, {"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(sys_->processes.MayRunAsProgram(c.head), c.may_run) << c.head;
  }
}

// Creates `name` (UTF-16) in the folder `folder` through the W calls, which
// reach names the A calls cannot; the \\?\ form lifts MAX_PATH.
bool CreateWide(const std::string& folder, const std::wstring& name) {
  std::wstring path(folder.size(), L'\0');
  const int n = ::MultiByteToWideChar(
      CP_ACP, 0, folder.data(), static_cast<int>(folder.size()), path.data(),
      static_cast<int>(path.size()));
  path.resize(static_cast<size_t>(n));
  path = L"\\\\?\\" + path + L"\\" + name;
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

// A name the code page has no letters for comes back from FindFirstFileA
// with '?' in their place, and a name that passes MAX_PATH with its folder
// is too long for the A calls: neither could be examined under its name,
// and the walker would pass such a file over as unreadable. Both are
// listed under their short names, which reach them.
TEST_F(SystemWin32Test, NamesTheACallsCannotReachAreListedByShortName) {
  testing::TempDir dir;
  ASSERT_TRUE(CreateWide(dir.path(), std::wstring(250, L'L') + L".com"));
  // Wine stores names in the Unix locale's characters; in the C locale it
  // has none for these.
  const size_t expected = CreateWide(dir.path(), L"\u4e2d\u6587.com") ? 2 : 1;
  WIN32_FIND_DATAA raw = {};
  HANDLE h = ::FindFirstFileA((dir.path() + "\\*.com").c_str(), &raw);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ::FindClose(h);
  if (raw.cAlternateFileName[0] == '\0') {
    GTEST_SKIP() << "this volume makes no short names";
  }

  std::vector<std::string> names;
  FindData data;
  std::unique_ptr<FileSearch> search =
      sys_->files.FindFirstFileA(dir.path() + "\\*.com", &data, nullptr);
  ASSERT_NE(search, nullptr);
  do {
    names.push_back(TrimNull(data.cFileName));
  } while (search->FindNextFileA(&data));
  ASSERT_EQ(names.size(), expected);
  for (const std::string& name : names) {
    const uint32_t attributes =
        sys_->files.GetFileAttributesA(dir.File(name), nullptr);
    EXPECT_NE(attributes, kInvalidFileAttributes) << name;
    EXPECT_EQ(attributes & kFileAttributeDirectory, 0u) << name;
    int64_t length = -1;
    EXPECT_TRUE(sys_->files.FileLength(dir.File(name), &length).ok()) << name;
  }
}

// A file listed by its short name because the code page cannot write its
// long one is renamed to the long name's stem, and the remedy tells that
// name in the system's form (UTF-8); undo's rename back takes the long
// names, through a folder that listed nothing, on a remedy's terms.
TEST_F(SystemWin32Test, LongNamesReachedByShortOnesAreRenamedAndGivenBack) {
  const std::string long_name =
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA.exe";
  const std::string long_vir =
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA.VIR";
  const std::wstring wide_name = L"\u0141\u00f3d\u017a.exe";
  testing::TempDir dir;
  if (!CreateWide(dir.path(), wide_name)) {
    GTEST_SKIP() << "Wine holds no such name in this locale";
  }
  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(sys_->files.OpenFolder(dir.path(), &folder).ok());
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(folder->List("*", &entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  const std::string short_name = entries[0].name;
  if (short_name.find('~') == std::string::npos) {
    GTEST_SKIP() << "this volume makes no short names";
  }
  EXPECT_EQ(folder->SystemName(short_name), long_name);
  const std::string short_path = dir.File(short_name);
  FolderRoute route(sys_->files);
  route.Route(*folder, short_name, short_path);
  EXPECT_TRUE(route.SystemPath(short_path).ends_with("\\" + long_name))
      << route.SystemPath(short_path);

  FileIdentity id;
  ASSERT_TRUE(folder->IdentityOf(short_name, &id).ok());
  const std::string vir = VirName(short_path, '\\');
  std::string renamed_to;
  ASSERT_TRUE(route.RemedyFile(short_path, &vir, id, &renamed_to).ok());
  EXPECT_TRUE(renamed_to.ends_with("\\" + long_vir)) << renamed_to;
  std::string reaching;
  ASSERT_TRUE(sys_->files.ReachingPath(renamed_to, &reaching).ok());
  FileIdentity renamed;
  ASSERT_TRUE(sys_->files.IdentityOf(reaching, &renamed).ok());
  EXPECT_EQ(renamed, id);
  EXPECT_EQ(sys_->files.ReachingPath(route.SystemPath(short_path), &reaching)
                .number(),
            err::kFileNotFound);

  std::unique_ptr<Folder> fresh;
  ASSERT_TRUE(sys_->files.OpenFolder(dir.path(), &fresh).ok());
  FileIdentity other = id;
  other.size += 1;
  EXPECT_EQ(fresh->RenameBack(long_vir, long_name, other).number(),
            err::kFileChanged);
  ASSERT_TRUE(CreateWide(dir.path(), wide_name));
  EXPECT_EQ(fresh->RenameBack(long_vir, long_name, id).number(),
            err::kFileAlreadyExists);
  ASSERT_TRUE(sys_->files
                  .ReachingPath(renamed_to.substr(
                                    0, renamed_to.size() - long_vir.size()) +
                                    long_name,
                                &reaching)
                  .ok());
  ASSERT_TRUE(sys_->files.RemoveFile(reaching).ok());
  ASSERT_TRUE(fresh->RenameBack(long_vir, long_name, id).ok());
  ASSERT_TRUE(folder->List("*", &entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(folder->SystemName(entries[0].name), long_name);
  EXPECT_TRUE(folder->IdentityOf(entries[0].name, &renamed).ok());
  EXPECT_EQ(renamed, id);
}

// Puts the process's current folder back when the test ends.
class CurrentFolderGuard {
 public:
  CurrentFolderGuard() : folder_(RawCurrentDirectory()) {}
  CurrentFolderGuard(const CurrentFolderGuard&) = delete;
  CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;
  ~CurrentFolderGuard() { ::SetCurrentDirectoryA(folder_.c_str()); }

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

TEST_F(SystemWin32Test, CurrentFolderNeedsAnExistingDriveLetter) {
  const std::string system_dir = RawSystemDirectory();
  ASSERT_GE(system_dir.size(), 3u);
  const DWORD drives = ::GetLogicalDrives();
  std::vector<std::string> refused = {"\\\\server\\share\\file.exe", "1:\\",
                                      ":\\", "\\windows"};
  for (char letter = 'Z'; letter >= 'A'; --letter) {
    if ((drives & (DWORD{1} << (letter - 'A'))) == 0) {
      refused.push_back(std::string(1, letter) + ":\\file.exe");
      break;
    }
  }
  for (const std::string& path : refused) {
    std::string folder = "unchanged";
    EXPECT_EQ(sys_->files.CurrentFolderOfDrive(path, &folder).number(),
              err::kDeviceUnavailable)
        << path;
    EXPECT_EQ(folder, "unchanged") << path;
  }

  CurrentFolderGuard guard;
  const std::string lower_drive_path = Lower(system_dir);
  std::string folder;
  ASSERT_TRUE(sys_->files.CurrentFolderOfDrive(lower_drive_path, &folder).ok());
  EXPECT_EQ(folder, guard.folder());

  ASSERT_TRUE(sys_->files.ChangeFolder(system_dir).ok());
  EXPECT_EQ(Lower(RawCurrentDirectory()), Lower(system_dir));
  ASSERT_TRUE(sys_->files.ChangeFolder(folder).ok());
  EXPECT_EQ(RawCurrentDirectory(), guard.folder());
}

std::wstring WideOf(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int n = ::MultiByteToWideChar(
      CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
      static_cast<int>(wide.size()));
  wide.resize(static_cast<size_t>(n));
  return wide;
}

bool CreateWideFolder(const std::string& folder, const std::wstring& name) {
  return ::CreateDirectoryW(
             (L"\\\\?\\" + WideOf(folder) + L"\\" + name).c_str(), nullptr) !=
         FALSE;
}

// A current folder whose name the code page cannot write is remembered by
// a form that leads back to it, not by its look-alike, which may be
// another folder; a folder whose name ends in a dot is found under that
// name, not the trimmed one.
TEST_F(SystemWin32Test, FoldersThePlainFormMissesAreFoundAndReturnedTo) {
  testing::TempDir dir;
  const std::wstring lodz = L"\u0141\u00f3d\u017a";
  // Wine stores names in the Unix locale's characters; in the C locale it
  // has none for these.
  if (!CreateWideFolder(dir.path(), lodz)) {
    GTEST_SKIP() << "this file system cannot hold the name";
  }
  ASSERT_TRUE(CreateWideFolder(dir.path(), L"L\u00f3dz"));
  ASSERT_TRUE(CreateWideFolder(dir.path(), L"dot."));
  // The run-time's folder removal cannot reach it and would try for ever.
  struct RemoveDotted {
    std::wstring path;
    ~RemoveDotted() { ::RemoveDirectoryW(path.c_str()); }
  } remove_dotted{L"\\\\?\\" + WideOf(dir.path()) + L"\\dot."};
  ASSERT_TRUE(CreateWide(dir.path() + "\\" +
                             "L\xf3"
                             "dz",
                         L"look-alike"));
  const std::wstring inside = WideOf(dir.path()) + L"\\" + lodz;

  CurrentFolderGuard guard;
  ASSERT_TRUE(::SetCurrentDirectoryW(inside.c_str()));
  const HANDLE own =
      ::CreateFileW((inside + L"\\own").c_str(), GENERIC_WRITE, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(own, INVALID_HANDLE_VALUE);
  ::CloseHandle(own);
  EXPECT_TRUE(DirExists(sys_->files, dir.File("dot.")));
  EXPECT_FALSE(DirExists(sys_->files, dir.File("dot")));
  EXPECT_NE(::GetFileAttributesA("own"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(::GetFileAttributesA("look-alike"), INVALID_FILE_ATTRIBUTES);

  std::string full;
  ASSERT_TRUE(sys_->files.FullPath("..\\dot.", &full).ok());
  EXPECT_EQ(Lower(full), Lower(dir.File("dot.")));
  std::string current;
  ASSERT_TRUE(sys_->files.CurrentFolderOfDrive(dir.path(), &current).ok());
  EXPECT_NE(::GetFileAttributesA((current + "\\own").c_str()),
            INVALID_FILE_ATTRIBUTES)
      << current;
}

bool RunningOnWine() {
  return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"),
                          "wine_get_version") != nullptr;
}

// Reads the whole file; empty when it cannot be read.
std::string ReadAll(std::unique_ptr<ReadableFile> file) {
  std::string contents;
  char buffer[256];
  size_t got = 0;
  while (file->Read(buffer, sizeof buffer, &got).ok() && got > 0) {
    contents.append(buffer, got);
  }
  return contents;
}

// Whether the entry `path` (a \\?\ path, so any length) exists.
bool ExistsWide(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring WholeWide(const std::string& path) {
  return L"\\\\?\\" + WideOf(path);
}

// The subfolder `name` of `folder`, as the walk opens it.
std::unique_ptr<Folder> Enter(Folder& folder, const std::string& name) {
  FileIdentity identity;
  Status failure;
  const uint32_t attributes = folder.Attributes(name, &identity, &failure);
  EXPECT_TRUE(failure.ok()) << name << " " << failure.number();
  EXPECT_NE(attributes & kFileAttributeDirectory, 0u) << name;
  std::unique_ptr<Folder> inner;
  EXPECT_TRUE(folder.OpenFolder(name, identity, &inner).ok()) << name;
  return inner;
}

std::set<std::string> Matching(const std::vector<FolderEntry>& entries) {
  std::set<std::string> names;
  for (const FolderEntry& e : entries) {
    if (e.matches) names.insert(e.name);
  }
  return names;
}

TEST_F(SystemWin32Test, FolderListsKindsAndMatchesAsFindFirstFileA) {
  testing::TempDir dir;
  for (const char* name : {"a.com", "B.COM", "x.b.com", "a.comx", "c.txt",
                           "cc.txt", "noext", "page.html"}) {
    dir.Write(name, "x");
  }
  ASSERT_TRUE(::CreateDirectoryA(dir.File("sub").c_str(), nullptr));
  WIN32_FIND_DATAA raw = {};
  HANDLE h = ::FindFirstFileA(dir.File("page.html").c_str(), &raw);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ::FindClose(h);
  const bool short_names = raw.cAlternateFileName[0] != '\0';

  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(sys_->files.OpenFolder(dir.path(), &folder).ok());
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(folder->List("*.COM", &entries).ok());
  std::vector<std::string> names;
  for (const FolderEntry& e : entries) {
    names.push_back(e.name);
    EXPECT_EQ(e.kind, e.name == "sub" ? EntryKind::kFolder : EntryKind::kFile)
        << e.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a.com", "a.comx", "B.COM",
                                             "c.txt", "cc.txt", "noext",
                                             "page.html", "sub", "x.b.com"}));
  // With short names, "A~1.COM" lets "a.comx" match too.
  for (const char* name : {"a.com", "B.COM", "x.b.com"}) {
    EXPECT_EQ(Matching(entries).count(name), 1u) << name;
  }
  EXPECT_EQ(Matching(entries).count("c.txt"), 0u);

  // Masks Wine reads as Windows does; ".htm" meets "page.html" only by its
  // short name.
  for (const char* mask :
       {"*.COM", "*.*", "*", "?.txt", "*.htm", "A*", "*.", "*x*"}) {
    SCOPED_TRACE(mask);
    ASSERT_TRUE(folder->List(mask, &entries).ok());
    std::set<std::string> found;
    FindData data;
    for (auto search =
             sys_->files.FindFirstFileA(dir.File(mask), &data, nullptr);
         search != nullptr && !data.cFileName.empty();
         data.cFileName.clear(), search->FindNextFileA(&data)) {
      const std::string name = TrimNull(data.cFileName);
      if (name != "." && name != "..") found.insert(name);
    }
    EXPECT_EQ(Matching(entries), found);
    if (std::string_view(mask) == "*.htm") {
      EXPECT_EQ(found.count("page.html"), short_names ? 1u : 0u);
    }
  }

  // Where Wine's reading differs: '?' also matches nothing before a dot or
  // at the end.
  const struct {
    const char* mask;
    std::set<std::string> names;
  } windows_only[] = {
      {"c?.txt", {"c.txt", "cc.txt"}},
      {"*.com?", {"a.com", "B.COM", "x.b.com", "a.comx"}},
      {"noext??", {"noext"}},
  };
  for (const auto& c : windows_only) {
    ASSERT_TRUE(folder->List(c.mask, &entries).ok());
    EXPECT_EQ(Matching(entries), c.names) << c.mask;
  }
}

// The name differing only in case is the file itself on Windows: taken.
TEST_F(SystemWin32Test, RemedyEntryNeverRenamesToTheSameNameInOtherCase) {
  testing::TempDir dir;
  dir.Write("a.com", "first");
  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(sys_->files.OpenFolder(dir.path(), &folder).ok());
  FileIdentity a;
  ASSERT_TRUE(folder->IdentityOf("a.com", &a).ok());
  const std::string same_but_case = "A.COM";
  EXPECT_EQ(folder->RemedyEntry("a.com", &same_but_case, a, nullptr).number(),
            err::kFileAlreadyExists);
  EXPECT_EQ(testing::TempDir::Read(dir.File("a.com")), "first");
}

// A mount point's reparse data, which no mingw-w64 header declares.
struct MountPointData {
  DWORD ReparseTag;
  WORD ReparseDataLength;
  WORD Reserved;
  WORD SubstituteNameOffset;
  WORD SubstituteNameLength;
  WORD PrintNameOffset;
  WORD PrintNameLength;
  WCHAR PathBuffer[1];
};

// Makes `link` a link to the folder `target` (a symbolic link, else a
// junction); false when this system makes neither. Wine's
// CreateSymbolicLinkW may answer TRUE and make nothing, so the result is
// looked at.
bool MakeFolderLink(const std::string& link, const std::string& target) {
  const std::wstring wide_link = WideOf(link);
  const auto is_link = [&wide_link] {
    const DWORD a = ::GetFileAttributesW(wide_link.c_str());
    return a != INVALID_FILE_ATTRIBUTES &&
           (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  };
  using CreateLinkFunction = BOOLEAN(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
  const auto create_link = reinterpret_cast<CreateLinkFunction>(
      reinterpret_cast<void (*)()>(::GetProcAddress(
          ::GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkW")));
  // 1: a folder; 2: allowed without elevation in developer mode.
  if (create_link != nullptr &&
      create_link(wide_link.c_str(), WideOf(target).c_str(), 1 | 2) &&
      is_link()) {
    return true;
  }
  ::RemoveDirectoryW(wide_link.c_str());
  if (!::CreateDirectoryW(wide_link.c_str(), nullptr)) return false;
  const std::wstring substitute = L"\\??\\" + WideOf(target);
  const WORD bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  std::vector<char> buffer(sizeof(MountPointData) + bytes + 8, 0);
  auto* data = reinterpret_cast<MountPointData*>(buffer.data());
  data->ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
  // The substitute name and an empty print name, each with its NUL.
  data->ReparseDataLength = static_cast<WORD>(8 + bytes + 2 * sizeof(WCHAR));
  data->SubstituteNameLength = bytes;
  data->PrintNameOffset = static_cast<WORD>(bytes + sizeof(WCHAR));
  std::copy(substitute.begin(), substitute.end(), data->PathBuffer);
  const HANDLE h = ::CreateFileW(
      wide_link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool made = false;
  if (h != INVALID_HANDLE_VALUE) {
    DWORD returned = 0;
    made = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data,
                             8 + data->ReparseDataLength, nullptr, 0, &returned,
                             nullptr) != FALSE;
    ::CloseHandle(h);
  }
  if (made && is_link()) return true;
  ::RemoveDirectoryW(wide_link.c_str());
  return false;
}

// The core guarantee of the folder handles: once a folder is held, its
// path may be swapped for another folder or a link out of the tree, and
// what is read, renamed and deleted through it is still its own.
TEST_F(SystemWin32Test, HeldFolderActsOnItsOwnFilesWhenItsPathIsSwapped) {
  testing::TempDir tree, outside;
  ASSERT_TRUE(::CreateDirectoryA(tree.File("sub").c_str(), nullptr));
  tree.Write("sub\\v.com", "own");
  outside.Write("v.com", "outside");
  std::unique_ptr<Folder> top;
  ASSERT_TRUE(sys_->files.OpenFolder(tree.path(), &top).ok());
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(top->List("*.*", &entries).ok());
  FileIdentity sub_identity;
  ASSERT_NE(top->Attributes("sub", &sub_identity, nullptr),
            kInvalidFileAttributes);
  std::unique_ptr<Folder> sub;
  ASSERT_TRUE(top->OpenFolder("sub", sub_identity, &sub).ok());
  ASSERT_TRUE(sub->List("*.*", &entries).ok());
  FileIdentity own;
  ASSERT_TRUE(sub->IdentityOf("v.com", &own).ok());

  ASSERT_TRUE(
      ::MoveFileA(tree.File("sub").c_str(), tree.File("moved").c_str()));
  ASSERT_TRUE(::CreateDirectoryA(tree.File("sub").c_str(), nullptr));
  tree.Write("sub\\v.com", "decoy");
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(sub->OpenReadable("v.com", &file).ok());
  EXPECT_EQ(ReadAll(std::move(file)), "own");
  const std::string vir = "v.vir";
  if (RunningOnWine()) {
    // Wine would rename by the old path, the decoy: refused, untouched.
    const std::string* const new_names[] = {&vir, nullptr};
    for (const std::string* new_name : new_names) {
      EXPECT_EQ(sub->RemedyEntry("v.com", new_name, own, nullptr).number(),
                err::kFileChanged);
    }
    EXPECT_EQ(testing::TempDir::Read(tree.File("moved\\v.com")), "own");
    EXPECT_EQ(testing::TempDir::Read(tree.File("sub\\v.com")), "decoy");
    EXPECT_EQ(::GetFileAttributesA(tree.File("sub\\v.vir").c_str()),
              INVALID_FILE_ATTRIBUTES);
    return;
  }
  ASSERT_TRUE(sub->RemedyEntry("v.com", &vir, own, nullptr).ok());
  EXPECT_EQ(testing::TempDir::Read(tree.File("moved\\v.vir")), "own");
  EXPECT_EQ(testing::TempDir::Read(tree.File("sub\\v.com")), "decoy");
  ASSERT_TRUE(::DeleteFileA(tree.File("sub\\v.com").c_str()));
  ASSERT_TRUE(::RemoveDirectoryA(tree.File("sub").c_str()));

  if (!MakeFolderLink(tree.File("sub"), outside.path())) {
    GTEST_SKIP() << "this system makes neither symbolic links nor junctions";
  }
  // Gone before the temporary folders, whose removal might follow it.
  struct RemoveLink {
    std::string path;
    ~RemoveLink() { ::RemoveDirectoryA(path.c_str()); }
  } remove_link{tree.File("sub")};
  std::unique_ptr<Folder> again;
  EXPECT_EQ(top->OpenFolder("sub", sub_identity, &again).number(),
            err::kFolderChanged);
  EXPECT_EQ(again, nullptr);

  FileIdentity renamed;
  ASSERT_TRUE(sub->IdentityOf("v.vir", &renamed).ok());
  const std::string back = "v.com";
  ASSERT_TRUE(sub->RemedyEntry("v.vir", &back, renamed, nullptr).ok());
  EXPECT_EQ(testing::TempDir::Read(tree.File("moved\\v.com")), "own");
  ASSERT_TRUE(sub->RemedyEntry("v.com", nullptr, renamed, nullptr).ok());
  EXPECT_EQ(::GetFileAttributesA(tree.File("moved\\v.com").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(testing::TempDir::Read(outside.File("v.com")), "outside");
  EXPECT_EQ(::GetFileAttributesA(outside.File("v.vir").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

// A link inside the tree is renamed or deleted itself, by what it leads to.
TEST_F(SystemWin32Test, RemedyEntryActsOnALinkItselfCheckedByItsTarget) {
  testing::TempDir tree, outside;
  outside.Write("keep.com", "outside");
  if (!MakeFolderLink(tree.File("link"), outside.path())) {
    GTEST_SKIP() << "this system makes neither symbolic links nor junctions";
  }
  struct RemoveLink {
    std::string path;
    ~RemoveLink() { ::RemoveDirectoryA(path.c_str()); }
  } remove_link{tree.File("link")};
  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(sys_->files.OpenFolder(tree.path(), &folder).ok());
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(folder->List("*.*", &entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, EntryKind::kLink);
  FileIdentity target, link_identity;
  ASSERT_TRUE(sys_->files.IdentityOf(outside.path(), &target).ok());
  ASSERT_TRUE(folder->IdentityOf("link", &link_identity).ok());
  EXPECT_EQ(link_identity, target);
  FileIdentity other;
  ASSERT_TRUE(sys_->files.IdentityOf(outside.File("keep.com"), &other).ok());
  EXPECT_EQ(folder->RemedyEntry("link", nullptr, other, nullptr).number(),
            err::kFileChanged);
  const std::string renamed = "link.vir";
  ASSERT_TRUE(folder->RemedyEntry("link", &renamed, target, nullptr).ok());
  remove_link.path = tree.File("link.vir");
  EXPECT_NE(::GetFileAttributesA(tree.File("link.vir").c_str()) &
                FILE_ATTRIBUTE_REPARSE_POINT,
            0u);
  ASSERT_TRUE(folder->RemedyEntry("link.vir", nullptr, target, nullptr).ok());
  EXPECT_EQ(::GetFileAttributesA(tree.File("link.vir").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(testing::TempDir::Read(outside.File("keep.com")), "outside");
}

TEST_F(SystemWin32Test, FolderReachesAndRenamesFilesPastMaxPath) {
  testing::TempDir dir;
  const std::string part(60, 'd');
  std::string path = dir.path();
  std::vector<std::string> folders;
  for (int i = 0; i < 6; ++i) {
    path += "\\" + part;
    folders.push_back(path);
    ASSERT_TRUE(::CreateDirectoryW(WholeWide(path).c_str(), nullptr)) << i;
  }
  ASSERT_GT(path.size(), size_t{MAX_PATH});
  {
    const HANDLE h =
        ::CreateFileW(WholeWide(path + "\\deep.com").c_str(), GENERIC_WRITE, 0,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(h, "deep", 4, &written, nullptr));
    ::CloseHandle(h);
  }
  // The run-time's folder removal cannot reach that far.
  struct RemoveDeep {
    std::string path;
    std::vector<std::string> folders;
    ~RemoveDeep() {
      ::DeleteFileW(WholeWide(path + "\\deep.com").c_str());
      ::DeleteFileW(WholeWide(path + "\\deep.vir").c_str());
      for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        ::RemoveDirectoryW(WholeWide(*it).c_str());
      }
    }
  } remove_deep{path, folders};

  std::unique_ptr<Folder> folder;
  ASSERT_TRUE(sys_->files.OpenFolder(dir.path(), &folder).ok());
  std::vector<FolderEntry> entries;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(folder->List("*.*", &entries).ok()) << i;
    ASSERT_EQ(entries.size(), 1u) << i;
    EXPECT_EQ(entries[0].name, part);
    std::unique_ptr<Folder> inner = Enter(*folder, part);
    ASSERT_NE(inner, nullptr) << i;
    folder = std::move(inner);
  }
  ASSERT_TRUE(folder->List("*.com", &entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "deep.com");
  EXPECT_EQ(entries[0].kind, EntryKind::kFile);
  EXPECT_TRUE(entries[0].matches);
  int64_t length = 0;
  ASSERT_TRUE(folder->FileLength("deep.com", &length).ok());
  EXPECT_EQ(length, 4);
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(folder->OpenReadable("deep.com", &file).ok());
  EXPECT_EQ(ReadAll(std::move(file)), "deep");
  FileIdentity identity;
  ASSERT_TRUE(folder->IdentityOf("deep.com", &identity).ok());
  const std::string vir = "deep.vir";
  ASSERT_TRUE(folder->RemedyEntry("deep.com", &vir, identity, nullptr).ok());
  EXPECT_FALSE(ExistsWide(WholeWide(path + "\\deep.com")));
  EXPECT_TRUE(ExistsWide(WholeWide(path + "\\deep.vir")));
}

// A volatile key of our own under HKEY_CURRENT_USER\Software, deleted with
// its values when the test ends (and gone with the registry session even if
// the test dies).
class TestKey {
 public:
  TestKey()
      : path_("Software\\QuilScannerTest-" +
              std::to_string(::GetCurrentProcessId())) {
    created_ = ::RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr,
                                 REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                 &key_, nullptr) == ERROR_SUCCESS;
  }
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;
  ~TestKey() {
    if (!created_) return;
    ::RegCloseKey(key_);
    ::RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
  }

  bool created() const { return created_; }
  const std::string& path() const { return path_; }

  LONG Set(const std::string& name, DWORD type, std::string_view data) {
    return ::RegSetValueExA(key_, name.c_str(), 0, type,
                            reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()));
  }

 private:
  std::string path_;
  bool created_ = false;
  HKEY key_ = nullptr;
};

TEST_F(SystemWin32Test, RegistryOpensExistingKeys) {
  // KEY_READ: the machine key is not writable for everyone.
  constexpr uint32_t kKeyRead = 0x20019;
  const struct {
    uint32_t root;
    std::string key;
    int32_t status;
  } cases[] = {
      {kHkeyCurrentUser, "Software", kErrorSuccess},
      {kHkeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
       kErrorSuccess},
  };
  for (const auto& c : cases) {
    std::unique_ptr<RegistryKey> key;
    EXPECT_EQ(sys_->registry.RegOpenKeyExA(c.root, c.key, kKeyRead, &key),
              c.status)
        << std::hex << c.root << " " << c.key;
    EXPECT_EQ(key != nullptr, c.status == kErrorSuccess) << c.key;
  }
}

// A console child that blocks on reading a pipe nobody writes to, so it
// stays until it is told to go. The guard ends and reaps it whatever the
// test did.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (process_.get() == nullptr) return;
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), 10000);
  }

  // Starts `program` with `arguments`; waits until it has written its first
  // byte, so that it runs its own code with all its modules loaded.
  bool Start(const std::string& program, const std::string& arguments) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    OwnedHandle child_input, child_output;
    if (!::CreatePipe(child_input.out(), input_.out(), &inherit, 0) ||
        !::CreatePipe(output_.out(), child_output.out(), &inherit, 0) ||
        !::SetHandleInformation(input_.get(), HANDLE_FLAG_INHERIT, 0) ||
        !::SetHandleInformation(output_.get(), HANDLE_FLAG_INHERIT, 0)) {
      return false;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input.get();
    startup.hStdOutput = child_output.get();
    startup.hStdError = child_output.get();
    // A program deeper than MAX_PATH starts by its short name, as
    // CreateProcess takes no longer path.
    std::wstring wide = WideOf(program);
    if (wide.size() >= MAX_PATH) {
      const std::wstring whole = WholeWide(program);
      std::wstring short_name(32768, L'\0');
      const DWORD n =
          ::GetShortPathNameW(whole.c_str(), short_name.data(),
                              static_cast<DWORD>(short_name.size()));
      if (n == 0 || n >= short_name.size()) return false;
      short_name.resize(n);
      if (short_name.starts_with(L"\\\\?\\")) short_name.erase(0, 4);
      wide = short_name;
    }
    std::wstring command_line =
        L"\"" + wide + L"\" " +
        std::wstring(arguments.begin(), arguments.end());
    PROCESS_INFORMATION info = {};
    // No console: under Wine a console child gets a conhost that outlives
    // it and holds the test runner's output open.
    if (!::CreateProcessW(wide.c_str(), command_line.data(), nullptr, nullptr,
                          /*bInheritHandles=*/TRUE, DETACHED_PROCESS, nullptr,
                          nullptr, &startup, &info)) {
      return false;
    }
    *process_.out() = info.hProcess;
    ::CloseHandle(info.hThread);
    id_ = info.dwProcessId;
    // Only the child holds the writing end now: a child that dies breaks
    // the pipe instead of leaving the read waiting.
    child_output.Reset();
    char first = 0;
    DWORD got = 0;
    return ::ReadFile(output_.get(), &first, 1, &got, nullptr) && got == 1;
  }

  uint32_t id() const { return id_; }
  HANDLE process() const { return process_.get(); }
  // Lets go of an ended child, so that its program file may be renamed.
  void Close() { process_.Reset(); }

 private:
  OwnedHandle process_, input_, output_;
  uint32_t id_ = 0;
};

// The NT family lists bare names, and the exit code given reaches the
// process.
TEST_F(SystemWin32Test, ListsBareNamesAndEndsWithTheCodeGiven) {
  const std::string cmd = RawSystemDirectory() + "\\cmd.exe";
  ChildProcess child;
  // "pause" prompts, then waits for a key on the pipe.
  ASSERT_TRUE(child.Start(cmd, "/c pause"));

  auto snapshot = sys_->processes.CreateToolhelp32Snapshot(kSnapshotAll, 0);
  ASSERT_NE(snapshot, nullptr);
  std::string child_file, own_file;
  ProcessEntry process;
  for (bool more = snapshot->Process32First(&process); more;
       more = snapshot->Process32Next(&process)) {
    if (process.th32ProcessID == child.id()) child_file = process.szExeFile;
    if (process.th32ProcessID == sys_->processes.GetCurrentProcessId()) {
      own_file = process.szExeFile;
    }
  }
  EXPECT_EQ(Lower(TrimNull(child_file)), "cmd.exe");
  const std::string program = sys_->files.ProgramFile();
  EXPECT_EQ(Lower(TrimNull(own_file)),
            Lower(program.substr(program.find_last_of('\\') + 1)));

  auto killer = sys_->processes.OpenProcess(kProcessSynchronizeAndTerminate,
                                            false, child.id());
  ASSERT_NE(killer, nullptr);
  // An exit code the child never chooses itself shows it was ours.
  ASSERT_TRUE(killer->TerminateProcess(42));
  EXPECT_EQ(killer->WaitForSingleObject(1000), kWaitObject0);
  DWORD exit_code = 0;
  ASSERT_TRUE(::GetExitCodeProcess(child.process(), &exit_code));
  EXPECT_EQ(exit_code, 42u);
}

// A program deeper than MAX_PATH (started by its short name, as
// CreateProcess takes no longer path): the held process names a path that
// reaches the very file it runs, the process pass offers that path while
// the hand-over holds the process, the file is reached and renamed by its
// whole path, and once the process has ended the held process says so.
TEST_F(SystemWin32Test, HeldProcessNamesADeepProgramThatTheScanReaches) {
  testing::TempDir dir;
  std::string path = dir.path();
  std::vector<std::string> folders;
  while (path.size() <= MAX_PATH) {
    path += "\\" + std::string(60, 'd');
    folders.push_back(path);
    ASSERT_TRUE(::CreateDirectoryW(WholeWide(path).c_str(), nullptr));
  }
  const std::string program = path + "\\deep.exe";
  const std::string vir = path + "\\deep.VIR";
  struct RemoveDeep {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    ~RemoveDeep() {
      for (const std::string& f : files) ::DeleteFileW(WholeWide(f).c_str());
      for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        ::RemoveDirectoryW(WholeWide(*it).c_str());
      }
    }
  } remove_deep{{program, vir}, folders};
  ASSERT_TRUE(::CopyFileW(WholeWide(RawSystemDirectory() + "\\cmd.exe").c_str(),
                          WholeWide(program).c_str(), TRUE));
  ChildProcess child;
  ASSERT_TRUE(child.Start(program, "/c pause"));

  Status failure;
  std::unique_ptr<ProcessHandle> held = sys_->processes.OpenProcess(
      kProcessQueryAndTerminate, false, child.id(), &failure);
  ASSERT_NE(held, nullptr) << failure.number();
  std::string named, source;
  bool deleted = true;
  ASSERT_TRUE(held->ProgramFile(&named, &source, &deleted).ok());
  EXPECT_EQ(Lower(named.substr(named.find_last_of('\\') + 1)), "deep.exe");
  EXPECT_EQ(source, "");
  EXPECT_FALSE(deleted);
  FileIdentity running, at_path, by_whole_path;
  ASSERT_TRUE(held->ProgramFileIdentity(&running).ok());
  ASSERT_TRUE(sys_->files.IdentityOf(named, &at_path).ok()) << named;
  ASSERT_TRUE(sys_->files.IdentityOf(program, &by_whole_path).ok());
  EXPECT_EQ(at_path.index, running.index);
  EXPECT_EQ(by_whole_path.index, running.index);

  testing::FakeWindow window;
  std::vector<std::string> offered;
  window.on_identify = [&](const std::string& xfil) {
    if (window.TerminateVirEnabled() &&
        window.TerminateVirTag() ==
            SignedText(static_cast<int32_t>(child.id()))) {
      offered.push_back(xfil);
      EXPECT_NE(window.TerminateVirProcess(), nullptr);
    }
    return false;
  };
  ScanProcesses(*sys_, window);
  EXPECT_EQ(offered, std::vector<std::string>{named});

  ASSERT_TRUE(held->TerminateProcess(42));
  ASSERT_EQ(held->WaitForSingleObject(1000), kWaitObject0);
  EXPECT_EQ(held->ProgramFile(&named, &source, &deleted).number(),
            err::kProcessEnded);
  EXPECT_EQ(KillProcess(sys_->processes, child.id(), held.get(), running),
            Ending::kAlreadyEnded);
  held.reset();
  child.Close();
  std::string renamed;
  const Status s = RemedyIdentifiedFile(sys_->files, program, /*rename=*/true,
                                        by_whole_path, &renamed);
  EXPECT_TRUE(s.ok()) << s.number();
  EXPECT_EQ(renamed, vir);
  EXPECT_TRUE(ExistsWide(WholeWide(vir)));
}

class Win32ScratchKey final : public ScratchKey {
 public:
  bool created() const { return key_.created(); }
  const std::string& path() const override { return key_.path(); }
  bool Set(const std::string& name, uint32_t type,
           const std::string& data) override {
    return key_.Set(name, type, data) == ERROR_SUCCESS;
  }

 private:
  TestKey key_;
};

class Win32WaitingChild final : public WaitingChild {
 public:
  uint32_t id() const override { return child_.id(); }
  ChildProcess& child() { return child_; }

 private:
  ChildProcess child_;
};

}  // namespace

std::unique_ptr<RootedSeams> NewRootedSeams(FileSystem& /*native*/) {
  return nullptr;
}

std::unique_ptr<ScratchKey> MakeNativeScratchKey() {
  auto key = std::make_unique<Win32ScratchKey>();
  if (!key->created()) return nullptr;
  return key;
}

std::unique_ptr<WaitingChild> StartWaitingChild(std::string* program) {
  *program = RawSystemDirectory() + "\\cmd.exe";
  auto child = std::make_unique<Win32WaitingChild>();
  // "pause" prompts, then waits for a key on the pipe.
  if (!child->child().Start(*program, "/c pause")) return nullptr;
  return child;
}

}  // namespace quil
