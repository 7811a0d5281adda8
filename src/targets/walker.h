// The directory walker: offers the files of a folder, or of a folder tree,
// to identification one at a time, in a fixed order, within the limits of
// its directory queue and of the scan log.

#ifndef QUIL_TARGETS_WALKER_H_
#define QUIL_TARGETS_WALKER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scan_window.h"
#include "targets/system.h"

namespace quil {

// Both the directory queue and the log may hold this many entries; one
// more ends the walk.
inline constexpr int32_t kWalkLimit = 32760;

// The queue of folders still to walk, each a full path ending in the
// separator, kept in ascending order without regard to case. The folder
// in work is always entry 0, since every folder queued extends it.
class DirectoryQueue {
 public:
  void Clear() { entries_.clear(); }
  void Add(const std::string& path);
  void RemoveFirst() { entries_.erase(entries_.begin()); }
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  const std::string& First() const { return entries_.front(); }
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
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
// on. The walk stops before the next entry once no scan runs, and gives up
// with a beep, a status text and a message box when the queue or the log
// grows past kWalkLimit.
void SucheDatein(System& sys, ScanWindow& window, DirectoryQueue& List2,
                 const std::string& wo, const std::string& Maske, bool Rek);

}  // namespace quil

#endif  // QUIL_TARGETS_WALKER_H_
