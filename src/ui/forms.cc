/*
 * Builds the three windows as FormLayout values and computes centred positions for windows. Each
 * builder fills the form's own fields, then appends its controls; one that needs more than
 * MakeControl takes is first held in a local and changed there, because push_back stores a copy.
 * Name and index together identify a control, with index -1 for one that stands alone. A control
 * inside a frame names that frame and is placed relative to it.
 */
#include "ui/forms.h"

#include <cmath>

namespace quil::ui {

namespace {

// Places `window` over the middle of the area, computed in single
// precision.
void CentreIn(Window& window, float left, float top, float width,
              float height) {
  const TwipsRect w = window.Geometry();
  // The area's middle less half the window: an area at 1000 that is 9000 wide and a window 4000
  // wide give 1000 + 4500 - 2000 = 3500.
  const float x = left + width / 2.0f - static_cast<float>(w.width) / 2.0f;
  const float y = top + height / 2.0f - static_cast<float>(w.height) / 2.0f;
  // lround takes halves away from zero, so 3499.5 becomes 3500 and -0.5 becomes -1; a plain cast
  // would cut both towards zero.
  window.SetPosition(static_cast<int32_t>(std::lround(x)),
                     static_cast<int32_t>(std::lround(y)));
}

}  // namespace

void CentreOver(Window& dialog, Window& main) {
  // Read afresh on each call, so the dialog follows a main window that has been moved.
  const TwipsRect m = main.Geometry();
  CentreIn(dialog, static_cast<float>(m.left), static_cast<float>(m.top),
           static_cast<float>(m.width), static_cast<float>(m.height));
}

void CentreOnScreen(Window& window, Toolkit& toolkit) {
  CentreIn(window, 0.0f, 0.0f, static_cast<float>(toolkit.ScreenWidth()),
           static_cast<float>(toolkit.ScreenHeight()));
}

FormLayout ScannerForm(const std::string& custom_path) {
  using K = ControlKind;
  FormLayout f;
  f.name = "Scanner";
  f.caption = kMainCaption;
  f.client_width = 9585;
  f.client_height = 3675;
  f.min_button = true;
  f.has_icon = true;

  // The last argument is the tab index, which is independent of the order of the calls: this frame
  // is added first but comes at 14, while the start button has 0. The empty string before it means
  // that no frame holds the control.
  f.controls.push_back(MakeControl(K::kFrame, controls::kWhereToScan, -1,
                                   "We want to scan", {60, 60, 2715, 1275}, "",
                                   14));
  // The two choices share one name and differ by index, so code has to pass 0 or 1 to reach either
  // of them.
  ControlLayout process =
      MakeControl(K::kOptionButton, controls::kWoScannen, 0,
                  "process files and default areas", {120, 240, 2475, 255},
                  controls::kWhereToScan, 4);
  process.value = true;
  f.controls.push_back(process);
  f.controls.push_back(MakeControl(K::kOptionButton, controls::kWoScannen, 1,
                                   "custom path", {120, 480, 1995, 255},
                                   controls::kWhereToScan, 5));
  ControlLayout path =
      MakeControl(K::kTextBox, controls::kCustomPath, -1, custom_path,
                  {360, 780, 2235, 315}, controls::kWhereToScan, 6);
  // Matches the first state of the group: choice 0 is on, so the box that belongs to choice 1
  // starts disabled.
  path.enabled = false;
  path.max_length = 260;
  f.controls.push_back(path);

  f.controls.push_back(MakeControl(K::kFrame, controls::kMalewareFound, -1,
                                   "When maleware is found",
                                   {2820, 60, 4815, 1275}, "", 15));
  f.controls.push_back(MakeControl(K::kOptionButton, controls::kWasTun, 0,
                                   "report only", {120, 240, 1335, 255},
                                   controls::kMalewareFound, 7));
  f.controls.push_back(MakeControl(K::kOptionButton, controls::kWasTun, 1,
                                   "prompt user", {120, 480, 1395, 255},
                                   controls::kMalewareFound, 8));
  ControlLayout disable =
      MakeControl(K::kOptionButton, controls::kWasTun, 2,
                  "auto-disable (terminate process, rename maleware to *.VIR)",
                  {120, 720, 4635, 255}, controls::kMalewareFound, 9);
  // Exactly one choice of the frame starts on. Option buttons exclude each other by frame, so this
  // one and WoScannen(0) can both be on.
  disable.value = true;
  f.controls.push_back(disable);
  f.controls.push_back(
      MakeControl(K::kOptionButton, controls::kWasTun, 3,
                  "auto-remove (terminate process, delete maleware)",
                  {120, 960, 4035, 255}, controls::kMalewareFound, 10));
  f.controls.push_back(MakeControl(K::kCommandButton, controls::kAdvanced, -1,
                                   "&advanced", {3180, 240, 1455, 315},
                                   controls::kMalewareFound, 16));

  ControlLayout start =
      MakeControl(K::kCommandButton, controls::kStarte, -1, "&start scanning",
                  {7680, 180, 1815, 375}, "", 0);
  start.bold = true;
  f.controls.push_back(start);
  // The letter after & is the button's access key. This form uses s, g, i and a, once each; a new
  // button needs another letter to keep them distinct.
  f.controls.push_back(MakeControl(K::kCommandButton, controls::kSignaturen, -1,
                                   "si&gnatures", {7680, 600, 1815, 375}, "",
                                   1));
  f.controls.push_back(MakeControl(K::kCommandButton, controls::kHilfe, -1,
                                   "&info", {7680, 1020, 1815, 315}, "", 2));
  // The list ends at 1380 + 2010 = 3390, and the status line below it runs from 3420 to 3675,
  // exactly the client height. Making either taller means raising client_height as well.
  f.controls.push_back(MakeControl(K::kListBox, controls::kLogg, -1, "",
                                   {60, 1380, 9435, 2010}, "", 3));
  // The label shows its own name until code sets its text. Unlike the labels of the other two
  // forms, it has a tab index of its own.
  f.controls.push_back(MakeControl(K::kLabel, controls::kStatus, -1,
                                   controls::kStatus, {60, 3420, 9435, 255}, "",
                                   12));
  // Both lie below the visible client area.
  ControlLayout clipboard =
      MakeControl(K::kTextBox, controls::kZwischenablage, -1, "",
                  {2940, 4140, 1335, 285}, "", 13);
  // With its top at 4140 against a client height of 3675, the box is out of sight although its
  // visible flag is left alone.
  clipboard.multi_line = true;
  f.controls.push_back(clipboard);
  ControlLayout queue = MakeControl(K::kListBox, controls::kList2, -1, "",
                                    {1500, 4140, 1275, 255}, "", 11);
  // Items are kept in sorted order, so an item's index says nothing about when it was added. The
  // Logg list leaves this unset and keeps the order of adding.
  queue.sorted = true;
  f.controls.push_back(queue);
  return f;
}

FormLayout AdvancedOptForm() {
  using K = ControlKind;
  FormLayout f;
  f.name = "AdvancedOpt";
  f.caption = "Advanced Options";
  f.client_width = 4755;
  f.client_height = 2250;
  f.control_box = false;
  f.show_in_taskbar = false;
  f.dialog_frame = true;
  f.controls.push_back(MakeControl(K::kCheckBox, controls::kLogClean, -1,
                                   "list clean files in log",
                                   {120, 180, 1815, 255}, "", 1));
  // This caption is short-lived: AdvancedOpt's constructor replaces it with the text that includes
  // the percentage. Both labels share tab index 0 with the OK button, which does no harm because
  // labels take no focus.
  f.controls.push_back(MakeControl(K::kLabel, controls::kLabel1, -1,
                                   "signature tolerance", {120, 600, 2115, 255},
                                   "", 0));
  ControlLayout tolerance = MakeControl(K::kHScrollBar, controls::kToleranz, -1,
                                        "", {2340, 600, 2295, 255}, "", 2);
  tolerance.min = 0;
  // The upper bound also keeps the value well within the int16_t that AdvancedOpt::Toleranz casts
  // it to.
  tolerance.max = 20;
  tolerance.small_change = 1;
  tolerance.large_change = 5;
  f.controls.push_back(tolerance);
  f.controls.push_back(MakeControl(K::kLabel, controls::kLabel2, -1,
                                   "log file name:", {120, 1080, 1515, 255}, "",
                                   0));
  // A text box takes its first text from the caption argument, so the log file name is "quil.log"
  // until someone changes it.
  ControlLayout log_file =
      MakeControl(K::kTextBox, controls::kLogFile, -1, "quil.log",
                  {120, 1320, 4515, 285}, "", 3);
  log_file.max_length = 260;
  f.controls.push_back(log_file);
  f.controls.push_back(MakeControl(K::kCommandButton, controls::kOk, -1, "&OK",
                                   {2820, 1740, 1815, 375}, "", 0));
  return f;
}

FormLayout PromptUserForm() {
  using K = ControlKind;
  FormLayout f;
  f.name = "PromptUser";
  f.caption = kApplicationTitle;
  f.client_width = 7890;
  f.client_height = 2385;
  f.control_box = false;
  f.show_in_taskbar = false;
  f.controls.push_back(MakeControl(K::kLabel, controls::kLabel1, -1, "The file",
                                   {60, 120, 1695, 255}, "", 0));
  // Read-only but still a text box, so a long path can be scrolled and selected, which a label
  // would not allow.
  ControlLayout file = MakeControl(K::kTextBox, controls::kVirDatei, -1, "",
                                   {60, 360, 7755, 675}, "", 4);
  file.multi_line = true;
  file.horizontal_scroll = true;
  file.read_only = true;
  f.controls.push_back(file);
  f.controls.push_back(MakeControl(K::kLabel, controls::kLabel2, -1,
                                   "was identified as", {60, 1140, 1275, 255},
                                   "", 0));
  ControlLayout name =
      MakeControl(K::kLabel, controls::kVirName, -1, controls::kVirName,
                  {1380, 1140, 5835, 255}, "", 0);
  name.bold = true;
  f.controls.push_back(name);
  f.controls.push_back(
      MakeControl(K::kLabel, controls::kLabel3, -1,
                  "What shall I do with the nasty stuff, my master?",
                  {2220, 1500, 3555, 255}, "", 0));
  // The four buttons start 1920 apart and are 1875 wide, which leaves gaps of 45. The access key
  // here is e, since r belongs to the rename button.
  f.controls.push_back(MakeControl(K::kCommandButton, controls::kCommand1, -1,
                                   "r&eport only", {120, 1860, 1875, 375}, "",
                                   0));
  f.controls.push_back(MakeControl(K::kCommandButton, controls::kTerminateVir,
                                   -1, "&terminate process",
                                   {2040, 1860, 1875, 375}, "", 1));
  f.controls.push_back(MakeControl(K::kCommandButton, controls::kRenameVir, -1,
                                   "&rename", {3960, 1860, 1875, 375}, "", 2));
  f.controls.push_back(MakeControl(K::kCommandButton, controls::kDeleteVir, -1,
                                   "&delete", {5880, 1860, 1875, 375}, "", 3));
  ControlLayout result = MakeControl(K::kTextBox, controls::kResult, -1, "",
                                     {540, 3000, 1635, 285}, "", 5);
  // Hidden by the flag and also placed below the client height of 2385; code can still reach its
  // text by name.
  result.visible = false;
  result.read_only = true;
  f.controls.push_back(result);
  return f;
}

}  // namespace quil::ui
