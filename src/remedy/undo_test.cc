/*
 * Runs Undo over a hand-made journal against maps that stand in for the disk and the registry,
 * then checks the reported lines, the counts and what the maps hold afterwards. Helpers build the
 * journal entries, and LeftRenamed puts a file where its entry says the rename left it. The test
 * then alters single items, by identity, fingerprint, presence or value, so that the entries meet
 * different outcomes. A second run over the resulting state checks that undo can be repeated.
 */
#include "remedy/undo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/run_time_error.h"

namespace quil {
namespace {

struct FakeFile {
  FileIdentity identity;
  std::string fingerprint;
};

struct FakeValue {
  uint32_t type = 0;
  std::string data;
};

// Files and values in memory, as undo finds them.
class FakePlaces final : public UndoPlaces {
 public:
  std::map<std::string, FakeFile> files;
  std::map<std::string, FakeValue> values;  // by KEY\VALUE

  Status IdentityOf(const std::string& path, FileIdentity* identity) override {
    const auto it = files.find(path);
    if (it == files.end()) return Status::Error(err::kFileNotFound);
    *identity = it->second.identity;
    return Status::Ok();
  }
  Status FingerprintOf(const std::string& path, int32_t start, int32_t end,
                       std::string* fingerprint) override {
    // Renamed records the range 1 to 68, so these checks fail if Undo fingerprints any range but
    // the journal's.
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 68);
    const auto it = files.find(path);
    if (it == files.end()) return Status::Error(err::kFileNotFound);
    *fingerprint = it->second.fingerprint;
    return Status::Ok();
  }
  Status RenameBack(const std::string& from, const std::string& to,
                    const FileIdentity& expected) override {
    // The target is checked first, so a rename never overwrites a file that has taken the old
    // name.
    if (files.count(to) != 0) return Status::Error(err::kFileAlreadyExists);
    const auto it = files.find(from);
    // The identity is compared again at the rename itself, so a file swapped in after an earlier
    // IdentityOf is refused.
    if (it == files.end() || !(it->second.identity == expected)) {
      return Status::Error(err::kFileChanged);
    }
    // Inserting into a std::map leaves `it` valid, so the entry can be copied first and erased
    // after.
    files[to] = it->second;
    files.erase(it);
    return Status::Ok();
  }
  Status ReadValue(const JournalEntry& e, uint32_t* type,
                   std::string* data) override {
    const auto it = values.find(UndoItemName(e));
    if (it == values.end()) return Status::Error(err::kFileNotFound);
    *type = it->second.type;
    *data = it->second.data;
    return Status::Ok();
  }
  Status RestoreValue(const JournalEntry& e) override {
    // Writes without looking at the present value, so finding an edited or removed value is left
    // to the caller.
    values[UndoItemName(e)] = {e.type, e.data};
    return Status::Ok();
  }
};

constexpr FileIdentity kWorm{8, 100, 68, 1765000000};

JournalEntry Renamed(int64_t id, const std::string& path,
                     JournalOutcome outcome = JournalOutcome::kDone) {
  JournalEntry e;
  e.id = id;
  e.act = JournalAct::kRename;
  e.outcome = outcome;
  e.path = path;
  // Swaps the extension in the same folder: "/d/plain.exe" becomes "/d/plain.VIR".
  e.new_path = path.substr(0, path.rfind('.')) + ".VIR";
  e.identity = kWorm;
  // Gives every entry its own file index, so that one entry's file cannot pass for another's.
  e.identity.index += static_cast<uint64_t>(id);
  e.start = 1;
  e.end = 68;
  e.fingerprint = "F" + std::to_string(id);
  return e;
}

JournalEntry Blanked(int64_t id, const std::string& value) {
  JournalEntry e;
  e.id = id;
  e.act = JournalAct::kBlankValue;
  e.outcome = JournalOutcome::kDone;
  e.key =
      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion"
      "\\RunOnce";
  e.value = value;
  e.type = 2;
  // The explicit length keeps the terminating NUL in the data: 12 characters and the NUL make 13
  // bytes.
  e.data = std::string("%TEMP%\\w.exe\0", 13);
  return e;
}

// Where the scan left a file: under its new name, unchanged.
void LeftRenamed(FakePlaces& places, const JournalEntry& e) {
  places.files[e.new_path] = {e.identity, e.fingerprint};
}

TEST(UndoTest, PutsBackWhatIsAsTheScanLeftItNewestFirst) {
  Journal journal;
  journal.entries = {
      Renamed(1, "/d/plain.exe"),
      Renamed(2, "/d/taken.exe"),
      Renamed(3, "/d/changed.exe"),
      Renamed(4, "/d/grown.exe"),
      Renamed(5, "/d/gone.exe"),
      Renamed(6, "/d/other.exe"),
      Renamed(7, "/d/killed-before.exe", JournalOutcome::kUnknown),
      Renamed(8, "/d/killed-after.exe", JournalOutcome::kUnknown),
      Renamed(9, "/d/failed.exe", JournalOutcome::kFailed),
      Blanked(10, "blank"),
      Blanked(11, "edited"),
      Blanked(12, "removed"),
  };
  JournalEntry deleted = Renamed(13, "/d/deleted.exe");
  deleted.act = JournalAct::kDelete;
  journal.entries.push_back(deleted);
  JournalEntry moved = Renamed(14, "/d/moved.exe");
  moved.new_path = "/etc/moved.VIR";
  journal.entries.push_back(moved);

  FakePlaces places;
  // Entry 5 is left out so that its file is gone, and 7 because its rename never took place; ids
  // count from 1, hence the i - 1.
  for (const int i : {1, 2, 3, 4, 6, 8}) {
    LeftRenamed(places, journal.entries[i - 1]);
  }
  // From here single items are altered: a stranger holds the old name, then a fingerprint, a size
  // and an index stop matching the journal.
  places.files["/d/taken.exe"] = {{8, 999, 5, 1}, "X"};
  places.files["/d/changed.VIR"].fingerprint = "edited";
  places.files["/d/grown.VIR"].identity.size += 1;
  places.files["/d/other.VIR"].identity.index = 12345;
  // The outcome is unknown and the file still has its old name, so Undo must find it in place;
  // entry 8 is the opposite case, already renamed.
  places.files["/d/killed-before.exe"] = {journal.entries[6].identity, "F7"};
  const std::string key = journal.entries[9].key + "\\";
  // One NUL of type 1 is the blanked state that Undo accepts; "edited" holds other data, and
  // "removed" gets no value at all.
  places.values[key + "blank"] = {1, std::string("\0", 1)};
  places.values[key + "edited"] = {1, "C:\\new.exe"};

  std::vector<std::string> lines;
  const UndoCounts counts =
      Undo(places, journal,
           [&lines](const std::string& line) { lines.push_back(line); });
  // The first run refused this entry with no file at the new path, so the folder rule does not
  // depend on finding one. Now the file exists, and the second run must still leave it there.
  LeftRenamed(places, moved);
  const std::vector<std::string> expected = {
      "/d/moved.exe\tnot restored: /etc/moved.VIR is in another folder",
      "/d/deleted.exe\tnot undoable: the file was deleted",
      key + "removed\tnot restored: the value is gone",
      key + "edited\tnot restored: the value was changed since the scan",
      key + "blank\trestored",
      "/d/failed.exe\tnothing to undo: the scan could not change it",
      "/d/killed-after.exe\trestored",
      "/d/killed-before.exe\tin place already",
      "/d/other.exe\tnot restored: /d/other.VIR is another file now",
      "/d/gone.exe\tnot restored: /d/gone.VIR is gone",
      "/d/grown.exe\tnot restored: /d/grown.VIR was changed since the scan",
      "/d/changed.exe\tnot restored: /d/changed.VIR was changed since the "
      "scan",
      "/d/taken.exe\tnot restored: the name is taken",
      "/d/plain.exe\trestored",
  };
  // Comparing the whole vector also checks the order, from entry 14 down to entry 1.
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(counts.restored, 3);
  EXPECT_EQ(counts.already, 2);
  EXPECT_EQ(counts.not_restored, 8);
  EXPECT_EQ(places.files.count("/d/moved.exe"), 0u);
  EXPECT_EQ(places.files.count("/d/plain.VIR"), 0u);
  EXPECT_EQ(places.files["/d/plain.exe"].fingerprint, "F1");
  EXPECT_EQ(places.values[key + "blank"].data, journal.entries[9].data);
  // The type must come back too: the blanked value had type 1, the journal has 2.
  EXPECT_EQ(places.values[key + "blank"].type, 2u);

  // A second undo changes nothing and finds the restored ones in place.
  const std::map<std::string, FakeFile> files = places.files;
  lines.clear();
  const UndoCounts again = Undo(
      places, journal, [&lines](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(again.restored, 0);
  // The 3 restored by the first run join the 2 it already counted as in place.
  EXPECT_EQ(again.already, 5);
  EXPECT_EQ(lines.back(), "/d/plain.exe\tin place already");
  EXPECT_EQ(places.files.size(), files.size());
}

}  // namespace
}  // namespace quil
