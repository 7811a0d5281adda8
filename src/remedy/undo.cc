/*
 * Walks a journal from its last entry to its first and tries to reverse each one, saying one line
 * per entry. `Undo` hands the entries to an `Undoer`, which sets aside those that can't be undone
 * or whose act failed, then takes the path for renames or the one for values. Both paths look at
 * the present state through `UndoPlaces` before they change anything, and give up at the first
 * mismatch. A failure ends only its own entry; the walk goes on to the next.
 */
#include "remedy/undo.h"

#include <algorithm>
#include <string_view>

#include "base/lossless_name.h"
#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/error_text.h"

namespace quil {

namespace {

// A blanked value: text of nothing but its end.
bool IsBlank(const std::string& data) {
  // An empty value counts as blank too, as it has no byte that could fail the test. Two zero bytes
  // are blank; `a` and a zero byte are not.
  return std::all_of(data.begin(), data.end(), [](char c) { return c == 0; });
}

bool Missing(const Status& s) {
  return s.number() == err::kFileNotFound || s.number() == err::kPathNotFound;
}

// The folder part of `path`, as the system separates it.
std::string_view FolderPart(std::string_view path) {
#ifdef _WIN32
  const size_t end = path.find_last_of("\\/");
#else
  const size_t end = path.find_last_of('/');
#endif
  return end == std::string_view::npos ? std::string_view()
                                       : path.substr(0, end);
}

// Size and time are left out, so that `Rename` can tell a file that was changed from one that was
// replaced.
bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}

class Undoer {
 public:
  Undoer(UndoPlaces& places, const std::function<void(const std::string&)>& say)
      : places_(places), say_(say) {}

  void Entry(const JournalEntry& e) {
    const std::string name = LogName(Printable(UndoItemName(e)));
    // These entries get a line but raise no count, so the counts can add up to less than the
    // journal's entries.
    if (!e.undoable()) {
      say_(name + "\tnot undoable: " +
           (e.act == JournalAct::kDelete ? "the file was deleted"
                                         : "the process was terminated"));
      return;
    }
    if (e.outcome == JournalOutcome::kFailed) {
      Already(name, "nothing to undo: the scan could not change it");
      return;
    }
    if (e.act == JournalAct::kRename) {
      Rename(e, name);
    } else {
      Value(e, name);
    }
  }

  const UndoCounts& counts() const { return counts_; }

 private:
  void Restored(const std::string& name, const std::string& how = {}) {
    ++counts_.restored;
    say_(name + "\trestored" + how);
  }
  void Already(const std::string& name, const std::string& why) {
    ++counts_.already;
    say_(name + "\t" + why);
  }
  void NotRestored(const std::string& name, const std::string& why) {
    ++counts_.not_restored;
    say_(name + "\tnot restored: " + why);
  }

  void Rename(const JournalEntry& e, const std::string& name) {
    const std::string renamed = LogName(Printable(CoreNameOf(e.new_path)));
    // A scan renames within a folder; a journal that says otherwise was
    // edited, and undo moves nothing from one folder to another.
    if (FolderPart(e.path) != FolderPart(e.new_path)) {
      NotRestored(name, renamed + " is in another folder");
      return;
    }
    FileIdentity now;
    const Status s = places_.IdentityOf(e.new_path, &now);
    if (Missing(s)) {
      // Gone from its new name: put back already (a second undo), never
      // renamed (a scan killed before the act), or gone for good.
      FileIdentity original;
      if (places_.IdentityOf(e.path, &original).ok() &&
          SameFile(original, e.identity)) {
        Already(name, "in place already");
      } else {
        NotRestored(name, renamed + " is gone");
      }
      return;
    }
    if (!s.ok()) {
      NotRestored(name, renamed + ": " + ErrorText(s.number()));
      return;
    }
    if (!SameFile(now, e.identity)) {
      NotRestored(name, renamed + " is another file now");
      return;
    }
    std::string fingerprint;
    // Size and time are compared first, so the fingerprint is taken only when both agree. One that
    // can't be taken counts as a change, and the file keeps its new name.
    if (now.size != e.identity.size || now.modified != e.identity.modified ||
        !places_.FingerprintOf(e.new_path, e.start, e.end, &fingerprint).ok() ||
        fingerprint != e.fingerprint) {
      NotRestored(name, renamed + " was changed since the scan");
      return;
    }
    // Passing `now` ties the rename to the file just checked; if another has taken its place
    // since, the answer is kFileChanged.
    const Status r = places_.RenameBack(e.new_path, e.path, now);
    if (r.ok()) {
      Restored(name);
    } else if (r.number() == err::kFileAlreadyExists) {
      NotRestored(name, "the name is taken");
    } else if (r.number() == err::kFileChanged) {
      NotRestored(name, renamed + " was changed since the scan");
    } else {
      NotRestored(name, ErrorText(r.number()));
    }
  }

  void Value(const JournalEntry& e, const std::string& name) {
    uint32_t type = 0;
    std::string data;
    const Status s = places_.ReadValue(e, &type, &data);
    if (Missing(s)) {
      NotRestored(name, "the value is gone");
      return;
    }
    if (!s.ok()) {
      NotRestored(name, ErrorText(s.number()));
      return;
    }
    // Comes before the blank test because the old value may itself have been blank; it is then in
    // place and needs no write.
    if (type == e.type && data == e.data) {
      Already(name, "in place already");
      return;
    }
    // Only the bytes decide here, so a blank value is restored even if its type is no longer the
    // old one.
    if (!IsBlank(data)) {
      NotRestored(name, "the value was changed since the scan");
      return;
    }
    const Status r = places_.RestoreValue(e);
    if (r.ok()) {
      Restored(name);
    } else if (r.number() == err::kFileChanged) {
      NotRestored(name, "the value was changed since the scan");
    } else {
      NotRestored(name, ErrorText(r.number()));
    }
  }

  UndoPlaces& places_;
  const std::function<void(const std::string&)>& say_;
  UndoCounts counts_;
};

}  // namespace

std::string UndoItemName(const JournalEntry& entry) {
  switch (entry.act) {
    case JournalAct::kBlankValue:
      return entry.key + "\\" + entry.value;
    case JournalAct::kTerminate:
      return "process " + std::to_string(entry.pid) + " (" + entry.path + ")";
    case JournalAct::kRename:
    case JournalAct::kDelete:
      break;
  }
  return CoreNameOf(entry.path);
}

UndoCounts Undo(UndoPlaces& places, const Journal& journal,
                const std::function<void(const std::string&)>& say) {
  Undoer undoer(places, say);
  // Order matters when one item was changed twice: after `a` to `b` and `b` to `c`, `c` must
  // become `b` again before `b` can become `a`.
  for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
    undoer.Entry(*it);
  }
  return undoer.counts();
}

}  // namespace quil
