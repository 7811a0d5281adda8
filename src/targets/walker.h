// The directory walker: offers the files of a folder, or of a folder tree,
// to identification one at a time, in a fixed order, within the limits of
// its directory queue and of the scan log.

#ifndef QUIL_TARGETS_WALKER_H_
#define QUIL_TARGETS_WALKER_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/scan_window.h"
#include "targets/file_system.h"

namespace quil {

// Both the directory queue and the log may hold this many entries where
// they are list boxes (ScanWindow::ListBoxLimits()); one more ends the
// walk.
inline constexpr int32_t kWalkLimit = 32760;

// The queue of folders still to walk, kept in ascending order of their
// full paths (each ending in the separator) without regard to case. The
// folder in work is always entry 0, since every folder queued extends it.
//
// A folder is held as its name under its parent's node, so that the queue
// grows with the number of folders waiting plus the depth, never with
// their path lengths; and a folder is entered through its parent's open
// handle, checked against what the parent's listing saw.
class DirectoryQueue {
 public:
  struct Node;

  DirectoryQueue();
  ~DirectoryQueue();
  DirectoryQueue(const DirectoryQueue&) = delete;
  DirectoryQueue& operator=(const DirectoryQueue&) = delete;

  void Clear();
  // Queues a folder by its full path: the start of a walk.
  void Add(const std::string& path);
  // Queues the folder `name` of the folder `parent` (the one in work),
  // whose volume and index its listing gave as `identity`.
  void Add(const std::shared_ptr<Node>& parent, const std::string& name,
           const FileIdentity& identity, char separator);
  void RemoveFirst();
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  // The full path of the first entry.
  std::string First() const;
  const std::shared_ptr<Node>& FirstNode() const { return entries_.front(); }
  // Every entry's full path, in order.
  std::vector<std::string> entries() const;

  // Opens the first entry: a queued path through `sys`, a folder below
  // one through its parent's handle (opened again first if it had to be
  // closed), without following links and checked against the listing.
  Status OpenFirst(FileSystem& sys, Folder** folder);
  // The same for entry `k`, ahead of its turn, so that its files can be
  // read while the folders before it are walked. It stays open, as the
  // first, until it has been first and is removed.
  Status OpenAhead(FileSystem& sys, int32_t k, Folder** folder);
  const std::shared_ptr<Node>& NodeAt(int32_t k) const { return entries_[k]; }
  std::string PathAt(int32_t k) const;

 private:
  void Insert(std::shared_ptr<Node> node);
  Status Open(FileSystem& sys, const std::shared_ptr<Node>& node);
  void Track(const std::shared_ptr<Node>& node);

  std::deque<std::shared_ptr<Node>> entries_;
  // Nodes holding a handle: few, but bounded so that a deep tree with
  // folders waiting at every level cannot run out of descriptors.
  std::vector<std::weak_ptr<Node>> open_;
};

// Walks `wo` (with or without a trailing separator; empty for the root),
// offering every entry that matches `Maske` and is no folder to
// window.Identify(). With `Rek` the subfolders are walked too, in ascending
// order of their paths, each before everything below it. Folders that are
// links (symbolic links, junctions) are not entered, so a link loop cannot
// make the walk repeat itself.
//
// An error raised while an entry is examined is logged as the folder, the
// entry's name, a TAB, "error: " and the error's text, and the walk goes
// on. The walk stops before the next entry once no scan runs, and, when
// window.ListBoxLimits(), gives up with a beep, a status text and a
// message box when the queue or the log grows past kWalkLimit. Without
// them the queue grows as far as memory allows; std::bad_alloc while
// queueing reaches the caller, whose trap logs it.
void SucheDatein(FileSystem& sys, ScanWindow& window, DirectoryQueue& List2,
                 const std::string& wo, const std::string& Maske, bool Rek);

}  // namespace quil

#endif  // QUIL_TARGETS_WALKER_H_
