#include "app/scan_observer.h"

#include "base/text.h"

namespace quil::scan_cli {

void CliObserver::LogLine(const std::string& line) {
  if (report_ != nullptr) report_->LogLine(line);
  const bool shown = Shown(line);
  if (line.empty()) in_header_ = false;
  if (!shown) return;
  ClearProgress();
  out_ << Printable(line) << "\n" << std::flush;
}

void CliObserver::Examining(const std::string& path) {
  ++files_;
  examining_ = LogName(path);
  if (console_.interrupts != nullptr && *console_.interrupts > 0 &&
      !cancelled_) {
    cancelled_ = true;
    ClearProgress();
    scanner_->CancelScan();
    return;
  }
  if (lines_ != Lines::kAll || !console_.stderr_is_terminal) return;
  // A terminal takes a few updates a second; more only costs the scan.
  const auto now = std::chrono::steady_clock::now();
  if (progress_shown_ && now - last_progress_ < kProgressInterval) return;
  last_progress_ = now;
  // The name is escaped as in the log lines: it is written to the
  // terminal too.
  std::string text =
      "[" + std::to_string(files_) + " files] " + Printable(path);
  if (text.size() > kWidth)
    text =
        text.substr(0, 20) + "..." + text.substr(text.size() - (kWidth - 23));
  text.resize(kWidth, ' ');
  err_ << '\r' << text << std::flush;
  progress_shown_ = true;
}

void CliObserver::Explanation(const std::string& path,
                              const std::string& text) {
  ClearProgress();
  err_ << "quil-scan: " << Printable(path) << ": " << Printable(text) << "\n"
       << std::flush;
}

void CliObserver::ClearProgress() {
  if (!progress_shown_) return;
  err_ << '\r' << std::string(kWidth, ' ') << '\r' << std::flush;
  progress_shown_ = false;
}

bool CliObserver::Shown(const std::string& line) const {
  switch (lines_) {
    case Lines::kAll:
      return true;
    case Lines::kHits:
      return line.find("\tidentified as ") != std::string::npos;
    case Lines::kNoHeaderNorClean:
      // A clean file's line is its path alone.
      return !in_header_ && !line.empty() && line != examining_ &&
             line.rfind("finished scanning ", 0) != 0;
  }
  return true;
}

}  // namespace quil::scan_cli
