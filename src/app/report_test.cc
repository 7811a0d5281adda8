/*
 * Checks the report's records by parsing the lines back and comparing fields, and ReportWriter by
 * replaying one fixed scan. The record functions are called directly with filled structs, so the
 * writer's state plays no part there. For the writer, PlayScan makes the same calls in both tests,
 * and RecordingFile takes the place of the disk: it collects what is appended in a vector the test
 * owns, or fails from a chosen append on. The vector has to outlive the file, which the writer
 * destroys when it finishes or fails.
 */
#include "app/report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "nlohmann/json.hpp"

namespace quil {
namespace {

using Json = nlohmann::json;

// system_clock counts from 1970-01-01 UTC, so the tests' seconds are Unix time.
std::chrono::system_clock::time_point At(int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

TEST(ReportTest, IsoUtcTime) {
  // Two cases end in 23:59:59, where rounding up the added 999 ms would change the date:
  // 2024-02-29 would become 2024-03-01. The second case is the leap day of a century year, which
  // has one only because 2000 divides by 400.
  static const struct {
    int64_t seconds;
    const char* text;
  } kCases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {4102444799, "2099-12-31T23:59:59Z"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsoUtcTime(At(c.seconds)), c.text) << c.seconds;
    // A fraction of a second is cut off, not rounded up.
    EXPECT_EQ(IsoUtcTime(At(c.seconds) + std::chrono::milliseconds(999)),
              c.text)
        << c.seconds;
  }
}

TEST(ReportTest, NotExaminedRecordSplitsPathAndReason) {
  // Three shapes of line: a path, a tab and a reason after "error: "; a reason with that prefix
  // but no path; and a bare reason, which is kept whole.
  static const struct {
    const char* line;
    const char* path;  // null: the record has none
    const char* reason;
  } kCases[] = {
      {"/srv/a.exe\terror: access denied", "/srv/a.exe", "access denied"},
      {"C:\\Temp\\x.com\terror: Path/File access error", "C:\\Temp\\x.com",
       "Path/File access error"},
      {"HKEY_LOCAL_MACHINE\\Software\\RunOnce\terror: value number 3 cannot be "
       "read (error 13)",
       "HKEY_LOCAL_MACHINE\\Software\\RunOnce",
       "value number 3 cannot be read (error 13)"},
      // A reason that needs JSON's escapes.
      {"/srv/\"q\"\\b\terror: a \"quoted\" reason", "/srv/\"q\"\\b",
       "a \"quoted\" reason"},
      {"the scan was cancelled; the rest was not examined", nullptr,
       "the scan was cancelled; the rest was not examined"},
      {"error: out of memory", nullptr, "out of memory"},
      {"Abort, more than 32760 directories!", nullptr,
       "Abort, more than 32760 directories!"},
  };
  for (const auto& c : kCases) {
    const std::string line = NotExaminedRecord(c.line);
    // The record's own line end is Write's to add; one here would split the record for a reader of
    // lines.
    EXPECT_EQ(line.find('\n'), std::string::npos) << c.line;
    const Json r = Json::parse(line);
    EXPECT_EQ(r.at("version"), kReportVersion) << c.line;
    EXPECT_EQ(r.at("kind"), "not_examined") << c.line;
    if (c.path != nullptr) {
      EXPECT_EQ(r.at("path"), c.path) << c.line;
    } else {
      EXPECT_FALSE(r.contains("path")) << c.line;
    }
    EXPECT_EQ(r.at("reason"), c.reason) << c.line;
  }
}

TEST(ReportTest, IdentifiedRecordTellsActionRemedyAndProcesses) {
  using Remedy = ReportHit::Remedy;
  static const struct {
    Remedy remedy;
    const char* name;
  } kCases[] = {
      {Remedy::kNone, "none"},
      {Remedy::kRenamed, "renamed"},
      {Remedy::kDeleted, "deleted"},
      {Remedy::kRenameFailed, "rename failed"},
      {Remedy::kDeleteFailed, "delete failed"},
  };
  for (const auto& c : kCases) {
    ReportHit hit;
    hit.path = "/srv/share/evil.com";
    hit.signature = "EICAR-Test-File";
    // Differs from the default true, so a value that was not copied shows.
    hit.exact = false;
    hit.action = "disable";
    // The second pid is above 2147483647; passed through a signed 32-bit integer it would come out
    // as -294967296.
    hit.processes = {{4321, true}, {4000000000u, false}};
    hit.remedy = c.remedy;
    hit.outcome = "process terminated, unable to terminate process 4000000000";
    const Json r = Json::parse(IdentifiedRecord(hit));
    EXPECT_EQ(r.at("version"), kReportVersion);
    EXPECT_EQ(r.at("kind"), "identified");
    EXPECT_EQ(r.at("path"), hit.path);
    EXPECT_FALSE(r.contains("path_base64"));
    EXPECT_EQ(r.at("signature"), "EICAR-Test-File");
    EXPECT_EQ(r.at("exact"), false);
    EXPECT_EQ(r.at("action"), "disable");
    EXPECT_EQ(r.at("remedy"), c.name);
    EXPECT_EQ(r.at("outcome"), hit.outcome);
    // Arrays compare in order, objects do not, so this holds the processes to the order they were
    // added.
    const Json expected_processes =
        Json::parse(R"([{"pid":4321,"terminated":true},)"
                    R"({"pid":4000000000,"terminated":false}])");
    EXPECT_EQ(r.at("processes"), expected_processes);
  }
}

// A journal entry as the report tells it: what was done to what, and
// whether it can be undone.
TEST(ReportTest, JournalRecordTellsTheActAndItsOutcome) {
  JournalEntry renamed;
  renamed.id = 1;
  renamed.act = JournalAct::kRename;
  renamed.path = "/d/a.com";
  renamed.new_path = "/d/a.VIR.1";
  renamed.outcome = JournalOutcome::kDone;
  // Failed, yet expected as undoable, while the terminated process below is done and not undoable:
  // one field does not follow from the other.
  JournalEntry blanked;
  blanked.id = 2;
  blanked.act = JournalAct::kBlankValue;
  blanked.key = "HKEY_LOCAL_MACHINE\\Software\\RunOnce";
  blanked.value = "w";
  blanked.outcome = JournalOutcome::kFailed;
  blanked.reason = "error 5";
  JournalEntry ended;
  ended.id = 3;
  ended.act = JournalAct::kTerminate;
  ended.pid = 4321;
  ended.path = "/d/a.com";
  ended.outcome = JournalOutcome::kDone;
  const struct {
    const JournalEntry& entry;
    Json expected;
  } cases[] = {
      {renamed,
       {{"version", 1},
        {"kind", "journal"},
        {"journal", "/l/quil.undo"},
        {"id", 1},
        {"act", "rename"},
        {"undoable", true},
        {"path", "/d/a.com"},
        {"new_path", "/d/a.VIR.1"},
        {"done", true}}},
      {blanked,
       {{"version", 1},
        {"kind", "journal"},
        {"journal", "/l/quil.undo"},
        {"id", 2},
        {"act", "blank-value"},
        {"undoable", true},
        {"key", "HKEY_LOCAL_MACHINE\\Software\\RunOnce"},
        {"value", "w"},
        {"done", false},
        {"reason", "error 5"}}},
      {ended,
       {{"version", 1},
        {"kind", "journal"},
        {"journal", "/l/quil.undo"},
        {"id", 3},
        {"act", "terminate"},
        {"undoable", false},
        {"pid", 4321},
        {"path", "/d/a.com"},
        {"done", true}}},
  };
  for (const auto& c : cases) {
    const Json r = Json::parse(JournalRecord("/l/quil.undo", c.entry));
    // Compares whole objects, so an extra key fails too, such as a reason on an act that was done.
    EXPECT_EQ(r, c.expected) << r.dump(2);
  }
}

TEST(ReportTest, SummaryRecordHoldsEveryField) {
  ReportSummary s;
  s.program_version = "0.1.0";
  s.database_last_update = "2026-12-16";
  s.signatures = 1;
  s.targets = {"/srv/a", "/srv/b"};
  s.action = "report";
  s.tolerance = 12;
  // Two seconds across the midnight that ends a leap day, so the two times differ in month, day
  // and hour and a swap of them would show.
  s.started = At(1709251199);
  s.finished = At(1709251201);
  s.folders_examined = 3;
  s.files_examined = 70000;
  s.identified = 2;
  s.renamed = 0;
  s.deleted = 1;
  s.remedies_failed = 1;
  s.not_examined = 4;
  // This is 21474836480, whose low 32 bits are zero, so a count cut to 32 bits would come out as
  // 0. The cast keeps the shift itself from overflowing int.
  s.bytes_read = int64_t{5} << 32;
  s.exit_status = 2;
  s.host = "scanner-01";
  const Json r = Json::parse(SummaryRecord(s));
  // Holds every key of the record, so a field added to SummaryRecord has to be added here too.
  const Json expected = {
      {"version", kReportVersion},
      {"kind", "summary"},
      {"program", "quil-scan"},
      {"program_version", "0.1.0"},
      {"database", {{"last_update", "2026-12-16"}, {"signatures", 1}}},
      {"targets",
       Json::array({{{"target", "/srv/a"}}, {{"target", "/srv/b"}}})},
      {"action", "report"},
      {"tolerance", 12},
      {"started", "2024-02-29T23:59:59Z"},
      {"finished", "2024-03-01T00:00:01Z"},
      {"folders_examined", 3},
      {"files_examined", 70000},
      {"identified", 2},
      {"renamed", 0},
      {"deleted", 1},
      {"remedies_failed", 1},
      {"not_examined", 4},
      {"bytes_read", int64_t{5} << 32},
      {"exit_status", 2},
      {"host", "scanner-01"},
  };
  EXPECT_EQ(r, expected) << r.dump(2);
}

// Keeps what is appended; fails every append from the `fail_from`th on.
class RecordingFile final : public WritableFile {
 public:
  // fail_from counts from 1: with 2 the first append works and the second fails.
  RecordingFile(std::vector<std::string>* lines, int fail_from)
      : lines_(lines), fail_from_(fail_from) {}
  Status Append(std::string_view data) override {
    if (closed_) return Status::Error(err::kBadFileNameOrNumber);
    if (++appends_ >= fail_from_) return Status::Error(err::kDiskFull);
    // One element an append, so the tests can count writes and would see a record sent in pieces.
    lines_->emplace_back(data);
    return Status::Ok();
  }
  Status Flush() override { return Status::Ok(); }
  Status Sync() override { return Status::Ok(); }
  Status Close() override {
    closed_ = true;
    return Status::Ok();
  }

 private:
  std::vector<std::string>* lines_;
  const int fail_from_;
  int appends_ = 0;
  bool closed_ = false;
};

// A scan's events as the scanner tells them, in its order.
void PlayScan(ReportWriter& report) {
  // The empty line at the end closes the header; without it later lines would still be searched
  // for targets.
  for (const char* line :
       {"Quil Scanner (build 3c)", "last update: 2026-12-16", "target: /srv/a",
        "target: /srv/b", "action: auto-disable",
        "started scanning 2026-12-16 08:40:45", ""}) {
    report.LogLine(line);
  }
  // Logged before Hit opens the record, so this line stays out of the outcome.
  report.LogLine("/srv/a/evil.com\tidentified as EICAR-Test-File");
  report.Hit("/srv/a/evil.com", "EICAR-Test-File", /*exact=*/true);
  report.ProcessTerminated(77, /*terminated=*/true);
  report.Remedied(/*rename=*/true, /*done=*/true);
  // Logged while the hit is open, so this becomes its outcome.
  report.LogLine("process terminated, file renamed");
  report.HitDone();
  // A clean file's line and a skipped one's are no records.
  report.LogLine("/srv/a/clean.txt");
  report.LogLine("/srv/b/locked\terror: Permission denied");
  report.NotExamined();
  // A hit within the tolerance whose prompt did nothing: no outcome line.
  report.LogLine("/srv/b/second.com\tidentified as EICAR-Test-File");
  report.Hit("/srv/b/second.com", "EICAR-Test-File", /*exact=*/false);
  report.HitDone();
  // Has no tab, so the record gets a reason and no path. The hit before it is done, so the line
  // does not reach that outcome.
  report.LogLine("error: out of memory");
  report.NotExamined();
}

TEST(ReportTest, WriterWritesEachRecordAsItIsKnown) {
  std::vector<std::string> lines;
  // The limit of 1000 is far above the five appends made here, so none fails.
  ReportWriter report(std::make_unique<RecordingFile>(&lines, 1000), "disable");
  PlayScan(report);
  // Two hits and two unexamined items are out before Finish, so none of them waits for the end.
  ASSERT_EQ(lines.size(), 4u);
  ReportSummary s;
  s.exit_status = 2;
  report.Finish(s);
  ASSERT_EQ(lines.size(), 5u);
  for (const std::string& line : lines) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  }
  const Json first = Json::parse(lines[0]);
  EXPECT_EQ(first.at("kind"), "identified");
  EXPECT_EQ(first.at("path"), "/srv/a/evil.com");
  // Comes from the constructor, not from the header's "action: auto-disable".
  EXPECT_EQ(first.at("action"), "disable");
  EXPECT_EQ(first.at("remedy"), "renamed");
  EXPECT_EQ(first.at("outcome"), "process terminated, file renamed");
  EXPECT_EQ(first.at("processes"),
            Json::parse(R"([{"pid":77,"terminated":true}])"));
  const Json second = Json::parse(lines[1]);
  EXPECT_EQ(second.at("kind"), "not_examined");
  EXPECT_EQ(second.at("path"), "/srv/b/locked");
  EXPECT_EQ(second.at("reason"), "Permission denied");
  const Json third = Json::parse(lines[2]);
  EXPECT_EQ(third.at("kind"), "identified");
  EXPECT_EQ(third.at("path"), "/srv/b/second.com");
  EXPECT_EQ(third.at("exact"), false);
  EXPECT_EQ(third.at("remedy"), "none");
  EXPECT_EQ(third.at("outcome"), "");
  const Json fourth = Json::parse(lines[3]);
  EXPECT_EQ(fourth.at("kind"), "not_examined");
  EXPECT_FALSE(fourth.contains("path"));
  EXPECT_EQ(fourth.at("reason"), "out of memory");
  const Json summary = Json::parse(lines[4]);
  EXPECT_EQ(summary.at("kind"), "summary");
  EXPECT_EQ(summary.at("targets"),
            Json::parse(R"([{"target":"/srv/a"},{"target":"/srv/b"}])"));
  EXPECT_EQ(summary.at("exit_status"), 2);
  EXPECT_EQ(report.error(), 0);
}

TEST(ReportTest, WriterStopsAtTheFirstFailedWrite) {
  std::vector<std::string> lines;
  // The first hit's append works; the second, for the locked file, fails.
  ReportWriter report(std::make_unique<RecordingFile>(&lines, 2), "report");
  PlayScan(report);
  // Finds the file already gone, so the summary is dropped and Close is not called again.
  report.Finish(ReportSummary());
  // The first record went out whole; nothing after the failure did.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Json::parse(lines[0]).at("kind"), "identified");
  // A writer that went on with the closed file would have replaced this by kBadFileNameOrNumber.
  EXPECT_EQ(report.error(), err::kDiskFull);
}

}  // namespace
}  // namespace quil
