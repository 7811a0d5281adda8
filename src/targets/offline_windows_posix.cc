#include <errno.h>
#include <fcntl.h>
#include <hivex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "base/text.h"
#include "targets/offline_windows.h"
#include "targets/path_helpers.h"
#include "targets/startup_areas.h"

namespace quil {

namespace {

constexpr char kSoftwareHive[] = "Windows\\System32\\config\\SOFTWARE";
constexpr char kSystemFolder[] = "Windows\\System32";
constexpr char kUserHive[] = "NTUSER.DAT";
constexpr char kCurrentVersionKey[] = "Microsoft\\Windows NT\\CurrentVersion";
constexpr char kProfileListKey[] =
    "Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr char kUserShellFoldersKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
    "Folders";
// hivex reads the whole hive into memory; real SOFTWARE hives stay far
// below this, a larger file is no hive worth the memory.
constexpr int64_t kLargestHive = int64_t{1} << 30;
constexpr uint32_t kRegExpandSz = 2;
constexpr int32_t kErrorInvalidHandle = 6;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorWriteFault = 29;

struct HiveCloser {
  void operator()(hive_h* h) const { hivex_close(h); }
};
using HivePtr = std::unique_ptr<hive_h, HiveCloser>;

struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};
template <typename T>
using Malloced = std::unique_ptr<T, FreeDeleter>;

// A descriptor closed on destruction.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, telling whether the last writes reached the file.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

// The type hivex wrote: a hive may hold any number there, which the enum
// has no name for, so it is read as the number it is.
uint32_t TypeCode(const hive_type& t) {
  static_assert(sizeof(hive_type) == sizeof(uint32_t));
  uint32_t code;
  std::memcpy(&code, &t, sizeof code);
  return code;
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::vector<std::string> SplitWindowsPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::string Reason(int error) {
  switch (error) {
    case ENOENT:
      return "not found";
    case EACCES:
    case EPERM:
      return "access denied";
    case EROFS:
      return "the file system is mounted read-only";
    case ENOSPC:
      return "the disk is full";
    case ENOMEM:
      return "out of memory";
    case EIO:
      return "I/O error";
    default:
      return "not a registry hive, or a damaged one";
  }
}

// UTF-16LE of the UTF-8 text `text`, as the hive stores text.
std::string Utf16(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code = c;
    size_t n = 1;
    if (c >= 0xF0) {
      n = 4;
      code = c & 0x07;
    } else if (c >= 0xE0) {
      n = 3;
      code = c & 0x0F;
    } else if (c >= 0xC0) {
      n = 2;
      code = c & 0x1F;
    }
    if (i + n > text.size()) {
      n = 1;
      code = c;
    } else {
      for (size_t k = 1; k < n; ++k) {
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      }
    }
    i += n;
    const auto put = [&out](uint32_t unit) {
      out.push_back(static_cast<char>(unit & 0xFF));
      out.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    if (code >= 0x10000) {
      code -= 0x10000;
      put(0xD800 | (code >> 10));
      put(0xDC00 | (code & 0x3FF));
    } else {
      put(code);
    }
  }
  return out;
}

std::string StampText(const LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  return text;
}

// One hive file, read whole into memory (a mapping would fault if the file
// shrank under it), and its safe writing.
class Hive {
 public:
  static std::unique_ptr<Hive> Open(System& files, const std::string& path,
                                    std::string* why) {
    int64_t length = 0;
    if (const Status s = files.FileLength(path, &length); !s.ok()) {
      *why = "cannot be read (not found)";
      return nullptr;
    }
    if (length > kLargestHive) {
      *why = "cannot be read (larger than any registry hive)";
      return nullptr;
    }
    std::unique_ptr<Hive> hive(new Hive(files, path));
    if (!hive->Load(why)) return nullptr;
    return hive;
  }

  const std::string& path() const { return path_; }
  hive_h* h() const { return h_.get(); }

  // Gives `name` of `node` the type `type` and the data `data` (UTF-16LE
  // for text), on disk too. On failure the hive stays as it was, in memory
  // and on disk, and `*why` says why.
  bool SetValue(hive_node_h node, const std::string& name, uint32_t type,
                const std::string& data, std::string* told, std::string* why) {
    if (!Writable(why)) return false;
    if (!BackUp(told, why)) return false;
    std::string key = name;
    std::string value = data;
    hive_set_value v{key.data(), static_cast<hive_type>(type), value.size(),
                     value.data()};
    if (hivex_node_set_value(h(), node, &v, 0) != 0) {
      *why = "the hive cannot be changed (" + Reason(errno) + ")";
      Reload();
      return false;
    }
    if (!Commit(why)) {
      Reload();
      return false;
    }
    return true;
  }

 private:
  Hive(System& files, std::string path)
      : files_(files), path_(std::move(path)), folder_(FolderOf(path_, '/')) {}

  bool Load(std::string* why) {
    errno = 0;
    hive_h* h = hivex_open(path_.c_str(), HIVEX_OPEN_WRITE);
    if (h == nullptr) {
      *why = "cannot be read (" + Reason(errno) + ")";
      return false;
    }
    h_.reset(h);
    return true;
  }

  void Reload() {
    std::string ignored;
    h_.reset();
    Load(&ignored);
  }

  // Refuses a hive that Windows may still change: the two sequence numbers
  // of its base block differ while transaction logs wait to be applied
  // (also after hibernation or Fast Startup). hivex does not show them.
  bool Writable(std::string* why) {
    struct stat st;
    if (lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      *why = "the hive is not a plain file";
      return false;
    }
    unsigned char base[12] = {};
    ScopedFd fd(open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0 || read(fd.get(), base, sizeof base) != sizeof base) {
      *why = "the hive cannot be read (" + Reason(errno) + ")";
      return false;
    }
    const auto le32 = [&base](int at) {
      return uint32_t{base[at]} | uint32_t{base[at + 1]} << 8 |
             uint32_t{base[at + 2]} << 16 | uint32_t{base[at + 3]} << 24;
    };
    if (le32(4) != le32(8)) {
      *why =
          "Windows left the hive dirty (changes wait in its transaction "
          "logs: Windows hibernated, shut down with Fast Startup or "
          "crashed); start Windows and shut it down fully first";
      return false;
    }
    struct statvfs vfs;
    if (statvfs(folder_.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0) {
      *why = "the file system is mounted read-only";
      return false;
    }
    if (access(folder_.c_str(), W_OK) != 0) {
      *why = "its folder cannot be written (" + Reason(errno) + ")";
      return false;
    }
    return true;
  }

  // Copies the hive as it is on disk beside it, once.
  bool BackUp(std::string* told, std::string* why) {
    if (backed_up_) return true;
    std::string bytes;
    {
      ScopedFd in(open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      if (in.get() < 0) {
        *why = "no backup could be made (" + Reason(errno) + ")";
        return false;
      }
      char buffer[65536];
      for (;;) {
        const ssize_t got = read(in.get(), buffer, sizeof buffer);
        if (got < 0) {
          *why = "no backup could be made (" + Reason(errno) + ")";
          return false;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
      }
    }
    const std::string base = path_ + ".quil-backup-" + StampText(files_.Now());
    for (int n = 1; n < 100; ++n) {
      const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
      ScopedFd out(open(name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0600));
      if (out.get() < 0 && errno == EEXIST) continue;
      bool done = out.get() >= 0;
      for (size_t at = 0; done && at < bytes.size();) {
        const ssize_t put =
            write(out.get(), bytes.data() + at, bytes.size() - at);
        if (put <= 0) {
          done = false;
          break;
        }
        at += static_cast<size_t>(put);
      }
      done = done && fsync(out.get()) == 0;
      const int error = errno;
      done = out.Close() && done;
      if (!done) {
        unlink(name.c_str());
        *why = "no backup could be made (" + Reason(error) + ")";
        return false;
      }
      backed_up_ = true;
      *told = path_ + "\tbackup kept as " + name;
      return true;
    }
    *why = "no backup could be made (too many backups of this time)";
    return false;
  }

  // The new hive goes to a temporary file of the same folder, reaches the
  // disk and only then takes the old one's name: a crash or a full disk
  // leaves the old hive or the new one, never half of one.
  bool Commit(std::string* why) {
    std::string temp = path_ + ".quil-new-XXXXXX";
    ScopedFd fd(mkstemp(temp.data()));
    if (fd.get() < 0) {
      *why = "no new hive could be written (" + Reason(errno) + ")";
      return false;
    }
    const auto fail = [&](int error) {
      unlink(temp.c_str());
      *why = "no new hive could be written (" + Reason(error) + ")";
      return false;
    };
    if (hivex_commit(h(), temp.c_str(), 0) != 0) return fail(errno);
    struct stat st;
    if (stat(path_.c_str(), &st) == 0) {
      // Best effort: the mode and owner of the old hive.
      (void)fchmod(fd.get(), st.st_mode & 07777);
      (void)fchown(fd.get(), st.st_uid, st.st_gid);
    }
    if (fsync(fd.get()) != 0) return fail(errno);
    if (!fd.Close()) return fail(errno);
    if (rename(temp.c_str(), path_.c_str()) != 0) return fail(errno);
    ScopedFd dir(open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)fsync(dir.get());
    return true;
  }

  System& files_;
  const std::string path_;
  const std::string folder_;
  HivePtr h_;
  bool backed_up_ = false;
};

// The node at the key path `parts` below `node`; 0 when missing. hivex
// compares key names without case, as Windows does.
hive_node_h FindNode(hive_h* h, hive_node_h node,
                     const std::vector<std::string>& parts, size_t first = 0) {
  for (size_t i = first; i < parts.size() && node != 0; ++i) {
    node = hivex_node_get_child(h, node, parts[i].c_str());
  }
  return node;
}

// The text of `name` in `node`: nullopt when missing or no text.
std::optional<std::string> TextValue(hive_h* h, hive_node_h node,
                                     const char* name) {
  if (node == 0) return std::nullopt;
  const hive_value_h value = hivex_node_get_value(h, node, name);
  if (value == 0) return std::nullopt;
  hive_type type;
  size_t length = 0;
  if (hivex_value_type(h, value, &type, &length) != 0 ||
      (TypeCode(type) != kRegSz && TypeCode(type) != kRegExpandSz)) {
    return std::nullopt;
  }
  Malloced<char> text(hivex_value_string(h, value));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

class OfflineWindows;

// An open key of one of the installation's hives.
class OfflineKey final : public RegistryKey {
 public:
  // `startup_view`: the shell folders key of a profile, whose "Startup"
  // comes from User Shell Folders when Shell Folders lacks it, mapped
  // under the root. `hive` and `owner` outlive the key.
  OfflineKey(OfflineWindows& owner, Hive& hive, std::string shown,
             hive_node_h node, hive_node_h fallback, bool startup_view)
      : owner_(owner),
        hive_(hive),
        shown_(std::move(shown)),
        node_(node),
        fallback_(fallback),
        startup_view_(startup_view) {}

  int32_t RegQueryValueExA(const std::string& name, uint32_t* type,
                           std::string* data, uint32_t* data_length) override;

  int32_t RegEnumValueA(uint32_t index, std::string* name,
                        uint32_t* name_length, uint32_t* type,
                        std::string* data, uint32_t* data_length) override {
    if (closed_) return kErrorInvalidHandle;
    if (node_ == 0) return kErrorNoMoreItems;
    // hivex fails the whole list for one damaged entry: no value of the
    // key can be told then, so it is the key's failure, not the end.
    Malloced<hive_value_h> values(hivex_node_values(hive_.h(), node_));
    if (!values) return kErrorRegistryCorrupt;
    size_t count = 0;
    while (values.get()[count] != 0) ++count;
    if (index >= count) return kErrorNoMoreItems;
    const hive_value_h value = values.get()[index];
    // A name that cannot be read is no empty name: that would be the
    // key's default value.
    Malloced<char> key(hivex_value_key(hive_.h(), value));
    if (!key) return kErrorInvalidData;
    const std::string value_name = key.get();
    const uint32_t name_room = *name_length;
    *name = std::string(name_room, ' ');
    if (value_name.size() + 1 > name_room) {
      *name_length = static_cast<uint32_t>(value_name.size());
      return kErrorMoreData;
    }
    name->replace(0, value_name.size(), value_name);
    (*name)[value_name.size()] = '\0';
    *name_length = static_cast<uint32_t>(value_name.size());
    uint32_t value_type = 0;
    std::string bytes;
    if (!Read(value, &value_type, &bytes)) return kErrorInvalidData;
    return Fill(value_type, bytes, type, data, data_length);
  }

  int32_t RegSetValueExA(const std::string& name, uint32_t type,
                         std::string_view data) override;

  int32_t RegCloseKey() override {
    if (closed_) return kErrorInvalidHandle;
    closed_ = true;
    return kErrorSuccess;
  }

 private:
  // The type and data of `value`, text as UTF-8 with its NUL.
  bool Read(hive_value_h value, uint32_t* type, std::string* bytes) {
    hive_type t;
    size_t length = 0;
    if (hivex_value_type(hive_.h(), value, &t, &length) != 0) return false;
    *type = TypeCode(t);
    if (*type == kRegSz || *type == kRegExpandSz) {
      // Data that cannot be read is no empty text.
      Malloced<char> text(hivex_value_string(hive_.h(), value));
      if (!text) return false;
      *bytes = text.get();
      bytes->push_back('\0');
      return true;
    }
    size_t got = 0;
    Malloced<char> raw(hivex_value_value(hive_.h(), value, &t, &got));
    if (!raw) return false;
    bytes->assign(raw.get(), got);
    return true;
  }

  static int32_t Fill(uint32_t value_type, const std::string& bytes,
                      uint32_t* type, std::string* data,
                      uint32_t* data_length) {
    *type = value_type;
    const uint32_t room = *data_length;
    *data_length = static_cast<uint32_t>(bytes.size());
    if (bytes.size() > room) return kErrorMoreData;
    *data = std::string(room, ' ');
    data->replace(0, bytes.size(), bytes);
    return kErrorSuccess;
  }

  OfflineWindows& owner_;
  Hive& hive_;
  const std::string shown_;
  hive_node_h node_;
  hive_node_h fallback_;
  const bool startup_view_;
  bool closed_ = false;
};

class OfflineWindows final : public OfflineSystem {
 public:
  OfflineWindows(System& files, std::string root, OfflineLog log)
      : files_(files), root_(std::move(root)), log_(std::move(log)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  }

  bool Open(std::string* why) {
    const std::optional<std::string> software = Map(kSoftwareHive);
    std::string reason;
    if (software) software_ = Hive::Open(files_, *software, &reason);
    if (!software_) {
      *why = "the SOFTWARE hive " +
             (software ? reason : std::string("cannot be read (not found)"));
      return false;
    }
    const hive_node_h version =
        FindNode(software_->h(), hivex_root(software_->h()),
                 SplitWindowsPath(kCurrentVersionKey));
    if (const auto system_root =
            TextValue(software_->h(), version, "SystemRoot");
        system_root && system_root->size() >= 2 && (*system_root)[1] == ':') {
      system_drive_ = system_root->substr(0, 2);
    }
    FindProfiles();
    return true;
  }

  // Maps the Windows path `path` (variables of the system drive expanded)
  // to the path under the root: nullopt for another drive or a way out.
  std::optional<std::string> Map(std::string path,
                                 const std::string& profile = {}) {
    path = Expand(path, profile);
    if (path.size() >= 2 && path[1] == ':') {
      if (!EqualNoCase(path.substr(0, 2), system_drive_)) return std::nullopt;
      path.erase(0, 2);
    }
    std::string mapped = root_;
    bool looking = true;
    for (const std::string& part : SplitWindowsPath(path)) {
      if (part == ".") continue;
      if (part == "..") return std::nullopt;
      std::string name = part;
      if (looking) {
        if (const auto found = FindNoCase(mapped, part)) {
          name = *found;
        } else {
          looking = false;
        }
      }
      mapped += "/" + name;
    }
    return mapped;
  }

  void Tell(const std::string& line) {
    if (log_) log_(line);
  }

  // OfflineSystem.
  const std::string& Root() const override { return root_; }
  const std::vector<std::string>& Profiles() const override {
    return profiles_;
  }
  std::string ProfileHive(size_t index) const override {
    return profile_hives_.at(index);
  }
  Status SelectProfile(size_t index, std::string* why) override {
    user_.reset();
    user_windows_path_.clear();
    std::string reason;
    user_ = Hive::Open(files_, profile_hives_.at(index), &reason);
    if (!user_) {
      *why = "the user hive " + reason;
      return Status::Error(err::kPathFileAccess);
    }
    user_windows_path_ = profile_windows_paths_.at(index);
    return Status::Ok();
  }

  // System: the registry from the hives.
  uint32_t GetSystemDirectoryA(std::string* buffer, uint32_t size) override {
    *buffer = std::string(size, '\0');
    const std::optional<std::string> folder = Map(kSystemFolder);
    if (!folder || !DirExists(files_, *folder) || folder->size() >= size) {
      return 0;
    }
    buffer->replace(0, folder->size(), *folder);
    return static_cast<uint32_t>(folder->size());
  }

  int32_t RegOpenKeyExA(uint32_t root, const std::string& key,
                        uint32_t /*access*/,
                        std::unique_ptr<RegistryKey>* opened) override {
    opened->reset();
    const std::vector<std::string> parts = SplitWindowsPath(key);
    if (root == kHkeyLocalMachine) {
      if (parts.empty() || !EqualNoCase(parts[0], "Software")) {
        return kErrorFileNotFound;
      }
      const hive_node_h node = FindNode(
          software_->h(), hivex_root(software_->h()), parts, /*first=*/1);
      if (node == 0) return kErrorFileNotFound;
      *opened = std::make_unique<OfflineKey>(
          *this, *software_, "HKEY_LOCAL_MACHINE\\" + key, node, 0, false);
      return kErrorSuccess;
    }
    if (root != kHkeyCurrentUser || !user_) return kErrorFileNotFound;
    hive_h* h = user_->h();
    const hive_node_h node = FindNode(h, hivex_root(h), parts);
    hive_node_h fallback = 0;
    const bool startup_view = EqualNoCase(key, kShellFoldersKey);
    if (startup_view) {
      fallback =
          FindNode(h, hivex_root(h), SplitWindowsPath(kUserShellFoldersKey));
    }
    if (node == 0 && fallback == 0) return kErrorFileNotFound;
    *opened =
        std::make_unique<OfflineKey>(*this, *user_, "HKEY_CURRENT_USER\\" + key,
                                     node, fallback, startup_view);
    return kErrorSuccess;
  }

  const std::string& user_windows_path() const { return user_windows_path_; }

  // No processes run in an offline installation.
  std::unique_ptr<Snapshot> CreateToolhelp32Snapshot(uint32_t,
                                                     uint32_t) override {
    return nullptr;
  }
  std::unique_ptr<ProcessHandle> OpenProcess(uint32_t, bool, uint32_t,
                                             Status* failure) override {
    // An installation at rest runs nothing.
    if (failure != nullptr) *failure = Status::Error(err::kProcessEnded);
    return nullptr;
  }

  // System: the files are the native System's.
  std::unique_ptr<FileSearch> FindFirstFileA(const std::string& pattern,
                                             FindData* data,
                                             Status* failure) override {
    return files_.FindFirstFileA(pattern, data, failure);
  }
  uint32_t GetFileAttributesA(const std::string& path,
                              Status* failure) override {
    return files_.GetFileAttributesA(path, failure);
  }
  uint32_t GetCurrentProcessId() override {
    return files_.GetCurrentProcessId();
  }
  Status Rename(const std::string& from, const std::string& to) override {
    return files_.Rename(from, to);
  }
  Status OpenFolder(const std::string& path,
                    std::unique_ptr<Folder>* folder) override {
    return files_.OpenFolder(path, folder);
  }
  Status RemedyFile(const std::string& path, const std::string* new_path,
                    const FileIdentity& identified) override {
    return files_.RemedyFile(path, new_path, identified);
  }
  Status CurrentFolderOfDrive(const std::string& path,
                              std::string* folder) override {
    return files_.CurrentFolderOfDrive(path, folder);
  }
  Status ChangeFolder(const std::string& path) override {
    return files_.ChangeFolder(path);
  }
  Status FullPath(const std::string& path, std::string* full) override {
    return files_.FullPath(path, full);
  }
  Status FileLength(const std::string& path, int64_t* length) override {
    return files_.FileLength(path, length);
  }
  Status ModifiedTime(const std::string& path, LocalTime* time) override {
    return files_.ModifiedTime(path, time);
  }
  Status SetModifiedTime(const std::string& path,
                         const LocalTime& time) override {
    return files_.SetModifiedTime(path, time);
  }
  Status IdentityOf(const std::string& path, FileIdentity* identity) override {
    return files_.IdentityOf(path, identity);
  }
  Status OpenReadable(const std::string& path,
                      std::unique_ptr<ReadableFile>* file) override {
    return files_.OpenReadable(path, file);
  }
  Status CreateWritable(const std::string& path,
                        std::unique_ptr<WritableFile>* file) override {
    return files_.CreateWritable(path, file);
  }
  Status RenameReplacing(const std::string& from,
                         const std::string& to) override {
    return files_.RenameReplacing(from, to);
  }
  Status RemoveFile(const std::string& path) override {
    return files_.RemoveFile(path);
  }
  LocalTime Now() override { return files_.Now(); }
  std::optional<std::string> EnvironmentVariable(
      const std::string& name) override {
    return files_.EnvironmentVariable(name);
  }
  std::string ProgramFile() override { return files_.ProgramFile(); }
  char PathSeparator() const override { return files_.PathSeparator(); }

 private:
  // The entry of `folder` named `name` without case: the exact name when
  // it is there, else the first that differs only by case.
  std::optional<std::string> FindNoCase(const std::string& folder,
                                        const std::string& name) {
    if (name.find_first_of("*?") != std::string::npos) return std::nullopt;
    FindData data;
    std::unique_ptr<FileSearch> search =
        files_.FindFirstFileA(folder + "/" + name, &data, nullptr);
    std::optional<std::string> found;
    for (bool more = search != nullptr; more;
         more = search->FindNextFileA(&data)) {
      std::string entry = TrimNull(data.cFileName);
      if (entry == name) return entry;
      if (!found && EqualNoCase(entry, name)) found = std::move(entry);
    }
    return found;
  }

  // %SystemDrive%, %SystemRoot%, %windir% and %USERPROFILE% (the profile's
  // Windows path) expanded, names without case; others stay.
  std::string Expand(const std::string& text, const std::string& profile) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
      const size_t open = text.find('%', at);
      const size_t close =
          open == std::string::npos ? open : text.find('%', open + 1);
      if (close == std::string::npos) {
        out += text.substr(at);
        break;
      }
      out += text.substr(at, open - at);
      const std::string name = text.substr(open + 1, close - open - 1);
      if (EqualNoCase(name, "SystemDrive")) {
        out += system_drive_;
      } else if (EqualNoCase(name, "SystemRoot") ||
                 EqualNoCase(name, "windir")) {
        out += system_drive_ + "\\Windows";
      } else if (EqualNoCase(name, "USERPROFILE") && !profile.empty()) {
        out += profile;
      } else {
        out += text.substr(open, close - open + 1);
        at = close + 1;
        continue;
      }
      at = close + 1;
    }
    return out;
  }

  // The folder `folder` as a profile when it holds an NTUSER.DAT that was
  // not seen before.
  void AddProfile(const std::string& folder, const std::string& windows_path,
                  std::set<std::pair<uint64_t, uint64_t>>* seen) {
    const std::optional<std::string> hive = FindNoCase(folder, kUserHive);
    if (!hive) return;
    const std::string file = folder + "/" + *hive;
    if (!FileExists(files_, file)) return;
    FileIdentity id;
    if (files_.IdentityOf(file, &id).ok() &&
        !seen->insert({id.volume, id.index}).second) {
      return;
    }
    profiles_.push_back(folder);
    profile_hives_.push_back(file);
    profile_windows_paths_.push_back(windows_path);
  }

  // The profiles of ProfileList; with none of them there, the folders of
  // Users and Documents and Settings that hold a user hive.
  void FindProfiles() {
    std::set<std::pair<uint64_t, uint64_t>> seen;
    hive_h* h = software_->h();
    const hive_node_h list =
        FindNode(h, hivex_root(h), SplitWindowsPath(kProfileListKey));
    if (list != 0) {
      Malloced<hive_node_h> children(hivex_node_children(h, list));
      for (size_t i = 0; children && children.get()[i] != 0; ++i) {
        const auto image = TextValue(h, children.get()[i], "ProfileImagePath");
        if (!image) continue;
        const std::string windows_path = Expand(*image, {});
        if (const auto folder = Map(windows_path)) {
          AddProfile(*folder, windows_path, &seen);
        }
      }
    }
    if (!profiles_.empty()) return;
    for (const char* parent : {"Users", "Documents and Settings"}) {
      const std::optional<std::string> folder = Map(parent);
      if (!folder) continue;
      FindData data;
      std::unique_ptr<FileSearch> search =
          files_.FindFirstFileA(*folder + "/*", &data, nullptr);
      std::vector<std::string> names;
      for (bool more = search != nullptr; more;
           more = search->FindNextFileA(&data)) {
        const std::string name = TrimNull(data.cFileName);
        if (name != "." && name != "..") names.push_back(name);
      }
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        if (DirExists(files_, *folder + "/" + name)) {
          AddProfile(*folder + "/" + name,
                     system_drive_ + "\\" + parent + "\\" + name, &seen);
        }
      }
    }
  }

  System& files_;
  std::string root_;
  OfflineLog log_;
  std::string system_drive_ = "C:";
  std::unique_ptr<Hive> software_;
  std::unique_ptr<Hive> user_;
  std::string user_windows_path_;
  std::vector<std::string> profiles_;
  std::vector<std::string> profile_hives_;
  std::vector<std::string> profile_windows_paths_;
};

int32_t OfflineKey::RegQueryValueExA(const std::string& name, uint32_t* type,
                                     std::string* data, uint32_t* data_length) {
  if (closed_) return kErrorInvalidHandle;
  hive_h* h = hive_.h();
  if (!startup_view_) {
    const hive_value_h value =
        node_ == 0 ? 0 : hivex_node_get_value(h, node_, name.c_str());
    if (value == 0) return kErrorFileNotFound;
    uint32_t value_type = 0;
    std::string bytes;
    if (!Read(value, &value_type, &bytes)) return kErrorFileNotFound;
    return Fill(value_type, bytes, type, data, data_length);
  }
  // A path of the profile's Startup folder, as Shell Folders holds it or
  // as User Shell Folders gives it with its variables.
  std::optional<std::string> path = TextValue(h, node_, name.c_str());
  if (!path) path = TextValue(h, fallback_, name.c_str());
  if (!path) return kErrorFileNotFound;
  const std::optional<std::string> mapped =
      owner_.Map(*path, owner_.user_windows_path());
  if (!mapped) return kErrorFileNotFound;
  return Fill(kRegSz, *mapped + std::string(1, '\0'), type, data, data_length);
}

int32_t OfflineKey::RegSetValueExA(const std::string& name, uint32_t type,
                                   std::string_view data) {
  if (closed_) return kErrorInvalidHandle;
  if (node_ == 0) return kErrorFileNotFound;
  std::string bytes(data);
  if (type == kRegSz || type == kRegExpandSz) bytes = Utf16(bytes);
  std::string told;
  std::string why;
  const bool done = hive_.SetValue(node_, name, type, bytes, &told, &why);
  if (!told.empty()) owner_.Tell(told);
  const std::string place = shown_ + "\\" + name;
  if (!done) {
    owner_.Tell(place + "\tvalue not blanked: " + why);
    return why.find("access denied") != std::string::npos ? kErrorAccessDenied
                                                          : kErrorWriteFault;
  }
  owner_.Tell(place + "\tvalue blanked in " + hive_.path());
  return kErrorSuccess;
}

// File systems that never hold an installation: not worth a look.
bool PseudoFileSystem(const std::string& type) {
  static const char* const kTypes[] = {
      "proc",   "sysfs",       "cgroup",   "cgroup2", "devtmpfs",
      "devpts", "mqueue",      "debugfs",  "tracefs", "securityfs",
      "pstore", "bpf",         "configfs", "fusectl", "hugetlbfs",
      "autofs", "binfmt_misc", "efivarfs", "nsfs",    "rpc_pipefs"};
  for (const char* t : kTypes) {
    if (type == t) return true;
  }
  return false;
}

// A mount point as mountinfo writes it: blanks, tabs, line ends and
// backslashes as octal escapes.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
        field[i + 1] <= '3') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 +
                                      (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

class NativeFinder final : public InstallationFinder {
 public:
  explicit NativeFinder(System& native) : native_(native) {}

  std::vector<std::string> Roots() override {
    if (const auto named = native_.EnvironmentVariable("QUIL_WINDOWS_ROOT");
        named && !named->empty()) {
      return {*named};
    }
    std::vector<std::string> roots;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (const std::string& mount : MountPoints()) {
      OfflineWindows probe(native_, mount, nullptr);
      const std::optional<std::string> hive = probe.Map(kSoftwareHive);
      if (!hive || !FileExists(native_, *hive)) continue;
      FileIdentity id;
      if (native_.IdentityOf(mount, &id).ok() &&
          !seen.insert({id.volume, id.index}).second) {
        continue;
      }
      roots.push_back(mount);
    }
    return roots;
  }

  Status Open(const std::string& root, OfflineLog log,
              std::unique_ptr<OfflineSystem>* opened,
              std::string* why) override {
    auto sys = std::make_unique<OfflineWindows>(native_, root, std::move(log));
    if (!sys->Open(why)) return Status::Error(err::kPathFileAccess);
    *opened = std::move(sys);
    return Status::Ok();
  }

 private:
  std::vector<std::string> MountPoints() {
    std::unique_ptr<ReadableFile> file;
    if (!native_.OpenReadable("/proc/self/mountinfo", &file).ok()) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
      size_t got = 0;
      if (!file->Read(buffer, sizeof buffer, &got).ok() || got == 0) break;
      text.append(buffer, got);
    }
    std::vector<std::string> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::vector<std::string> f;
      std::string field;
      while (fields >> field) f.push_back(field);
      // id parent major:minor root mount-point options ... - type source
      size_t dash = 0;
      while (dash < f.size() && f[dash] != "-") ++dash;
      if (f.size() < 5 || dash + 1 >= f.size()) continue;
      if (PseudoFileSystem(f[dash + 1])) continue;
      mounts.push_back(Unescape(f[4]));
    }
    return mounts;
  }

  System& native_;
};

}  // namespace

std::unique_ptr<InstallationFinder> NewNativeInstallationFinder(
    System& native) {
  return std::make_unique<NativeFinder>(native);
}

}  // namespace quil
