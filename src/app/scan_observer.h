// What quil-scan prints while a scan runs: the log lines it is asked
// for, the progress on a terminal, the explanations, and what its report
// hears of.

#ifndef QUIL_APP_SCAN_OBSERVER_H_
#define QUIL_APP_SCAN_OBSERVER_H_

#include <chrono>
#include <ostream>
#include <string>

#include "app/report.h"
#include "app/scan_cli.h"
#include "ui/scanner.h"

namespace quil::scan_cli {

// Prints what the scan logs and how far it has got.
class CliObserver final : public ui::ScanObserver {
 public:
  // Which log lines reach standard output.
  enum class Lines {
    kAll,
    // No header, no clean lines, no blank lines.
    kNoHeaderNorClean,
    // Only the hit lines.
    kHits,
  };

  CliObserver(std::ostream& out, std::ostream& err, const ConsoleState& console,
              Lines lines, bool explain)
      : out_(out),
        err_(err),
        console_(console),
        lines_(lines),
        explain_(explain) {}

  void Attach(ui::Scanner* scanner) { scanner_ = scanner; }
  // `report` (may be null: none) hears of every line, hit and item not
  // examined from now on; it must outlive the scans.
  void SetReport(ReportWriter* report) { report_ = report; }

  void LogLine(const std::string& line) override;

  void Examining(const std::string& path) override;

  bool WantsExplanations() override { return explain_; }
  void Explanation(const std::string& path, const std::string& text) override;

  void Hit(const std::string& path, const std::string& signature,
           bool exact) override {
    if (report_ != nullptr) report_->Hit(path, signature, exact);
  }
  void ProcessTerminated(uint32_t id, bool ended) override {
    if (report_ != nullptr) report_->ProcessTerminated(id, ended);
  }
  void Remedied(bool rename, bool done) override {
    if (report_ != nullptr) report_->Remedied(rename, done);
  }
  void HitDone() override {
    if (report_ != nullptr) report_->HitDone();
  }
  void NotExamined() override {
    if (report_ != nullptr) report_->NotExamined();
  }

  void JournalWritten(const std::string& journal,
                      const JournalEntry& entry) override {
    if (report_ != nullptr) report_->JournalWritten(journal, entry);
  }

  void LogFileProblem() override { error_ = true; }
  void CustomPathMissing() override { error_ = true; }

  bool error() const { return error_; }

  // Takes the progress line off the terminal.
  void ClearProgress();

 private:
  static constexpr size_t kWidth = 79;
  static constexpr std::chrono::milliseconds kProgressInterval{100};

  // Whether `line` reaches standard output.
  bool Shown(const std::string& line) const;

  std::ostream& out_;
  std::ostream& err_;
  const ConsoleState& console_;
  const Lines lines_;
  const bool explain_;
  ReportWriter* report_ = nullptr;
  bool in_header_ = true;
  std::string examining_;
  std::chrono::steady_clock::time_point last_progress_{};
  ui::Scanner* scanner_ = nullptr;
  long files_ = 0;
  bool progress_shown_ = false;
  bool cancelled_ = false;
  bool error_ = false;
};

}  // namespace quil::scan_cli

#endif  // QUIL_APP_SCAN_OBSERVER_H_
