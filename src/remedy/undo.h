// Puts back what a scan's journal says it renamed or blanked, newest
// first, where it is still as the scan left it.

#ifndef QUIL_REMEDY_UNDO_H_
#define QUIL_REMEDY_UNDO_H_

#include <cstdint>
#include <functional>
#include <string>

#include "base/env.h"
#include "base/status.h"
#include "remedy/journal.h"

namespace quil {

// What undoing needs of the system the journal was written on. Files are
// named by their system paths, as the journal holds them.
class UndoPlaces {
 public:
  virtual ~UndoPlaces() = default;

  // The identity of the file `path` names (a link at its end is not
  // followed); err::kFileNotFound or kPathNotFound when there is none.
  virtual Status IdentityOf(const std::string& path,
                            FileIdentity* identity) = 0;
  // The fingerprint of the file `path` over the stretch `start` to `end`
  // (a signature's StartPos and EndPos).
  virtual Status FingerprintOf(const std::string& path, int32_t start,
                               int32_t end, std::string* fingerprint) = 0;
  // Renames `from` to `to` in one folder, through that folder held open,
  // only while `from` is still the file `expected` (asked of the entry
  // that is renamed), never replacing anything: err::kFileAlreadyExists
  // when `to` is taken, err::kFileChanged when `from` is another file.
  virtual Status RenameBack(const std::string& from, const std::string& to,
                            const FileIdentity& expected) = 0;
  // The type and bytes of the value `entry` names (its key, value name
  // and, for a rescue scan, hive); err::kFileNotFound when it is gone.
  virtual Status ReadValue(const JournalEntry& entry, uint32_t* type,
                           std::string* data) = 0;
  // Gives the value `entry` names its old type and bytes, only while it
  // is still blank (the check and the write as one step where the system
  // allows): err::kFileChanged when it is not.
  virtual Status RestoreValue(const JournalEntry& entry) = 0;
};

// How the undo of a journal came out.
struct UndoCounts {
  int restored = 0;      // put back now
  int already = 0;       // found as it was before the scan: nothing to do
  int not_restored = 0;  // could not or must not be put back
};

// The name of what `entry` acted on, as its lines give it: the file's
// original path (in the core's form), KEY\VALUE, or the process.
std::string UndoItemName(const JournalEntry& entry);

// Undoes `journal`'s entries, newest first; one line through `say` for
// each: "NAME<TAB>restored" or "NAME<TAB>not restored: WHY", and the like.
UndoCounts Undo(UndoPlaces& places, const Journal& journal,
                const std::function<void(const std::string&)>& say);

}  // namespace quil

#endif  // QUIL_REMEDY_UNDO_H_
