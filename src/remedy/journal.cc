/*
 * Turns the acts of a remedy into JSON lines, reads such lines back, and appends them to a file
 * while a scan works. Begin writes an intent before its act and End writes the outcome after it;
 * both go through Write, which syncs each line. ParseJournal joins an outcome to its intent by id.
 * Writing and reading must agree on field names and on how a name is encoded, so PutName pairs
 * with GetName and PutFileName with GetFileName. Create runs the same reader on journals already
 * on disk to decide which may be replaced, so a change of format also changes which old files are
 * kept.
 */
#include "remedy/journal.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "base/lossless_name.h"
#include "base/run_time_error.h"

namespace quil {

namespace {

using Json = nlohmann::ordered_json;

// Indexed by the value of JournalAct, so the order must follow the enum. The words are stored in
// journals: changing one makes ActFromName refuse the intents already written with it.
constexpr const char* kActNames[] = {"rename", "blank-value", "delete",
                                     "terminate"};

}  // namespace

const char* JournalActName(JournalAct act) {
  return kActNames[static_cast<int>(act)];
}

namespace {

// The index where the name is found is the act's value: "blank-value" is found at 1, which is
// kBlankValue. The bound must grow with the table, and `act` is left as it was when nothing
// matches.
bool ActFromName(const std::string& name, JournalAct* act) {
  for (int i = 0; i < 4; ++i) {
    if (name == kActNames[i]) {
      *act = static_cast<JournalAct>(i);
      return true;
    }
  }
  return false;
}

using ReadableFunction = std::string (*)(std::string_view, bool*);

// A name keeps its bytes beside its readable form when that does not give
// them back (see base/lossless_name.h).
void PutName(Json& j, const std::string& field, const std::string& name,
             ReadableFunction readable = ReadableName) {
  bool exact = false;
  j[field] = readable(name, &exact);
  // The text stays for people to read, but GetName takes the bytes whenever this second field is
  // there.
  if (!exact) j[field + "_base64"] = Base64Encode(name);
}

// The base64 field wins over the text, as it is there only when the text does not give the bytes
// back. One that does not decode fails the read instead of falling back to the text, which could
// name something else. `name` is set only on success.
bool GetName(const Json& j, const std::string& field, std::string* name) {
  const auto bytes = j.find(field + "_base64");
  if (bytes != j.end()) {
    if (!bytes->is_string()) return false;
    std::optional<std::string> raw =
        Base64Decode(bytes->get_ref<const std::string&>());
    if (!raw) return false;
    *name = std::move(*raw);
    return true;
  }
  const auto text = j.find(field);
  if (text == j.end() || !text->is_string()) return false;
  *name = NameFromReadable(text->get_ref<const std::string&>());
  return true;
}

// A file's system name (base/lossless_name.h), which on Windows is UTF-8
// already. Bytes kept beside it are the core's form of the name, which is
// what journals of earlier scans on Windows kept there.
void PutFileName(Json& j, const std::string& field, const std::string& name) {
  PutName(j, field, name, ReadableSystemName);
}

// Without kept bytes the text is the system name itself and is taken as it stands, not passed
// through NameFromReadable. With them, GetName yields the core's form, which SystemNameOf then
// converts.
bool GetFileName(const Json& j, const std::string& field, std::string* name) {
  if (!j.contains(field + "_base64")) {
    const auto text = j.find(field);
    if (text == j.end() || !text->is_string()) return false;
    *name = text->get<std::string>();
    return true;
  }
  if (!GetName(j, field, name)) return false;
  *name = SystemNameOf(*name);
  return true;
}

// Accepts JSON integers only, so 4.0 and "4" both fail, and `value` changes only on success. The
// parser stores numbers without a minus sign as unsigned and negative ones as signed, hence the
// two branches. For a uint32_t, 4294967295 is read while 4294967296 and -1 are refused.
template <typename T>
bool GetNumber(const Json& j, const char* field, T* value) {
  const auto it = j.find(field);
  if (it == j.end() || !it->is_number_integer()) return false;
  // Out of the field's range is no value of it, not one cut short.
  if (it->is_number_unsigned()) {
    const uint64_t u = it->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
    *value = static_cast<T>(u);
    return true;
  }
  const int64_t v = it->get<int64_t>();
  if constexpr (std::is_unsigned_v<T>) {
    if (v < 0) return false;
  }
  // The upper bound is compared as unsigned only for a positive v. Without that test, -5 would
  // become a huge unsigned number and be refused for an int32_t too.
  if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
      (v > 0 && static_cast<uint64_t>(v) >
                    static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
    return false;
  }
  *value = static_cast<T>(v);
  return true;
}

bool GetText(const Json& j, const char* field, std::string* text) {
  const auto it = j.find(field);
  if (it == j.end() || !it->is_string()) return false;
  *text = it->get<std::string>();
  return true;
}

// The fields every record shares. An id of 0 is left out, which is how the header goes without
// one; real ids start at 1.
Json Record(const char* kind, int64_t id) {
  Json j;
  j["version"] = kJournalVersion;
  j["record"] = kind;
  if (id > 0) j["id"] = id;
  return j;
}

// An indent of -1 keeps the record on one line, and a newline inside a string is written as an
// escape. The newline added here is thus the only one, and ParseJournal can split the text at it.
std::string Line(const Json& j) {
  // Names are valid UTF-8 by now; anything else is kept as \uFFFD, never
  // an exception in the middle of a remedy.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Reads the fields of an intent record into `e`; false when one it needs
// is missing or of the wrong kind.
bool ReadIntent(const Json& j, JournalEntry* e) {
  // On failure `e` may be half filled, so the caller must drop it.
  std::string act;
  if (!GetText(j, "act", &act) || !ActFromName(act, &e->act)) return false;
  switch (e->act) {
    // A rename needs everything a delete needs and the new name besides.
    case JournalAct::kRename:
      if (!GetFileName(j, "new_path", &e->new_path)) return false;
      [[fallthrough]];
    case JournalAct::kDelete: {
      if (!GetFileName(j, "path", &e->path)) return false;
      // The identity is required whole: one number missing or out of range refuses the intent.
      const auto id = j.find("identity");
      if (id == j.end() || !id->is_object()) return false;
      if (!GetNumber(*id, "volume", &e->identity.volume) ||
          !GetNumber(*id, "index", &e->identity.index) ||
          !GetNumber(*id, "size", &e->identity.size) ||
          !GetNumber(*id, "modified", &e->identity.modified)) {
        return false;
      }
      return GetText(j, "signature", &e->signature) &&
             GetNumber(j, "start", &e->start) && GetNumber(j, "end", &e->end) &&
             GetText(j, "fingerprint", &e->fingerprint);
    }
    case JournalAct::kBlankValue: {
      std::string data;
      if (!GetName(j, "key", &e->key) || !GetName(j, "value", &e->value) ||
          !GetNumber(j, "type", &e->type) || !GetText(j, "data", &data)) {
        return false;
      }
      std::optional<std::string> bytes = Base64Decode(data);
      if (!bytes) return false;
      e->data = std::move(*bytes);
      // The writer leaves out an empty hive, an empty root and a view of 0, so a missing field
      // keeps the entry's default. One that is present but unreadable still refuses the intent.
      if (j.contains("hive") && !GetName(j, "hive", &e->hive)) return false;
      if (j.contains("windows_root") &&
          !GetName(j, "windows_root", &e->windows_root)) {
        return false;
      }
      if (j.contains("view") &&
          (!GetNumber(j, "view", &e->view) ||
           (e->view != 0 && e->view != 32 && e->view != 64))) {
        return false;
      }
      return true;
    }
    case JournalAct::kTerminate:
      // A process's path is in the core's form, so it goes through GetName and not GetFileName.
      return GetNumber(j, "pid", &e->pid) && GetName(j, "path", &e->path);
  }
  return false;
}

}  // namespace

std::string JournalHeaderLine(const std::string& program,
                              const std::string& started) {
  Json j = Record("journal", 0);
  j["program"] = program;
  j["started"] = started;
  return Line(j);
}

// Writes the fields ReadIntent asks for; a field that becomes required there must be written here
// as well.
std::string JournalIntentLine(const JournalEntry& e) {
  Json j = Record("intent", e.id);
  j["act"] = JournalActName(e.act);
  // ParseJournal does not read this one: an entry works it out from its act.
  j["undoable"] = e.undoable();
  switch (e.act) {
    case JournalAct::kRename:
      // The name as known before the act. The outcome line of a rename that was done carries the
      // final one, which replaces it on reading.
      PutFileName(j, "new_path", e.new_path);
      [[fallthrough]];
    case JournalAct::kDelete:
      PutFileName(j, "path", e.path);
      j["identity"] = {{"volume", e.identity.volume},
                       {"index", e.identity.index},
                       {"size", e.identity.size},
                       {"modified", e.identity.modified}};
      j["signature"] = e.signature;
      j["start"] = e.start;
      j["end"] = e.end;
      j["fingerprint"] = e.fingerprint;
      break;
    case JournalAct::kBlankValue:
      PutName(j, "key", e.key);
      if (e.view != 0) j["view"] = e.view;
      PutName(j, "value", e.value);
      j["type"] = e.type;
      j["data"] = Base64Encode(e.data);
      if (!e.hive.empty()) PutName(j, "hive", e.hive);
      if (!e.windows_root.empty()) PutName(j, "windows_root", e.windows_root);
      break;
    case JournalAct::kTerminate:
      j["pid"] = e.pid;
      PutName(j, "path", e.path);
      break;
  }
  return Line(j);
}

// Whatever is not kDone is written as not done, so an entry still at kUnknown would read back as
// failed. Set the outcome before calling this.
std::string JournalOutcomeLine(const JournalEntry& e) {
  Json j = Record("outcome", e.id);
  j["done"] = e.outcome == JournalOutcome::kDone;
  if (e.outcome != JournalOutcome::kDone) j["reason"] = e.reason;
  // The name a rename took: the first free of NAME.VIR, NAME.VIR.1, ...
  if (e.act == JournalAct::kRename && e.outcome == JournalOutcome::kDone) {
    PutFileName(j, "new_path", e.new_path);
  }
  return Line(j);
}

// One pass over the lines: the first that is not blank must be the header, and each later one adds
// an entry, completes one or is noted as a problem. When this fails, `journal` is left empty,
// since nothing is stored before the header was accepted.
Status ParseJournal(std::string_view text, Journal* journal) {
  *journal = Journal{};
  bool header = false;
  int line_number = 0;
  while (!text.empty()) {
    // Blank lines count too, so that the numbers in problems match those an editor shows.
    ++line_number;
    const size_t end = text.find('\n');
    const bool whole = end != std::string_view::npos;
    std::string_view line = text.substr(0, whole ? end : text.size());
    text.remove_prefix(whole ? end + 1 : text.size());
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto problem = [&](const std::string& why) {
      journal->problems.push_back("line " + std::to_string(line_number) + ": " +
                                  why);
    };
    if (line.empty()) continue;
    // A line that is not JSON gives a discarded value, for which is_object() is false, so it ends
    // up in the same branch as a record without its basic fields.
    const Json j = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    std::string kind;
    int version = 0;
    if (!j.is_object() || !GetText(j, "record", &kind) ||
        !GetNumber(j, "version", &version)) {
      // The first line tells a journal from any other file.
      if (!header) return Status::Error(err::kNotAJournal);
      // Only a last line can lack its newline; a bad one there is what a write stopped halfway
      // leaves.
      problem(whole ? "not a record" : "cut short");
      continue;
    }
    if (version > kJournalVersion || version < 1) {
      if (!header) return Status::Error(err::kNotAJournal);
      problem("a record of version " + std::to_string(version));
      continue;
    }
    if (!header) {
      if (kind != "journal") return Status::Error(err::kNotAJournal);
      // Both are optional: a header without them still opens a journal, with the strings left
      // empty.
      GetText(j, "program", &journal->program);
      GetText(j, "started", &journal->started);
      header = true;
      continue;
    }
    int64_t id = 0;
    if (!GetNumber(j, "id", &id) || id <= 0) {
      problem("no id");
      continue;
    }
    auto& entries = journal->entries;
    // An iterator into the vector, so it must not be used after the push_back below, which may
    // move the entries.
    auto found =
        std::find_if(entries.begin(), entries.end(),
                     [id](const JournalEntry& e) { return e.id == id; });
    if (kind == "intent") {
      // The first intent of an id stands; a later one does not overwrite it.
      if (found != entries.end()) {
        problem("a second intent of " + std::to_string(id));
        continue;
      }
      JournalEntry e;
      e.id = id;
      if (!ReadIntent(j, &e)) {
        problem("an intent that lacks what it needs");
        continue;
      }
      entries.push_back(std::move(e));
    } else if (kind == "outcome") {
      bool done = false;
      const auto it = j.find("done");
      if (it == j.end() || !it->is_boolean()) {
        problem("an outcome without done");
        continue;
      }
      done = it->get<bool>();
      if (found == entries.end()) {
        problem("an outcome of no intent");
        continue;
      }
      // kUnknown means no outcome was joined yet. The first one read stands.
      if (found->outcome != JournalOutcome::kUnknown) {
        problem("a second outcome of " + std::to_string(id));
        continue;
      }
      found->outcome = done ? JournalOutcome::kDone : JournalOutcome::kFailed;
      if (!done) GetText(j, "reason", &found->reason);
      // GetFileName leaves its target alone when it fails, so the entry then keeps the name its
      // intent gave and is still marked done.
      if (done && j.contains("new_path") &&
          !GetFileName(j, "new_path", &found->new_path)) {
        problem("an outcome whose new name cannot be read");
      }
    } else {
      problem("a record of unknown kind");
    }
  }
  // Reached when the text is empty or holds blank lines only.
  if (!header) return Status::Error(err::kNotAJournal);
  return Status::Ok();
}

// A dot counts only past the first character of the last name. In "/a/b.c/scan" the last dot is at
// 4 and the name starts at 7, so nothing is cut off and ".undo" is added to the whole path.
std::string JournalPathFor(std::string_view log_path, int n, char separator) {
  const size_t slash = log_path.find_last_of(separator == '\\' ? "\\/:" : "/");
  const size_t from = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = log_path.rfind('.');
  // A leading dot starts a name, not an extension.
  const std::string_view stem = dot != std::string_view::npos && dot > from
                                    ? log_path.substr(0, dot)
                                    : log_path;
  std::string out(stem);
  if (n > 0) out += "." + std::to_string(n);
  return out + ".undo";
}

JournalWriter::JournalWriter(Env& env, std::string log_path,
                             std::string program)
    : env_(env), log_path_(std::move(log_path)), program_(std::move(program)) {}

Status JournalWriter::Create() {
  // A journal that still holds something to undo is never written over;
  // one that holds nothing (or is no journal we can read) may be.
  constexpr int kMostJournals = 999;
  for (int n = 0; n <= kMostJournals; ++n) {
    const std::string path = JournalPathFor(log_path_, n, env_.PathSeparator());
    std::unique_ptr<WritableFile> file;
    Status s = env_.CreateNewWritable(path, &file);
    // The name is taken. A file that cannot be read or parsed is left in place and the next number
    // is tried.
    if (s.number() == err::kFileAlreadyExists) {
      std::string text;
      if (!ReadWholeFile(env_, path, &text).ok()) continue;
      Journal journal;
      if (!ParseJournal(text, &journal).ok()) continue;
      bool holds = false;
      for (const JournalEntry& e : journal.entries) {
        // An undoable act without an outcome counts as well, since it may have been carried out
        // before the scan ended. Only a failed one leaves nothing to undo.
        holds = holds || (e.undoable() && e.outcome != JournalOutcome::kFailed);
      }
      if (holds) continue;
      s = env_.RemoveFile(path);
      if (!s.ok()) continue;
      s = env_.CreateNewWritable(path, &file);
    }
    // Also covers a name taken again between the removal and the second create. Any other error
    // ends the search at once.
    if (s.number() == err::kFileAlreadyExists) continue;
    if (!s.ok()) return s;
    file_ = std::move(file);
    s = Write(JournalHeaderLine(program_, FormatDateTime(env_.Now())));
    // The file is released before it is removed, as an open file may refuse removal. With file_
    // null again, the next Begin starts over with Create.
    if (!s.ok()) {
      // A journal without its first line is no journal: none is left.
      file_.reset();
      env_.RemoveFile(path);
      return s;
    }
    // Set only once the header is on disk, so path() stays empty after a failure.
    path_ = path;
    return s;
  }
  return Status::Error(err::kFileAlreadyExists);
}

// Needs file_ to be set. Success is reported only after the sync, which is what lets a caller go
// on to the act.
Status JournalWriter::Write(const std::string& line) {
  Status s = file_->Append(line);
  if (s.ok()) s = file_->Sync();
  return s;
}

Status JournalWriter::Begin(JournalEntry* entry) {
  if (!file_) {
    const Status s = Create();
    if (!s.ok()) return s;
  }
  // The id is used up even when the write fails, so no two intents of one writer share an id.
  entry->id = next_id_++;
  entry->outcome = JournalOutcome::kUnknown;
  return Write(JournalIntentLine(*entry));
}

Status JournalWriter::End(const JournalEntry& entry) {
  // There is no file until a Begin has created one, so an outcome cannot come first.
  if (!file_) return Status::Error(err::kBadFileNameOrNumber);
  const Status s = Write(JournalOutcomeLine(entry));
  // The listener runs within this call, and not at all for an outcome that could not be written.
  if (s.ok() && listener_) listener_(entry);
  return s;
}

}  // namespace quil
