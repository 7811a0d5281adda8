// What a scan goes through: the default areas, the custom paths, or the
// Windows installations of a rescue scan, each read and acted on beneath
// its root.

#include <memory>
#include <string>

#include "base/text.h"
#include "targets/offline_windows.h"
#include "targets/path_helpers.h"
#include "targets/process_scanner.h"
#include "targets/startup_areas.h"
#include "targets/walker.h"
#include "ui/forms.h"
#include "ui/scanner.h"

namespace quil::ui {

void Scanner::ScanTarget() {
  if (window_->Value(controls::kWoScannen, 0)) {
    if (finder_ != nullptr) {
      ScanInstallations();
      // A rescue in one run: the installations' start-up places, then the
      // folders named with them.
      if (!custom_paths_.empty() && IsScanning_) ScanCustomPaths();
      return;
    }
    ScanDefaultAreas(sys_, *this, registry_, queue_, SystemDir, StartupDir);
    return;
  }
  if (!custom_paths_.empty()) {
    ScanCustomPaths();
    return;
  }
  const std::string path = window_->Text(controls::kCustomPath);
  if (DirExists(sys_.files, path)) {
    SetTerminateVirEnabled(false);
    SucheDatein(path, "*.*", /*Rek=*/true);
  } else {
    AddLog("error: Custom path does not exist!");
    if (observer_ != nullptr) observer_->CustomPathMissing();
  }
}

void Scanner::ScanCustomPaths() {
  SetTerminateVirEnabled(false);
  for (const std::string& path : custom_paths_) {
    if (!IsScanning_) break;
    if (DirExists(sys_.files, path)) {
      SucheDatein(path, "*.*", /*Rek=*/true);
    } else if (FileExists(sys_.files, path)) {
      OfferFile(*this, path);
    } else {
      AddLog(LogName(path) + "\terror: Custom path does not exist!");
      NotExamined();
      if (observer_ != nullptr) observer_->CustomPathMissing();
    }
  }
}

void Scanner::ScanInstallations() {
  if (named_roots_.empty()) {
    // This machine's own programs, as for any default-areas scan.
    ScanProcesses(sys_, *this);
    SetTerminateVirEnabled(false);
    if (scan_roots_.empty()) {
      AddLog(
          "No Windows installation found: the start-up places were not "
          "scanned.");
      return;
    }
  }
  for (const std::string& root : scan_roots_) {
    if (!IsScanning_) break;
    std::unique_ptr<OfflineSystem> offline;
    std::string why;
    if (!finder_
             ->Open(
                 root, [this](const std::string& line) { AddLog(line); },
                 &offline, &why)
             .ok()) {
      AddLog(LogName(root) + "\terror: " + why);
      NotExamined();
      continue;
    }
    // What is identified there is read and acted on beneath its root.
    const System seams = offline->seams();
    route_.Rebase(&seams.files);
    acting_processes_ = &seams.processes;
    acting_registry_ = &seams.registry;
    struct Unbase {
      Scanner& scanner;
      ~Unbase() {
        scanner.route_.Rebase(nullptr);
        scanner.acting_processes_ = &scanner.sys_.processes;
        scanner.acting_registry_ = &scanner.sys_.registry;
      }
    } unbase{*this};
    ScanOfflineInstallation(*offline, *this, queue_, StartupDir);
  }
}

void Scanner::SucheDatein(const std::string& wo, const std::string& Maske,
                          bool Rek) {
  quil::SucheDatein(sys_.files, *this, queue_, wo, Maske, Rek);
}

}  // namespace quil::ui
