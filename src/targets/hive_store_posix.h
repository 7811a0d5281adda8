// One registry hive file of an installation scanned offline, read whole
// through hivex, and its careful writing: under a lock on its folder, only
// while the file on disk is still the one loaded, after a backup beside
// it, through a temporary file renamed into place. Linux only.

#ifndef QUIL_TARGETS_HIVE_STORE_POSIX_H_
#define QUIL_TARGETS_HIVE_STORE_POSIX_H_

#include <hivex.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/scoped_fd_posix.h"

namespace quil {

inline constexpr uint32_t kRegExpandSz = 2;

struct HiveCloser {
  void operator()(hive_h* h) const { hivex_close(h); }
};
using HivePtr = std::unique_ptr<hive_h, HiveCloser>;

struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};
template <typename T>
using Malloced = std::unique_ptr<T, FreeDeleter>;

// The type hivex wrote: a hive may hold any number there, which the enum
// has no name for, so it is read as the number it is.
uint32_t TypeCode(const hive_type& t);

// What lines about a hive say of the errno `error`.
std::string Reason(int error);

// UTF-16LE of the UTF-8 text `text`, as the hive stores text.
std::string Utf16(std::string_view text);

// The node at the key path `parts` below `node`; 0 when missing. hivex
// compares key names without case, as Windows does.
hive_node_h FindNode(hive_h* h, hive_node_h node,
                     const std::vector<std::string>& parts, size_t first = 0);

// The text of `name` in `node`: nullopt when missing or no text.
std::optional<std::string> TextValue(hive_h* h, hive_node_h node,
                                     const char* name);

// One hive file, read whole into memory (a mapping would fault if the file
// shrank under it), and its safe writing. The file is reached beneath the
// installation's root and only when it is a plain file; the descriptor it
// was read from is kept, so that what was loaded can be loaded again and
// copied as the backup, and the folder is kept open for the lock and for
// every file made beside the hive.
class Hive {
 public:
  // Opens the hive `relative` beneath the folder `root`; `shown` names it
  // in lines. Null, with the reason in `*why`, when it cannot be read.
  static std::unique_ptr<Hive> Open(Env& clock, int root,
                                    const std::string& relative,
                                    const std::string& shown, std::string* why);

  const std::string& path() const { return path_; }
  // Null once the hive could not be loaded again after a failed write:
  // nothing of it is read then.
  hive_h* h() const { return h_.get(); }

  // Gives `name` of `node` the type `type` and the data `data` (UTF-16LE
  // for text), on disk too. On failure the hive stays as it was, in memory
  // and on disk, and `*why` says why; `*told` receives the line of a
  // backup made.
  bool SetValue(hive_node_h node, const std::string& name, uint32_t type,
                const std::string& data, std::string* told, std::string* why);

 private:
  Hive(Env& clock, std::string path, std::string leaf, ScopedFd folder,
       ScopedFd loaded, const struct stat& st);

  bool Load(std::string* why);
  // Undoes a change that did not reach the disk by loading the file that
  // was loaded before; should even that fail, the hive is read no further
  // and `*why` says so.
  void Reload(std::string* why);
  // Whether the hive's name still leads to the very file that was loaded,
  // as it was: another program (another scan) may have written it since,
  // and writing what is in memory would undo that.
  bool Unchanged(std::string* why);
  // Refuses a hive that Windows may still change, or that cannot be
  // written where it is.
  bool Writable(std::string* why);
  // Copies the hive as it was loaded beside it, once.
  bool BackUp(std::string* told, std::string* why);
  // Writes the hive in memory to disk in place of the old one.
  bool Commit(std::string* why);

  Env& clock_;
  const std::string path_;
  const std::string leaf_;
  ScopedFd folder_;
  ScopedFd loaded_;
  FileIdentity identity_;
  const mode_t mode_;
  const uid_t uid_;
  const gid_t gid_;
  HivePtr h_;
  bool backed_up_ = false;
};

}  // namespace quil

#endif  // QUIL_TARGETS_HIVE_STORE_POSIX_H_
