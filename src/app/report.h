// quil-scan's report for programs: JSON Lines, one record a line, each
// with the record's "kind" and the report's "version". A record is written
// whole as soon as it is known, so a report cut short by a killed scan
// holds whole lines up to that point.
//
// Names and texts of the system are kept losslessly: "KEY" holds them as
// UTF-8 (Linux: the bytes themselves; Windows: converted from the ANSI code
// page), and when that is not exactly the name, "KEY_base64" holds its
// bytes too, and "KEY" is readable with U+FFFD in place of what did not
// convert.

#ifndef QUIL_APP_REPORT_H_
#define QUIL_APP_REPORT_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "remedy/journal.h"

namespace quil {

// Raised whenever a record's fields change meaning; added fields keep it.
inline constexpr int kReportVersion = 1;

// This machine's name as the system gives it; empty when it gives none.
std::string HostName();

// A hit and what its action did.
struct ReportHit {
  std::string path;
  std::string signature;
  // Identified without the tolerance's help.
  bool exact = true;
  // The action chosen for the scan: "report", "prompt", "disable",
  // "remove".
  std::string action;
  struct Process {
    uint32_t pid = 0;
    bool terminated = false;
  };
  // The processes the action asked to end, in order.
  std::vector<Process> processes;
  enum class Remedy { kNone, kRenamed, kDeleted, kRenameFailed, kDeleteFailed };
  Remedy remedy = Remedy::kNone;
  // The outcome as the log line tells it; empty when none was logged.
  std::string outcome;
};

// What the last record says of the whole scan.
struct ReportSummary {
  std::string program_version;
  std::string database_last_update;
  int32_t signatures = 0;
  // The scan's targets as its header names them.
  std::vector<std::string> targets;
  std::string action;
  int32_t tolerance = 0;
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point finished;
  int64_t folders_examined = 0;
  int64_t files_examined = 0;
  int64_t identified = 0;
  int64_t renamed = 0;
  int64_t deleted = 0;
  int64_t remedies_failed = 0;
  int64_t not_examined = 0;
  int64_t bytes_read = 0;
  int exit_status = 0;
  std::string host;
};

// The records, each one line of JSON without its line end.
std::string IdentifiedRecord(const ReportHit& hit);
// The item a log line of the form "PATH<TAB>error: REASON" (or one with
// no path, such as a cancelled scan's) says was not examined.
std::string NotExaminedRecord(std::string_view line);
std::string SummaryRecord(const ReportSummary& summary);
// An entry of the undo journal `journal`, once its outcome is written.
std::string JournalRecord(const std::string& journal, const JournalEntry& e);

// `t` as UTC in ISO 8601, to the second: "2026-12-16T08:40:45Z".
std::string IsoUtcTime(std::chrono::system_clock::time_point t);

// Builds the records from what a scan tells as it goes and writes each to
// `file` at once. A write that fails closes the report; the scan goes on.
class ReportWriter {
 public:
  // `action` as in ReportHit.
  ReportWriter(std::unique_ptr<WritableFile> file, std::string action);
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Every log line, in order.
  void LogLine(const std::string& line);
  void Hit(const std::string& path, const std::string& signature, bool exact);
  void ProcessTerminated(uint32_t pid, bool terminated);
  void Remedied(bool rename, bool done);
  void HitDone();
  // The line logged last says what and why.
  void NotExamined();
  void JournalWritten(const std::string& journal, const JournalEntry& e);
  // Writes the summary, `targets` filled from the header, and closes.
  void Finish(ReportSummary summary);

  // The run-time error number of the first write that failed; 0: none did.
  int16_t error() const { return error_; }

 private:
  void Write(const std::string& record);
  void EndHit();

  std::unique_ptr<WritableFile> file_;
  const std::string action_;
  bool in_header_ = true;
  std::vector<std::string> targets_;
  std::string last_line_;
  bool hit_open_ = false;
  ReportHit hit_;
  int16_t error_ = 0;
};

}  // namespace quil

#endif  // QUIL_APP_REPORT_H_
