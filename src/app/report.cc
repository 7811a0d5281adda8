/*
 * Turns what a scan tells into JSON records, one a line. The record functions hold no state: each
 * fills an ordered object and gives it back as a line. ReportWriter decides when: a hit stays open
 * while later calls add processes, a remedy and outcome text, and goes out when it is done or when
 * another hit, an unexamined item or the finish ends it. Log lines must arrive before the event
 * that refers to them, as the writer takes reasons from the last one. After a failed write the
 * file is gone and later records are dropped.
 */
#include "app/report.h"

#include <cstdio>
#include <utility>

#include "base/lossless_name.h"
#include "base/run_time_error.h"
#include "nlohmann/json.hpp"

namespace quil {

namespace {

using Json = nlohmann::ordered_json;

// Sets `key` to `bytes` as text, and `key`_base64 to the bytes themselves
// when the text does not give them back.
void PutText(Json& record, const std::string& key, std::string_view bytes) {
  bool exact = false;
  record[key] = ReadableName(bytes, &exact);
  // For the bytes a, b, 0xFF the text is "ab" and U+FFFD, and the second key holds "YWL/"; a name
  // in plain UTF-8 gets no second key.
  if (!exact) record[key + "_base64"] = Base64Encode(bytes);
}

// PutText for a file's system name (base/lossless_name.h), as the undo
// journal holds it.
void PutSystemName(Json& record, const std::string& key,
                   std::string_view name) {
  bool exact = false;
  record[key] = ReadableSystemName(name, &exact);
  if (!exact) record[key + "_base64"] = Base64Encode(name);
}

Json Record(const char* kind) {
  Json record;
  record["version"] = kReportVersion;
  record["kind"] = kind;
  return record;
}

// What is not UTF-8 becomes U+FFFD here; PutText has kept the bytes.
std::string Line(const Json& record) {
  // Indent -1 keeps the dump on one line, and line ends inside strings are escaped, so a record
  // cannot break in two. The default handler would throw on text that is not UTF-8.
  return record.dump(-1, ' ', /*ensure_ascii=*/false,
                     Json::error_handler_t::replace);
}

const char* RemedyName(ReportHit::Remedy remedy) {
  switch (remedy) {
    case ReportHit::Remedy::kRenamed:
      return "renamed";
    case ReportHit::Remedy::kDeleted:
      return "deleted";
    case ReportHit::Remedy::kRenameFailed:
      return "rename failed";
    case ReportHit::Remedy::kDeleteFailed:
      return "delete failed";
    case ReportHit::Remedy::kNone:
      break;
  }
  return "none";
}

}  // namespace

std::string IsoUtcTime(std::chrono::system_clock::time_point t) {
  using std::chrono::days;
  using std::chrono::floor;
  using std::chrono::seconds;
  // Rounds down, not towards zero, so a time before 1970 works too: one second before the epoch
  // gives the day 1969-12-31 and 23:59:59, where a cast would give day 0 and minus one second.
  const auto day = floor<days>(t);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{floor<seconds>(t - day)};
  char text[32];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
      static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
      static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
      static_cast<int>(time.minutes().count()),
      static_cast<int>(time.seconds().count()));
  return text;
}

std::string IdentifiedRecord(const ReportHit& hit) {
  Json record = Record("identified");
  PutText(record, "path", hit.path);
  PutText(record, "signature", hit.signature);
  record["exact"] = hit.exact;
  record["action"] = hit.action;
  Json processes = Json::array();
  for (const ReportHit::Process& p : hit.processes) {
    processes.push_back({{"pid", p.pid}, {"terminated", p.terminated}});
  }
  record["processes"] = std::move(processes);
  record["remedy"] = RemedyName(hit.remedy);
  PutText(record, "outcome", hit.outcome);
  return Line(record);
}

std::string NotExaminedRecord(std::string_view line) {
  Json record = Record("not_examined");
  std::string_view reason = line;
  // Without a tab the whole line is the reason and no path is set.
  if (const size_t tab = line.find('\t'); tab != std::string_view::npos) {
    PutText(record, "path", line.substr(0, tab));
    reason = line.substr(tab + 1);
  }
  constexpr std::string_view kError = "error: ";
  // substr stops at the reason's end, so one shorter than the prefix just compares unequal.
  if (reason.substr(0, kError.size()) == kError) {
    reason.remove_prefix(kError.size());
  }
  PutText(record, "reason", reason);
  return Line(record);
}

std::string JournalRecord(const std::string& journal, const JournalEntry& e) {
  Json record = Record("journal");
  PutText(record, "journal", journal);
  record["id"] = e.id;
  record["act"] = JournalActName(e.act);
  record["undoable"] = e.undoable();
  switch (e.act) {
    case JournalAct::kRename:
      PutSystemName(record, "path", e.path);
      PutSystemName(record, "new_path", e.new_path);
      break;
    case JournalAct::kDelete:
      PutSystemName(record, "path", e.path);
      break;
    case JournalAct::kBlankValue:
      PutText(record, "key", e.key);
      PutText(record, "value", e.value);
      break;
    case JournalAct::kTerminate:
      record["pid"] = e.pid;
      PutText(record, "path", e.path);
      break;
  }
  record["done"] = e.outcome == JournalOutcome::kDone;
  if (e.outcome != JournalOutcome::kDone) PutText(record, "reason", e.reason);
  return Line(record);
}

std::string SummaryRecord(const ReportSummary& s) {
  Json record = Record("summary");
  record["program"] = "quil-scan";
  record["program_version"] = s.program_version;
  Json database;
  PutText(database, "last_update", s.database_last_update);
  database["signatures"] = s.signatures;
  record["database"] = std::move(database);
  Json targets = Json::array();
  for (const std::string& target : s.targets) {
    // An object for each target, not a bare string, leaves room for target_base64 beside it.
    Json t;
    PutText(t, "target", target);
    targets.push_back(std::move(t));
  }
  record["targets"] = std::move(targets);
  record["action"] = s.action;
  record["tolerance"] = s.tolerance;
  record["started"] = IsoUtcTime(s.started);
  record["finished"] = IsoUtcTime(s.finished);
  record["folders_examined"] = s.folders_examined;
  record["files_examined"] = s.files_examined;
  record["identified"] = s.identified;
  record["renamed"] = s.renamed;
  record["deleted"] = s.deleted;
  record["remedies_failed"] = s.remedies_failed;
  record["not_examined"] = s.not_examined;
  record["bytes_read"] = s.bytes_read;
  record["exit_status"] = s.exit_status;
  PutText(record, "host", s.host);
  return Line(record);
}

ReportWriter::ReportWriter(std::unique_ptr<WritableFile> file,
                           std::string action)
    : file_(std::move(file)), action_(std::move(action)) {}

void ReportWriter::Write(const std::string& record) {
  // Null after a failed write or after Finish; records are then dropped without an error.
  if (!file_) return;
  // One write per record: a reader never sees half of one.
  const Status s = file_->Append(record + "\n");
  if (!s.ok()) {
    // The file goes with the first error, so no later write can replace the number.
    error_ = s.number();
    file_->Close();
    file_.reset();
  }
}

void ReportWriter::LogLine(const std::string& line) {
  // Targets are taken only up to the first empty line, so a later line that starts with the same
  // words adds none.
  if (in_header_) {
    constexpr std::string_view kTarget = "target: ";
    if (line.empty()) {
      in_header_ = false;
    } else if (line.compare(0, kTarget.size(), kTarget) == 0) {
      targets_.push_back(line.substr(kTarget.size()));
    }
  }
  // Any line logged while a hit is open joins its outcome, "a" and "b" as "a; b", so HitDone has
  // to come before lines on other items.
  if (hit_open_) {
    if (!hit_.outcome.empty()) hit_.outcome += "; ";
    hit_.outcome += line;
  }
  last_line_ = line;
}

void ReportWriter::Hit(const std::string& path, const std::string& signature,
                       bool exact) {
  // Writes a hit still open before its data is overwritten.
  EndHit();
  hit_ = ReportHit();
  hit_.path = path;
  hit_.signature = signature;
  hit_.exact = exact;
  hit_.action = action_;
  hit_open_ = true;
}

void ReportWriter::ProcessTerminated(uint32_t pid, bool terminated) {
  if (hit_open_) hit_.processes.push_back({pid, terminated});
}

void ReportWriter::Remedied(bool rename, bool done) {
  if (!hit_open_) return;
  using Remedy = ReportHit::Remedy;
  hit_.remedy = rename ? (done ? Remedy::kRenamed : Remedy::kRenameFailed)
                       : (done ? Remedy::kDeleted : Remedy::kDeleteFailed);
}

void ReportWriter::HitDone() { EndHit(); }

void ReportWriter::EndHit() {
  if (!hit_open_) return;
  // Cleared so that HitDone followed by the next Hit writes one record, not two.
  hit_open_ = false;
  Write(IdentifiedRecord(hit_));
}

void ReportWriter::JournalWritten(const std::string& journal,
                                  const JournalEntry& e) {
  // Does not end an open hit, so the journal's record stands before that hit's.
  Write(JournalRecord(journal, e));
}

void ReportWriter::NotExamined() {
  EndHit();
  Write(NotExaminedRecord(last_line_));
}

void ReportWriter::Finish(ReportSummary summary) {
  EndHit();
  summary.targets = targets_;
  Write(SummaryRecord(summary));
  if (file_) {
    const Status s = file_->Close();
    // A failure that shows only on closing counts as the report's error too.
    if (!s.ok() && error_ == 0) error_ = s.number();
    file_.reset();
  }
}

}  // namespace quil
