#include "targets/walker.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/error_text.h"

namespace quil {

namespace {

// Open folder handles the queue keeps at most; ancestors past that are
// opened again, checked step by step, when a folder below them comes up.
constexpr size_t kMaxOpenFolders = 256;

// A limit ends the walk: everything after it goes unexamined, so the text
// is logged too, not only shown.
void GiveUp(ScanWindow& window, const std::string& text) {
  window.Beep();
  window.SetStatus(text);
  window.AddLog(window.Status());
  window.NotExamined();
  window.ShowMessage(window.Status());
}

// A link whose target does not exist points at nothing: there is no file
// to examine, so it is passed over, not counted as not examined. A link
// whose target cannot be told (a loop, no permission) stays an error.
bool LeadsNowhere(const FolderEntry& e, const Status& failure) {
  return e.kind == EntryKind::kLink && failure.number() == err::kFileNotFound;
}

// Whether the shell pattern of a rule matches the entry `name` at `path`:
// a pattern with a separator is matched against the whole path.
bool RuleMatches(const std::vector<std::string>& patterns,
                 const std::string& name, const std::string& path, char sep) {
  // Windows: names compare without case, and either separator stands for
  // both (a backslash there is a separator, never an escape).
  const bool windows = sep == '\\';
  const auto slashes = [windows](std::string text) {
    if (windows) std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  };
  for (const std::string& pattern : patterns) {
    const bool whole =
        pattern.find_first_of(std::string("/") + sep) != std::string::npos;
    if (whole ? ShellPatternMatches(slashes(pattern), slashes(path), windows)
              : ShellPatternMatches(pattern, name, windows)) {
      return true;
    }
  }
  return false;
}

// The one line of an entry the walk could not examine.
void NotExamined(ScanWindow& window, const std::string& path, int16_t number) {
  window.AddLog(LogName(path) + "\terror: " + ErrorText(number));
  window.NotExamined();
}

}  // namespace

struct DirectoryQueue::Node {
  // Null for a folder queued by its path.
  std::shared_ptr<Node> parent;
  // The name followed by the separator; for a folder queued by its path,
  // that whole path.
  std::string name;
  FileIdentity identity;
  int32_t depth = 0;
  // Open while the folder is in work and while folders below it wait.
  std::unique_ptr<Folder> folder;
  int32_t waiting = 0;
  // Opened ahead of its turn: its handle is not closed to make room.
  bool ahead = false;
};

namespace {

using Node = DirectoryQueue::Node;

std::string PathOf(const Node* node) {
  std::vector<const Node*> chain;
  size_t length = 0;
  for (; node != nullptr; node = node->parent.get()) {
    chain.push_back(node);
    length += node->name.size();
  }
  std::string path;
  path.reserve(length);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += (*it)->name;
  return path;
}

// Whether the full path of `a` sorts before that of `b`, without building
// either: below their closest common folder the paths differ first in the
// names (each ending in the separator, which no name holds) of the two
// folders that branch off it. Names equal but for case, and unrelated
// queued paths, compare as whole paths.
bool PathLess(const Node* a, const Node* b) {
  if (a == b) return false;
  const Node* x = a;
  const Node* y = b;
  const Node* x_branch = nullptr;
  const Node* y_branch = nullptr;
  while (x->depth > y->depth) {
    x_branch = x;
    x = x->parent.get();
  }
  while (y->depth > x->depth) {
    y_branch = y;
    y = y->parent.get();
  }
  while (x != y) {
    if (x->parent == nullptr || y->parent == nullptr) {
      return LessWithoutCase(PathOf(a), PathOf(b));
    }
    x_branch = x;
    x = x->parent.get();
    y_branch = y;
    y = y->parent.get();
  }
  // A folder's path is a prefix of every path below it.
  if (x_branch == nullptr) return true;
  if (y_branch == nullptr) return false;
  if (LessWithoutCase(x_branch->name, y_branch->name)) return true;
  if (LessWithoutCase(y_branch->name, x_branch->name)) return false;
  return LessWithoutCase(PathOf(a), PathOf(b));
}

}  // namespace

DirectoryQueue::DirectoryQueue() = default;
DirectoryQueue::~DirectoryQueue() = default;

void DirectoryQueue::Clear() {
  entries_.clear();
  open_.clear();
}

void DirectoryQueue::Insert(std::shared_ptr<Node> node) {
  // A deque: the first entry leaves from the front, and a folder's
  // subfolders, which come right after it, go in near there.
  const auto at = std::upper_bound(
      entries_.begin(), entries_.end(), node,
      [](const std::shared_ptr<Node>& a, const std::shared_ptr<Node>& b) {
        return PathLess(a.get(), b.get());
      });
  entries_.insert(at, std::move(node));
}

void DirectoryQueue::Add(const std::string& path) {
  auto node = std::make_shared<Node>();
  node->name = path;
  Insert(std::move(node));
}

void DirectoryQueue::Add(const std::shared_ptr<Node>& parent,
                         const std::string& name, const FileIdentity& identity,
                         char separator) {
  auto node = std::make_shared<Node>();
  node->parent = parent;
  node->name.reserve(name.size() + 1);
  node->name = name;
  node->name.push_back(separator);
  node->identity = identity;
  node->depth = parent->depth + 1;
  ++parent->waiting;
  Insert(std::move(node));
}

void DirectoryQueue::RemoveFirst() {
  std::shared_ptr<Node> node = std::move(entries_.front());
  entries_.pop_front();
  if (node->waiting == 0) node->folder.reset();
  if (Node* parent = node->parent.get()) {
    if (--parent->waiting == 0) parent->folder.reset();
  }
}

std::string DirectoryQueue::First() const {
  return PathOf(entries_.front().get());
}

std::vector<std::string> DirectoryQueue::entries() const {
  std::vector<std::string> paths;
  paths.reserve(entries_.size());
  for (const std::shared_ptr<Node>& node : entries_) {
    paths.push_back(PathOf(node.get()));
  }
  return paths;
}

void DirectoryQueue::Track(const std::shared_ptr<Node>& node) {
  std::erase_if(open_, [](const std::weak_ptr<Node>& w) {
    const std::shared_ptr<Node> n = w.lock();
    return n == nullptr || n->folder == nullptr;
  });
  open_.push_back(node);
  if (open_.size() <= kMaxOpenFolders) return;
  // The shallowest are wanted last: the walk goes deep first.
  std::shared_ptr<Node> victim;
  for (const std::weak_ptr<Node>& w : open_) {
    std::shared_ptr<Node> n = w.lock();
    // Readings may go through the folder in work and those opened ahead.
    if (n == node || n->parent == nullptr || n->ahead ||
        n == entries_.front()) {
      continue;
    }
    if (victim == nullptr || n->depth < victim->depth) victim = std::move(n);
  }
  if (victim != nullptr) victim->folder.reset();
}

Status DirectoryQueue::Open(FileSystem& sys,
                            const std::shared_ptr<Node>& node) {
  // Up to the closest folder above that is open, or the queued path.
  std::vector<std::shared_ptr<Node>> closed;
  for (std::shared_ptr<Node> n = node; n != nullptr && n->folder == nullptr;
       n = n->parent) {
    closed.push_back(n);
  }
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
    Node& n = **it;
    const Status s =
        n.parent == nullptr
            ? sys.OpenFolder(n.name, &n.folder)
            : n.parent->folder->OpenFolder(n.name.substr(0, n.name.size() - 1),
                                           n.identity, &n.folder);
    if (!s.ok()) return s;
    // Queued paths stay open: nothing could check them again.
    if (n.parent != nullptr) Track(*it);
  }
  return Status::Ok();
}

Status DirectoryQueue::OpenFirst(FileSystem& sys, Folder** folder) {
  const Status s = Open(sys, entries_.front());
  *folder = entries_.front()->folder.get();
  return s;
}

Status DirectoryQueue::OpenAhead(FileSystem& sys, int32_t k, Folder** folder) {
  const std::shared_ptr<Node>& node = entries_[static_cast<size_t>(k)];
  node->ahead = true;
  const Status s = Open(sys, node);
  *folder = node->folder.get();
  return s;
}

std::string DirectoryQueue::PathAt(int32_t k) const {
  return PathOf(entries_[static_cast<size_t>(k)].get());
}

namespace {

// The volume of the folder in work: its listing's for a folder below the
// start, the start's own for the start; nullopt when it could not be told.
std::optional<uint64_t> FolderVolume(const DirectoryQueue& queue,
                                     const FileIdentity& start, bool known) {
  const std::shared_ptr<DirectoryQueue::Node>& node = queue.FirstNode();
  if (node->parent != nullptr) return node->identity.volume;
  if (known) return start.volume;
  return std::nullopt;
}

// Whether the walk enters the subfolder `name` of `dir`, whose listing
// gave `identity`, from a folder on the volume `here`: not a folder the
// user excluded (no line: they asked), nor one past a mount into another
// file system under --one-file-system or into a kernel pseudo file
// system (one line each: a scan of / would otherwise log thousands of
// unreadable entries there).
bool Enters(FileSystem& sys, ScanWindow& window, const WalkRules* rules,
            const std::string& dir, const std::string& name,
            const FileIdentity& identity, std::optional<uint64_t> here,
            const FileIdentity* start) {
  const std::string path = dir + name;
  if (rules != nullptr &&
      RuleMatches(rules->exclude_dir, name, path, sys.PathSeparator())) {
    return false;
  }
  if (!here || identity.volume == *here) return true;
  if (rules != nullptr && rules->one_file_system && start != nullptr &&
      identity.volume != start->volume) {
    window.AddLog(LogName(path) + "\tpassed over: another file system");
    return false;
  }
  if (const std::optional<std::string> type =
          sys.PseudoFileSystemOf(identity.volume)) {
    window.AddLog(LogName(path) + "\tpassed over: " + *type +
                  " file system, no files to scan");
    return false;
  }
  return true;
}

// A folder after the one in work, opened and listed ahead of its turn so
// that reading ahead goes on across the end of a folder. What its listing
// gave, a failure included, is used in its turn, as if listed then.
struct ListedAhead {
  std::shared_ptr<DirectoryQueue::Node> node;
  std::string dir;
  Folder* folder = nullptr;
  Status failure;
  std::vector<FolderEntry> entries;
  // Entries looked at for announcing.
  size_t announced = 0;
};

// Folders listed ahead at most: each holds a handle and its listing.
constexpr size_t kMostListedAhead = 8;

// Whether the walk of a folder so listed adds nothing to the queue, so
// that the entry after it in the queue is walked right after it.
bool AddsNoFolders(const ListedAhead& listed) {
  return !listed.failure.ok() ||
         std::all_of(
             listed.entries.begin(), listed.entries.end(),
             [](const FolderEntry& e) { return e.kind == EntryKind::kFile; });
}

}  // namespace

void SucheDatein(FileSystem& sys, ScanWindow& window, DirectoryQueue& List2,
                 const std::string& wo, const std::string& Maske, bool Rek) {
  const char sep = sys.PathSeparator();
  std::string start = wo;
  if (start.empty() || start.back() != sep) start.push_back(sep);
  List2.Clear();
  List2.Add(start);

  const WalkRules* rules = window.Rules();
  // The start's volume, for --one-file-system; that of each folder in work
  // tells a mount crossed into a pseudo file system.
  FileIdentity start_identity;
  const bool start_known = sys.IdentityOf(start, &start_identity).ok();

  std::vector<FolderEntry> entries;
  // Entries whose attributes failed in the folder pass, so that the file
  // pass does not report them a second time.
  std::vector<std::string> unreadable;
  // The queue's entries 1, 2... in order, while reading ahead.
  std::deque<ListedAhead> listed;
  // Whatever leaves the walk forgets the files announced before the
  // folders they are read through may close.
  struct DropAhead {
    ScanWindow& window;
    ~DropAhead() { window.DropAhead(); }
  } drop_ahead{window};
  const auto stop = [&] {
    window.DropAhead();
    listed.clear();
    List2.Clear();
  };
  const auto offered = [&](const FolderEntry& e, const std::string& in) {
    return e.matches && e.kind == EntryKind::kFile &&
           (rules == nullptr ||
            !RuleMatches(rules->exclude, e.name, in + e.name, sep));
  };
  while (List2.Count() > 0) {
    if (!window.IsScanning()) {
      stop();
      return;
    }
    const std::string dir = List2.First();
    unreadable.clear();
    Folder* folder = nullptr;
    Status failure;
    size_t ahead = 0;
    if (!listed.empty() && listed.front().node == List2.FirstNode()) {
      ListedAhead& first = listed.front();
      folder = first.folder;
      failure = first.failure;
      entries = std::move(first.entries);
      ahead = first.announced;
      listed.pop_front();
    } else {
      // Not what was listed ahead (nothing is, without reading ahead).
      if (!listed.empty()) {
        window.DropAhead();
        listed.clear();
      }
      failure = List2.OpenFirst(sys, &folder);
      // One listing serves both passes.
      if (failure.ok()) failure = folder->List(Maske, &entries);
    }
    if (failure.ok()) window.FolderListed();
    if (!failure.ok()) {
      NotExamined(window, dir, failure.number());
      List2.RemoveFirst();
      continue;
    }

    if (Rek) {
      for (const FolderEntry& e : entries) {
        if (!window.IsScanning()) break;
        // Files are never entered and need no look. Links are not entered
        // either, but a link that leads nowhere is reported here, before
        // the files, as a search by path would.
        if (e.kind != EntryKind::kFile) {
          try {
            Status attributes_failure;
            FileIdentity identity;
            const uint32_t attributes =
                folder->Attributes(e.name, &identity, &attributes_failure);
            if (!attributes_failure.ok()) {
              if (!LeadsNowhere(e, attributes_failure)) {
                NotExamined(window, dir + e.name, attributes_failure.number());
              }
              unreadable.push_back(e.name);
            } else if ((attributes & kFileAttributeDirectory) != 0 &&
                       (attributes & kFileAttributeReparsePoint) == 0 &&
                       Enters(sys, window, rules, dir, e.name, identity,
                              FolderVolume(List2, start_identity, start_known),
                              start_known ? &start_identity : nullptr)) {
              List2.Add(List2.FirstNode(), e.name, identity, sep);
            }
          } catch (const RunTimeError& error) {
            NotExamined(window, dir + e.name, error.number());
          }
        }
        if (window.ListBoxLimits() && List2.Count() > kWalkLimit) {
          GiveUp(window, "Abort, more than " + std::to_string(kWalkLimit) +
                             " directories!");
          stop();
          return;
        }
      }
    }

    // Files announced for reading ahead are all offered, in order, unless
    // the walk stops: this folder's, then those of the folders after it
    // in the queue as far as they are sure to come next (the folders this
    // one adds were added above).
    const auto announce = [&] {
      for (; ahead < entries.size() && window.RoomAhead(); ++ahead) {
        const FolderEntry& next = entries[ahead];
        if (offered(next, dir)) {
          window.Ahead(*folder, next, dir + next.name);
        }
      }
      for (size_t k = 0; ahead == entries.size() && window.RoomAhead(); ++k) {
        if (k == listed.size()) {
          if (k == kMostListedAhead ||
              static_cast<size_t>(List2.Count()) <= k + 1 ||
              (k > 0 && !AddsNoFolders(listed[k - 1]))) {
            return;
          }
          const int32_t at = static_cast<int32_t>(k + 1);
          ListedAhead more;
          more.node = List2.NodeAt(at);
          more.dir = List2.PathAt(at);
          more.failure = List2.OpenAhead(sys, at, &more.folder);
          if (more.failure.ok()) {
            more.failure = more.folder->List(Maske, &more.entries);
          }
          listed.push_back(std::move(more));
        }
        ListedAhead& l = listed[k];
        if (!l.failure.ok()) continue;
        for (; l.announced < l.entries.size() && window.RoomAhead();
             ++l.announced) {
          const FolderEntry& next = l.entries[l.announced];
          if (offered(next, l.dir)) {
            window.Ahead(*l.folder, next, l.dir + next.name);
          }
        }
        if (l.announced < l.entries.size()) return;
      }
    };
    bool whole = true;
    for (size_t i = 0; i < entries.size(); ++i) {
      const FolderEntry& e = entries[i];
      if (!window.IsScanning()) {
        whole = false;
        break;
      }
      if (ahead < i) ahead = i;
      announce();
      if (!e.matches) continue;
      if (rules != nullptr && e.kind != EntryKind::kFolder &&
          RuleMatches(rules->exclude, e.name, dir + e.name, sep)) {
        continue;
      }
      if (e.kind != EntryKind::kFolder &&
          std::find(unreadable.begin(), unreadable.end(), e.name) ==
              unreadable.end()) {
        try {
          bool file = e.kind == EntryKind::kFile;
          if (!file) {
            Status attributes_failure;
            const uint32_t attributes =
                folder->Attributes(e.name, nullptr, &attributes_failure);
            if (!attributes_failure.ok()) {
              if (!LeadsNowhere(e, attributes_failure)) {
                NotExamined(window, dir + e.name, attributes_failure.number());
              }
            } else {
              file = (attributes & kFileAttributeDirectory) == 0;
            }
          }
          if (file) window.IdentifyIn(*folder, e, dir + e.name);
        } catch (const RunTimeError& error) {
          NotExamined(window, dir + e.name, error.number());
        }
      }
      if (window.ListBoxLimits() && window.LogCount() > kWalkLimit) {
        GiveUp(window,
               "Abort, more than " + std::to_string(kWalkLimit) + "log lines");
        stop();
        return;
      }
    }
    // A folder walked through has had every file it announced taken; the
    // files announced after them are the next folders'.
    if (!whole) window.DropAhead();
    List2.RemoveFirst();
  }
}

}  // namespace quil
