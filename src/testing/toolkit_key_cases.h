// The keys that every window toolkit treats alike, as one table that the
// tests of each real toolkit run. A test builds KeyCaseForm in its own
// windows, shows it (the dialog modally, as the forms show theirs), gives
// the focus to the control of a case, presses the key and compares what
// the form heard, in the words of the toolkit tests' recorders ("Click
// name index", "KeyPress code", "QueryClose"). The window must still be
// shown afterwards.

#ifndef QUIL_TESTING_TOOLKIT_KEY_CASES_H_
#define QUIL_TESTING_TOOLKIT_KEY_CASES_H_

#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace quil::testing {

enum class CaseWindow {
  kMain,    // a main window with its close box
  kDialog,  // a modal dialog without one
};

enum class CaseKey { kEnter, kEscape };

struct KeyCase {
  CaseWindow window;
  const char* focus;  // the control that has the focus
  CaseKey key;
  std::vector<std::string> heard;
};

inline const char* Describe(CaseWindow window) {
  return window == CaseWindow::kMain ? "main window" : "dialog";
}

inline const char* Describe(CaseKey key) {
  return key == CaseKey::kEnter ? "Enter" : "Escape";
}

// One control of each kind that can take the focus.
inline ui::FormLayout KeyCaseForm(CaseWindow window) {
  using K = ui::ControlKind;
  auto px = [](int left, int top, int width, int height) {
    return ui::TwipsRect{left * ui::kTwipsPerPixel, top * ui::kTwipsPerPixel,
                         width * ui::kTwipsPerPixel,
                         height * ui::kTwipsPerPixel};
  };
  auto make = [](K kind, const char* name, const char* caption,
                 ui::TwipsRect rect, int16_t tab_index) {
    ui::ControlLayout c;
    c.kind = kind;
    c.name = name;
    c.caption = caption;
    c.rect = rect;
    c.tab_index = tab_index;
    return c;
  };
  ui::FormLayout f;
  f.name = "KeyCases";
  f.caption =
      window == CaseWindow::kMain ? "Quil keys main" : "Quil keys dialog";
  f.client_width = 320 * ui::kTwipsPerPixel;
  f.client_height = 200 * ui::kTwipsPerPixel;
  if (window == CaseWindow::kMain) {
    f.min_button = true;
  } else {
    f.control_box = false;
    f.show_in_taskbar = false;
    f.dialog_frame = true;
  }
  f.controls.push_back(
      make(K::kCommandButton, "Button", "&Go", px(8, 8, 80, 25), 0));
  f.controls.push_back(
      make(K::kCommandButton, "Other", "&Other", px(96, 8, 80, 25), 1));
  f.controls.push_back(
      make(K::kTextBox, "Text", "C:\\", px(8, 40, 168, 21), 2));
  ui::ControlLayout notes =
      make(K::kTextBox, "Notes", "", px(8, 68, 168, 40), 3);
  notes.multi_line = true;
  f.controls.push_back(notes);
  ui::ControlLayout log =
      make(K::kTextBox, "Log", "line", px(8, 114, 168, 40), 4);
  log.multi_line = true;
  log.horizontal_scroll = true;
  log.read_only = true;
  f.controls.push_back(log);
  f.controls.push_back(make(K::kListBox, "List", "", px(184, 8, 128, 80), 5));
  f.controls.push_back(
      make(K::kCheckBox, "Check", "&Check", px(184, 96, 128, 20), 6));
  ui::ControlLayout option =
      make(K::kOptionButton, "Option", "O&ption", px(184, 120, 128, 20), 7);
  option.value = true;
  f.controls.push_back(option);
  ui::ControlLayout bar =
      make(K::kHScrollBar, "Bar", "", px(8, 164, 304, 17), 8);
  bar.max = 20;
  bar.large_change = 5;
  f.controls.push_back(bar);
  return f;
}

// Enter presses the focused button and is otherwise a key press of the
// window, except in a box that takes new lines. Escape is a key press of
// the window wherever the focus is: it never asks to close a window.
inline std::vector<KeyCase> KeyCases() {
  std::vector<KeyCase> cases;
  for (CaseWindow window : {CaseWindow::kMain, CaseWindow::kDialog}) {
    const std::vector<KeyCase> each = {
        {window, "Button", CaseKey::kEnter, {"Click Button -1"}},
        {window, "Other", CaseKey::kEnter, {"Click Other -1"}},
        {window, "Text", CaseKey::kEnter, {"KeyPress 13"}},
        {window, "Notes", CaseKey::kEnter, {}},  // a new line
        {window, "Log", CaseKey::kEnter, {"KeyPress 13"}},
        {window, "List", CaseKey::kEnter, {"KeyPress 13"}},
        {window, "Check", CaseKey::kEnter, {"KeyPress 13"}},
        {window, "Option", CaseKey::kEnter, {"KeyPress 13"}},
        {window, "Bar", CaseKey::kEnter, {"KeyPress 13"}},
        {window, "Button", CaseKey::kEscape, {"KeyPress 27"}},
        {window, "Text", CaseKey::kEscape, {"KeyPress 27"}},
        {window, "Notes", CaseKey::kEscape, {"KeyPress 27"}},
        {window, "Log", CaseKey::kEscape, {"KeyPress 27"}},
        {window, "List", CaseKey::kEscape, {"KeyPress 27"}},
        {window, "Check", CaseKey::kEscape, {"KeyPress 27"}},
        {window, "Bar", CaseKey::kEscape, {"KeyPress 27"}},
    };
    cases.insert(cases.end(), each.begin(), each.end());
  }
  return cases;
}

}  // namespace quil::testing

#endif  // QUIL_TESTING_TOOLKIT_KEY_CASES_H_
