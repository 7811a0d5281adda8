/*
 * Supplies a fixed form and an event recorder for toolkit tests. ContractForm sets up controls
 * with contrasting states, such as sorted and unsorted lists, so that one window exercises many
 * rules. RecordingEvents turns each event into a line of text in `log`, and Take hands the lines
 * over and clears them between steps.
 */
#include "testing/toolkit_forms.h"

#include "toolkit/layout.h"

namespace quil::ui {

// Sizes are written in pixels and converted to twips. The last argument of MakeControl is the tab
// index, which differs on purpose from the order of the calls.
FormLayout ContractForm(const std::string& caption) {
  using K = ControlKind;
  FormLayout f;
  f.name = "ContractForm";
  f.caption = caption;
  f.client_width = 480 * kTwipsPerPixel;
  f.client_height = 360 * kTwipsPerPixel;
  f.min_button = true;
  f.controls.push_back(MakeControl(K::kFrame, "Mode", -1, "&Mode",
                                   PixelRect(8, 8, 200, 76), "", 20));
  ControlLayout quick = MakeControl(K::kOptionButton, "Depth", 0, "&Quick",
                                    PixelRect(12, 20, 170, 20), "Mode", 3);
  // This option and "Target" both start on: one sits in the frame and the other directly on the
  // form, so they belong to separate groups.
  quick.value = true;
  f.controls.push_back(quick);
  f.controls.push_back(MakeControl(K::kOptionButton, "Depth", 1, "T&horough",
                                   PixelRect(12, 46, 170, 20), "Mode", 4));
  ControlLayout everything =
      MakeControl(K::kOptionButton, "Target", -1, "&Everything",
                  PixelRect(216, 12, 120, 20), "", 5);
  everything.value = true;
  f.controls.push_back(everything);
  f.controls.push_back(MakeControl(K::kCheckBox, "Archives", -1,
                                   "Scan &archives",
                                   PixelRect(216, 40, 120, 20), "", 6));
  ControlLayout scan = MakeControl(K::kCommandButton, "Scan", -1, "&Scan",
                                   PixelRect(392, 8, 80, 25), "", 2);
  scan.bold = true;
  f.controls.push_back(scan);
  ControlLayout stop = MakeControl(K::kCommandButton, "Stop", -1, "S&top",
                                   PixelRect(392, 40, 80, 25), "", 7);
  stop.enabled = false;
  f.controls.push_back(stop);
  // A doubled ampersand stands for a literal one, while the single one marks the access key: the
  // caption reads "Quit & exit" with x as its key.
  f.controls.push_back(MakeControl(K::kCommandButton, "Quit", -1,
                                   "Quit && e&xit", PixelRect(216, 64, 120, 25),
                                   "", 14));
  // Tab index 0 puts the label just before the Path box at 1, so its access key can lead to that
  // box.
  f.controls.push_back(MakeControl(K::kLabel, "PathLabel", -1,
                                   "&Path:", PixelRect(8, 96, 40, 16), "", 0));
  ControlLayout path = MakeControl(K::kTextBox, "Path", -1, "C:\\",
                                   PixelRect(52, 92, 332, 21), "", 1);
  // The initial "C:\" takes three of the eight characters, which leaves room for five more.
  path.max_length = 8;
  f.controls.push_back(path);
  ControlLayout log = MakeControl(K::kTextBox, "Log", -1, "first\r\nsecond",
                                  PixelRect(8, 122, 376, 100), "", 8);
  log.multi_line = true;
  log.read_only = true;
  f.controls.push_back(log);
  f.controls.push_back(MakeControl(K::kListBox, "Found", -1, "",
                                   PixelRect(392, 92, 80, 100), "", 9));
  // Unlike "Found", this list is sorted, so the position of an added item depends on its text.
  ControlLayout queue = MakeControl(K::kListBox, "Queue", -1, "",
                                    PixelRect(392, 200, 80, 100), "", 10);
  queue.sorted = true;
  f.controls.push_back(queue);
  ControlLayout speed = MakeControl(K::kHScrollBar, "Speed", -1, "",
                                    PixelRect(8, 232, 376, 17), "", 11);
  speed.min = 1;
  speed.max = 10;
  speed.small_change = 1;
  // From 1, three large steps land exactly on the maximum: 4, 7, 10.
  speed.large_change = 3;
  f.controls.push_back(speed);
  // Right end smaller than the left.
  ControlLayout balance = MakeControl(K::kHScrollBar, "Balance", -1, "",
                                      PixelRect(8, 252, 376, 17), "", 12);
  // Code that takes min as the lower bound would mishandle this bar: a small step from the left
  // end goes from 10 to 8.
  balance.min = 10;
  balance.max = 0;
  balance.small_change = 2;
  balance.large_change = 5;
  f.controls.push_back(balance);
  // Editable, whereas the other multi-line box, "Log", is read-only.
  ControlLayout notes = MakeControl(K::kTextBox, "Notes", -1, "",
                                    PixelRect(8, 274, 376, 40), "", 13);
  notes.multi_line = true;
  f.controls.push_back(notes);
  return f;
}

void RecordingEvents::Activate() {
  log.push_back("Activate");
  // The hook runs after the line is logged, so events it causes appear below their cause.
  if (on_activate) on_activate();
}

bool RecordingEvents::QueryClose() {
  log.push_back("QueryClose");
  // Queued answers come before the default. With close_answers holding one false and allow_close
  // true, the first request is refused and the second granted.
  if (close_answers.empty()) return allow_close;
  const bool answer = close_answers.front();
  close_answers.erase(close_answers.begin());
  return answer;
}

void RecordingEvents::Click(const std::string& control, int16_t index) {
  // A control outside an array reports -1, as in "Click Scan -1", while an array member gives its
  // own index, as in "Click Depth 1".
  log.push_back("Click " + control + " " + std::to_string(index));
  if (on_click) on_click(control, index);
}

void RecordingEvents::Change(const std::string& control) {
  log.push_back("Change " + control);
}

void RecordingEvents::KeyPress(int key) {
  log.push_back("KeyPress " + std::to_string(key));
}

void RecordingEvents::ControlKeyPress(const std::string& control, int key) {
  log.push_back("ControlKeyPress " + control + " " + std::to_string(key));
}

std::vector<std::string> RecordingEvents::Take() {
  std::vector<std::string> taken;
  // Swapping with an empty vector hands over the lines and empties the log in one step.
  taken.swap(log);
  return taken;
}

}  // namespace quil::ui
