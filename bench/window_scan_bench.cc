// One scan of a folder tree in the scanner window (FLTK), start to end, so
// that bench/run.sh can time it against quil-scan on the same tree: the
// difference is what the window costs (the list, the status line, the
// events handled after every file).
//
//   window_scan_bench [--database FILE] [--check FILE] [--log FILE] PATH
//
// The window is shown, set to the custom path PATH and "report only", and
// its start button pressed from inside the event loop, as a click arrives;
// when the scan has ended the window is closed. The database is found as
// quil-scan finds it. Exit status as quil-scan's: 0 clean, 1 at least one
// file identified, 2 an error. A refused database shows the window's
// warning box, which waits for a click: check databases first.

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "engine/read_ahead.h"
#include "remedy/remedy.h"
#include "targets/path_helpers.h"
#include "targets/system.h"
#include "toolkit/toolkit.h"
#include "ui/scanner.h"

namespace quil::ui {
// Defined in toolkit_fltk.cc: the FLTK widget behind a control.
Fl_Widget* FltkWidgetForTesting(Window& window, const std::string& control,
                                int16_t index);
}  // namespace quil::ui

namespace {

constexpr char kUsage[] =
    "usage: window_scan_bench [--database FILE] [--check FILE] [--log FILE] "
    "PATH\n";

struct Pressed {
  quil::ui::Window* window;
  bool done = false;
};

// Runs inside the event loop: the start button's own callback, which
// returns once the scan has ended, then the close box's.
void PressStartThenClose(void* data) {
  auto* pressed = static_cast<Pressed*>(data);
  quil::ui::FltkWidgetForTesting(*pressed->window, "Starte", -1)->do_callback();
  pressed->done = true;
  quil::ui::FltkWidgetForTesting(*pressed->window, "", -1)->do_callback();
}

}  // namespace

int main(int argc, char** argv) {
  std::string database;
  std::string check;
  std::string log = "quil.log";
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--database" && has_value) {
      database = argv[++i];
    } else if (a == "--check" && has_value) {
      check = argv[++i];
    } else if (a == "--log" && has_value) {
      log = argv[++i];
    } else if (!a.empty() && a[0] != '-' && path.empty()) {
      path = a;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (path.empty()) {
    std::cerr << kUsage;
    return 2;
  }

  const quil::NativeSystem native;
  const quil::System sys = native.get();
  std::unique_ptr<quil::ui::Toolkit> toolkit = quil::ui::NewNativeToolkit();
  const char sep = sys.files.PathSeparator();
  // As quil-scan finds it: quil.sig beside the program, quil.chk beside
  // the database.
  if (database.empty()) {
    database = quil::FolderOf(sys.files.ProgramFile(), sep) + "quil.sig";
  }
  if (check.empty()) check = quil::FolderOf(database, sep) + "quil.chk";
  const quil::ui::StartupPaths paths{database, check};
  std::string full = path;
  if (!sys.files.FullPath(path, &full).ok()) full = path;

  quil::ui::Scanner scanner(*toolkit, sys, paths);
  scanner.SetJobs(quil::kDefaultJobs);
  if (!scanner.Load()) return 2;
  quil::ui::Window& w = scanner.window();
  w.Show();
  // What the user chooses before pressing start.
  w.SetValue("WoScannen", true, 1);
  scanner.Click("WoScannen", 1);
  w.SetText("CustomPath", full);
  w.SetValue("WasTun", true, quil::kReportOnly);
  scanner.Click("WasTun", quil::kReportOnly);
  scanner.options().SetLogFile(log);

  Pressed pressed{&w};
  Fl::add_timeout(0.0, PressStartThenClose, &pressed);
  toolkit->Run();
  if (!pressed.done) return 2;
  return scanner.FoundCount > 0 ? 1 : 0;
}
