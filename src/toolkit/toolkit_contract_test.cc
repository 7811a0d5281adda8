/*
 * Holds the behaviour that every window toolkit must share, as parameterized tests that run once
 * for each backend. The fixture makes the backend's driver, which plays the user's part (clicks,
 * keys, the close box), and a window whose events go into a log. A test acts through the Window
 * interface or the driver and then compares both the window's state and the log, so an event too
 * many fails it as surely as a missing one. Events may arrive late, so tests let the driver settle
 * after showing or hiding before they read the log. Modal calls and Run block, so what the user
 * does during them is queued beforehand with Soon.
 */
#include "toolkit/toolkit_contract_test.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/layout.h"

namespace quil::ui {

namespace {

using Log = std::vector<std::string>;

// The same controls as the main form, so the tests can click "Scan" in either; just the window's
// own style differs.
FormLayout ContractDialog(const std::string& caption) {
  FormLayout f = ContractForm(caption);
  f.name = "ContractDialog";
  f.min_button = false;
  f.dialog_frame = true;
  f.show_in_taskbar = false;
  return f;
}

}  // namespace

ToolkitContractTest::ToolkitContractTest() = default;
ToolkitContractTest::~ToolkitContractTest() = default;

// Order matters: the driver owns the toolkit, and the events must exist before the window that
// reports to them. The window is left hidden, so tests that never show it can expect an empty log.
void ToolkitContractTest::SetUp() {
  driver_ = GetParam().make();
  const std::string why = driver_->Unavailable();
  // A skip here returns before the window is made and the test body does not run. TearDown still
  // does, and resetting the empty pointers is harmless.
  if (!why.empty()) GTEST_SKIP() << why;
  events_ = std::make_unique<RecordingEvents>();
  window_ =
      driver_->toolkit().NewWindow(ContractForm("Quil contract"), *events_);
}

// The reverse of SetUp: the window goes while its events are still there to be called, and the
// toolkit that made it goes last.
void ToolkitContractTest::TearDown() {
  window_.reset();
  events_.reset();
  driver_.reset();
}

// Gives each parameterized test a readable suffix. The test library accepts only letters, digits
// and underscores in it, and the names must be unique within a suite.
std::string BackendName(const ::testing::TestParamInfo<ToolkitBackend>& info) {
  return info.param.name;
}

namespace {

using Recorder = RecordingEvents;

// Shows the window and forgets its Activate.
void ShowWindow(ToolkitDriver& driver, Window& window, Recorder& events) {
  // Settle must come before the clear; an Activate delivered later would land in the log of the
  // step under test.
  window.Show();
  driver.Settle();
  events.log.clear();
}

// Reads the list back through the public calls, in display order. ItemCount is 0 for an unknown or
// unloaded list, so the result is then empty.
std::vector<std::string> ItemsOf(Window& window, const std::string& list) {
  std::vector<std::string> all;
  for (int32_t i = 0; i < window.ItemCount(list); ++i) {
    all.push_back(window.Item(list, i));
  }
  return all;
}

// Text is returned exactly as set: access key marks stay in captions, "&&" stays doubled, and the
// log keeps its CR LF pairs, the last one included.
TEST_P(ToolkitContractTest, TextsAndCaptionRoundTrip) {
  const struct {
    const char* name;
    int16_t index;
    const char* text;
  } cases[] = {
      {"Scan", -1, "&Stop scanning"}, {"Quit", -1, "Stop && exit"},
      {"PathLabel", -1, "Fol&der:"},  {"Mode", -1, "Scan mode"},
      {"Depth", 1, "&Deep"},          {"Archives", -1, "With &archives"},
      {"Path", -1, "D:\\a.exe"},      {"Log", -1, "one\r\ntwo\r\nthree\r\n"},
  };
  EXPECT_EQ(window_->Text("Path"), "C:\\") << "the first text";
  EXPECT_EQ(window_->Text("Log"), "first\r\nsecond");
  for (const auto& c : cases) {
    window_->SetText(c.name, c.text, c.index);
    EXPECT_EQ(window_->Text(c.name, c.index), c.text) << c.name;
  }
  // The program's own text is not cut to what the user may type.
  window_->SetText("Path", "C:\\Program Files");
  EXPECT_EQ(window_->Text("Path"), "C:\\Program Files");
  EXPECT_EQ(window_->Caption(), "Quil contract");
  window_->SetCaption("Another caption");
  EXPECT_EQ(window_->Caption(), "Another caption");
  // The window was never shown, so there is no Activate, and text set by the program is not
  // reported.
  EXPECT_TRUE(events_->log.empty());
}

// Two mistakes are tried: a name the window does not have, and a real control of the wrong kind,
// such as list and scroll bar calls on the text box "Path". Neither may crash or report an event,
// and reads give the empty value of their type.
TEST_P(ToolkitContractTest, UnknownControlsAndWrongKindsAreIgnored) {
  window_->SetText("Nothing", "text");
  window_->SetValue("Nothing", true);
  window_->AddItem("Nothing", "item");
  window_->AddItem("Path", "not a list");
  window_->SetScrollValue("Path", 3);
  window_->SetSelectedIndex("Path", 0);
  window_->SetFocus("Nothing");
  window_->SetEnabled("Nothing", false);
  EXPECT_EQ(window_->Text("Nothing"), "");
  // The index defaults to -1, which matches single controls only, so the elements 0 and 1 of
  // "Depth" are not found.
  EXPECT_EQ(window_->Text("Depth"), "") << "an array needs its index";
  EXPECT_EQ(window_->Text("Depth", 7), "");
  EXPECT_FALSE(window_->Enabled("Nothing"));
  EXPECT_FALSE(window_->Value("Nothing"));
  EXPECT_EQ(window_->ItemCount("Nothing"), 0);
  EXPECT_EQ(window_->ItemCount("Path"), 0);
  EXPECT_EQ(window_->Item("Nothing", 0), "");
  EXPECT_EQ(window_->SelectedIndex("Nothing"), -1);
  EXPECT_EQ(window_->ScrollValue("Nothing"), 0);
  EXPECT_EQ(window_->ScrollValue("Path"), 0);
  // The list and scroll bar calls above must leave the text box's own content alone.
  EXPECT_EQ(window_->Text("Path"), "C:\\");
  EXPECT_TRUE(events_->log.empty());
}

TEST_P(ToolkitContractTest, OptionButtonsClearOnlyTheOthersOfTheirFrame) {
  // "Depth" 0 and "Target" both start selected, which is possible only because they belong to
  // different groups.
  ShowWindow(*driver_, *window_, *events_);
  EXPECT_TRUE(window_->Value("Depth", 0));
  EXPECT_FALSE(window_->Value("Depth", 1));
  EXPECT_TRUE(window_->Value("Target"));

  window_->SetValue("Depth", true, 1);
  EXPECT_FALSE(window_->Value("Depth", 0));
  EXPECT_TRUE(window_->Value("Depth", 1));
  EXPECT_TRUE(window_->Value("Target")) << "another group";
  EXPECT_TRUE(events_->Take().empty()) << "set by the program: no click";

  // A click reports after the button became the selected one.
  bool selected_when_reported = false;
  // The state is sampled inside the handler, because checks made after the click could not tell
  // whether the event came before or after the switch. It starts as false, so a click that is
  // never reported fails too.
  events_->on_click = [&](const std::string&, int16_t) {
    selected_when_reported =
        window_->Value("Depth", 0) && !window_->Value("Depth", 1);
  };
  driver_->Click(*window_, "Depth", 0);
  EXPECT_EQ(events_->Take(), Log{"Click Depth 0"});
  EXPECT_TRUE(selected_when_reported);
  EXPECT_TRUE(window_->Value("Target"));
}

TEST_P(ToolkitContractTest, ClicksComeFromEnabledControlsOnly) {
  ShowWindow(*driver_, *window_, *events_);
  driver_->Click(*window_, "Archives", -1);
  EXPECT_EQ(events_->Take(), Log{"Click Archives -1"});
  EXPECT_TRUE(window_->Value("Archives"));
  // Unchecking by the program must be silent as well; the next Take, after the click on the
  // disabled button, would show an event from either.
  window_->SetValue("Archives", false);
  EXPECT_FALSE(window_->Value("Archives"));

  EXPECT_FALSE(window_->Enabled("Stop"));
  driver_->Click(*window_, "Stop", -1);
  EXPECT_TRUE(events_->Take().empty());

  // The same button reports once it is enabled, so the silence before came from its disabled state
  // and not from a click that missed.
  window_->SetEnabled("Stop", true);
  EXPECT_TRUE(window_->Enabled("Stop"));
  driver_->Click(*window_, "Stop", -1);
  EXPECT_EQ(events_->Take(), Log{"Click Stop -1"});
}

TEST_P(ToolkitContractTest, AccessKeysClickTheirControls) {
  ShowWindow(*driver_, *window_, *events_);
  // The focus rests on a list, so the keys must reach their controls from elsewhere in the window.
  window_->SetFocus("Found");
  const struct {
    char key;
    Log heard;
  } cases[] = {
      {'s', {"Click Scan -1"}},     {'h', {"Click Depth 1"}},
      {'a', {"Click Archives -1"}}, {'t', {}},  // Stop is disabled
      {'x', {"Click Quit -1"}},     {'z', {}},  // nobody's
  };
  // One window serves all the cases and its state builds up: 'h' selects "Depth" 1 and 'a' checks
  // "Archives", which the checks after the loop rely on. The click on "Quit" is merely recorded,
  // so the window is still there for 'z'.
  for (const auto& c : cases) {
    driver_->PressAccessKey(*window_, c.key);
    EXPECT_EQ(events_->Take(), c.heard) << "Alt+" << c.key;
  }
  EXPECT_TRUE(window_->Value("Depth", 1));
  EXPECT_FALSE(window_->Value("Depth", 0));
  EXPECT_TRUE(window_->Value("Archives"));
}

TEST_P(ToolkitContractTest, ListBoxesKeepOrderOrSortWithoutCase) {
  // "a_z" and "aa" settle how case is folded. The underscore is 95, 'a' is 97 and 'A' is 65, so
  // "a_z" sorts first only when letters are compared in lower case; folding to upper case would
  // put "aa" first.
  for (const char* item : {"b", "A", "c", "B", "a", "a_z", "aa"}) {
    window_->AddItem("Found", item);
    window_->AddItem("Queue", item);
  }
  using Items = std::vector<std::string>;
  EXPECT_EQ(ItemsOf(*window_, "Found"),
            (Items{"b", "A", "c", "B", "a", "a_z", "aa"}));
  // Equals keep the order they came in.
  EXPECT_EQ(ItemsOf(*window_, "Queue"),
            (Items{"A", "a", "a_z", "aa", "b", "B", "c"}));
  // With seven items the last index is 6, so 7 is the first one past the end.
  EXPECT_EQ(window_->Item("Queue", 7), "");
  EXPECT_EQ(window_->Item("Queue", -1), "");

  // Only the first call removes something, the "A" at the front. Six items are left, so -1 and 7
  // are both out of range and must change nothing.
  window_->RemoveItem("Queue", 0);
  window_->RemoveItem("Queue", -1);
  window_->RemoveItem("Queue", 7);
  EXPECT_EQ(ItemsOf(*window_, "Queue"),
            (Items{"a", "a_z", "aa", "b", "B", "c"}));
  window_->ClearItems("Queue");
  EXPECT_EQ(window_->ItemCount("Queue"), 0);
  EXPECT_TRUE(events_->log.empty());
}

TEST_P(ToolkitContractTest, TheSelectionStaysWithItsItem) {
  // "Found" is unsorted, so the indexes below follow the order of adding. Adding items selects
  // none of them.
  for (const char* item : {"a", "b", "c", "d"}) window_->AddItem("Found", item);
  EXPECT_EQ(window_->SelectedIndex("Found"), -1);
  EXPECT_EQ(window_->Text("Found"), "");
  window_->SetSelectedIndex("Found", 2);
  EXPECT_EQ(window_->SelectedIndex("Found"), 2);
  EXPECT_EQ(window_->Text("Found"), "c") << "a list's text is its selection";
  window_->SetSelectedIndex("Found", 9);
  EXPECT_EQ(window_->SelectedIndex("Found"), -1) << "out of range: none";

  // Selected again because the step before cleared it. "c" moves from 2 to 1 when "a" goes, stays
  // at 1 when "d" behind it goes, and takes the selection with it when it is removed itself.
  window_->SetSelectedIndex("Found", 2);
  window_->RemoveItem("Found", 0);
  EXPECT_EQ(window_->SelectedIndex("Found"), 1);
  EXPECT_EQ(window_->Text("Found"), "c");
  window_->RemoveItem("Found", 2);
  EXPECT_EQ(window_->SelectedIndex("Found"), 1) << "an item after it went";
  window_->RemoveItem("Found", 1);
  EXPECT_EQ(window_->SelectedIndex("Found"), -1) << "the selected one went";

  // Only "b" is left, at index 0; clearing the list must drop a selection that really exists.
  window_->SetSelectedIndex("Found", 0);
  window_->ClearItems("Found");
  EXPECT_EQ(window_->SelectedIndex("Found"), -1);
  EXPECT_TRUE(events_->log.empty());
}

// "Balance" runs backwards, with its minimum 10 above its maximum 0. Clamping must therefore order
// the two bounds first: 12 becomes 10 and -1 becomes 0, just as "Speed", from 1 to 10, turns 11
// into 10 and -7 into 1.
TEST_P(ToolkitContractTest, ScrollValuesSetByTheProgramAreClampedSilently) {
  EXPECT_EQ(window_->ScrollValue("Speed"), 1) << "starts at its minimum";
  EXPECT_EQ(window_->ScrollValue("Balance"), 10) << "starts at its minimum";
  const struct {
    const char* bar;
    int32_t set;
    int32_t expected;
  } cases[] = {
      {"Speed", 5, 5},     {"Speed", 1, 1},    {"Speed", 0, 1},
      {"Speed", 11, 10},   {"Speed", -7, 1},   {"Balance", 3, 3},
      {"Balance", 12, 10}, {"Balance", -1, 0},
  };
  for (const auto& c : cases) {
    window_->SetScrollValue(c.bar, c.set);
    EXPECT_EQ(window_->ScrollValue(c.bar), c.expected)
        << c.bar << " set to " << c.set;
  }
  EXPECT_TRUE(events_->log.empty());
}

TEST_P(ToolkitContractTest, UserScrollingStepsAndReportsRealChangesOnly) {
  ShowWindow(*driver_, *window_, *events_);
  using S = ScrollStep;
  // "Speed" moves by 1 for a line and 3 for a page: 5 goes to 8, while 9 would reach 12 and stops
  // at 10, and 2 would reach -1 and stops at 1. A line on "Balance" is 2, so a line to the right
  // takes 6 to 4.
  const struct {
    const char* bar;
    int32_t start;
    ScrollStep step;
    int32_t expected;
  } cases[] = {
      {"Speed", 5, S::kLineRight, 6},
      {"Speed", 5, S::kLineLeft, 4},
      {"Speed", 5, S::kPageRight, 8},
      {"Speed", 5, S::kPageLeft, 2},
      {"Speed", 9, S::kPageRight, 10},
      {"Speed", 2, S::kPageLeft, 1},
      {"Speed", 10, S::kLineRight, 10},
      {"Speed", 1, S::kLeftEnd, 1},
      {"Speed", 5, S::kLeftEnd, 1},
      {"Speed", 5, S::kRightEnd, 10},
      // Towards the right the value falls.
      {"Balance", 6, S::kLineRight, 4},
      {"Balance", 6, S::kPageLeft, 10},
      {"Balance", 6, S::kRightEnd, 0},
      {"Balance", 0, S::kLineRight, 0},
  };
  for (const auto& c : cases) {
    // Setting the start value is silent, so the log read below holds only what the step caused.
    window_->SetScrollValue(c.bar, c.start);
    driver_->StepScroll(*window_, c.bar, c.step);
    const std::string what = std::string(c.bar) + " from " +
                             std::to_string(c.start) + " by step " +
                             std::to_string(static_cast<int>(c.step));
    EXPECT_EQ(window_->ScrollValue(c.bar), c.expected) << what;
    // A step that leaves the value where it was, such as a line to the right at 10, must report
    // nothing.
    const Log expected =
        c.expected == c.start ? Log{} : Log{std::string("Change ") + c.bar};
    EXPECT_EQ(events_->Take(), expected) << what;
  }
}

TEST_P(ToolkitContractTest, KeysTypedOnAListGoToTheList) {
  ShowWindow(*driver_, *window_, *events_);
  // Typed keys go to the control with the focus. They arrive as ControlKeyPress with its name, not
  // as the window's KeyPress; 'x' is character 120.
  window_->SetFocus("Found");
  driver_->PressKey(*window_, 'x');
  driver_->PressKey(*window_, 3);  // Ctrl+C
  EXPECT_EQ(events_->Take(),
            (Log{"ControlKeyPress Found 120", "ControlKeyPress Found 3"}));
}

TEST_P(ToolkitContractTest, CopyKeystrokeCopiesTheSelectionOfTheFocusedBox) {
  ShowWindow(*driver_, *window_, *events_);
  // Offsets count CR and LF as one character each: "beta" is at 6 to 9, the pair at 10 and 11,
  // "gamma" at 12 to 16, 17 in all. A selection of 9 from 6 thus takes 4 + 2 + 3 characters,
  // "beta\r\ngam".
  window_->SetText("Log", "alpha beta\r\ngamma");
  const struct {
    const char* box;
    int32_t start;
    int32_t length;
    const char* copied;
  } cases[] = {
      {"Log", 6, 4, "beta"},
      {"Log", 12, 5, "gamma"},
      // Lines end in CR LF on the clipboard, the last one included, as the
      // log's copy puts them there.
      {"Log", 6, 9, "beta\r\ngam"},
      {"Log", 0, 17, "alpha beta\r\ngamma"},
      {"Path", 1, 2, ":\\"},
  };
  for (const auto& c : cases) {
    // The keystroke names no control, so the focus decides which box is copied. Neighbouring cases
    // expect different text, so a copy that did nothing would show up as the previous case's
    // clipboard.
    window_->SetFocus(c.box);
    window_->SetSelection(c.box, c.start, c.length);
    driver_->toolkit().SendCopyKeystroke();
    EXPECT_EQ(driver_->Clipboard(), c.copied) << c.box << " " << c.start;
  }
}

TEST_P(ToolkitContractTest, ShowReportsActivateOncePerShowing) {
  EXPECT_FALSE(window_->Visible());
  window_->Show();
  driver_->Settle();
  EXPECT_TRUE(window_->Visible());
  EXPECT_EQ(events_->Take(), Log{"Activate"});
  window_->Show();
  driver_->Settle();
  EXPECT_TRUE(events_->Take().empty()) << "already shown and active";
  // The log is not read until the window is shown again, so the single Activate expected there
  // also proves that hiding reports nothing.
  window_->Hide();
  driver_->Settle();
  EXPECT_FALSE(window_->Visible());
  window_->Show();
  driver_->Settle();
  EXPECT_TRUE(window_->Visible());
  EXPECT_EQ(events_->Take(), Log{"Activate"});
}

TEST_P(ToolkitContractTest, CloseBoxAsksTheFormFirst) {
  ShowWindow(*driver_, *window_, *events_);
  // The form's answer decides: false leaves the window shown, true unloads it. Either way the
  // question is asked exactly once per click on the close box.
  events_->allow_close = false;
  driver_->CloseBox(*window_);
  EXPECT_EQ(events_->Take(), Log{"QueryClose"});
  EXPECT_TRUE(window_->Visible());
  events_->allow_close = true;
  driver_->CloseBox(*window_);
  EXPECT_EQ(events_->Take(), Log{"QueryClose"});
  EXPECT_FALSE(window_->Visible());
  // A hidden window would still give its first text "C:\"; the empty text tells unloading from
  // hiding.
  EXPECT_EQ(window_->Text("Path"), "") << "unloaded";
}

TEST_P(ToolkitContractTest, AnUnloadedWindowIgnoresEverything) {
  // The second call checks that unloading twice is harmless. The Window object itself lives on, so
  // each later call must find its window gone: writes do nothing and reads give empty values.
  window_->Unload();
  window_->Unload();
  window_->Show();
  driver_->Settle();
  window_->SetText("Path", "x");
  window_->SetCaption("x");
  window_->AddItem("Found", "x");
  EXPECT_EQ(window_->Text("Path"), "");
  EXPECT_EQ(window_->Caption(), "");
  EXPECT_EQ(window_->ItemCount("Found"), 0);
  EXPECT_FALSE(window_->Visible());
  EXPECT_FALSE(window_->Enabled("Scan"));
  EXPECT_EQ(window_->Geometry(), TwipsRect());
  EXPECT_TRUE(events_->log.empty());
}

TEST_P(ToolkitContractTest, SetPositionMovesTheOuterRectangle) {
  // Both are multiples of 15, 100 and 150 pixels, so they survive a backend that keeps whole
  // pixels; other values could come back rounded.
  window_->SetPosition(1500, 2250);
  const TwipsRect outer = window_->Geometry();
  EXPECT_EQ(outer.left, 1500);
  EXPECT_EQ(outer.top, 2250);
  // At least the client area; a frame and caption where there are any.
  EXPECT_GE(outer.width, 480 * kTwipsPerPixel);
  EXPECT_GE(outer.height, 360 * kTwipsPerPixel);
}

TEST_P(ToolkitContractTest, ShowModalReturnsWhenAnEventEndsIt) {
  // Both ways of ending the dialog are tried from inside its own click handler, so the toolkit
  // must cope with a window that is hidden or destroyed while it is still delivering an event.
  for (const bool unload : {false, true}) {
    // Declared before the dialog and so destroyed after it, as NewWindow demands of the events.
    Recorder events;
    std::unique_ptr<Window> dialog = driver_->toolkit().NewWindow(
        ContractDialog("Quil contract dialog"), events);
    events.on_click = [&](const std::string&, int16_t) {
      if (unload) {
        dialog->Unload();
      } else {
        dialog->Hide();
      }
    };
    // ShowModal does not return until the dialog ends, so the click has to be queued first; after
    // the call it would come too late.
    driver_->Soon(*dialog, [&] { driver_->Click(*dialog, "Scan", -1); });
    dialog->ShowModal();
    // There is no QueryClose in the log: that question belongs to the close box, and a program
    // that hides or unloads its window is not asked.
    EXPECT_EQ(events.log, (Log{"Activate", "Click Scan -1"})) << unload;
    EXPECT_FALSE(dialog->Visible()) << unload;
  }
  // Hidden from its own Activate, before the loop even waits.
  Recorder events;
  std::unique_ptr<Window> dialog = driver_->toolkit().NewWindow(
      ContractDialog("Quil contract dialog"), events);
  // The window is already hidden when Activate returns. A loop that waited for an event before
  // looking at the visibility would hang here.
  events.on_activate = [&] { dialog->Hide(); };
  dialog->ShowModal();
  EXPECT_EQ(events.log, Log{"Activate"});
  EXPECT_FALSE(dialog->Visible());
}

TEST_P(ToolkitContractTest, RunReturnsOnceEveryWindowIsUnloaded) {
  // Without a loop of its own, Run has nothing to wait for and the queued steps would have no
  // place to run.
  if (!driver_->HasEventLoop()) {
    GTEST_SKIP() << GetParam().name << " has no user to wait for";
  }
  Recorder other_events;
  std::unique_ptr<Window> other = driver_->toolkit().NewWindow(
      ContractForm("Quil contract other"), other_events);
  window_->Show();
  other->Show();
  driver_->Settle();
  // This window goes by its own click handler and the other by its close box, so Run has to notice
  // both ways of losing a window.
  other_events.on_click = [&](const std::string&, int16_t) { other->Unload(); };
  events_->allow_close = false;
  // The refused close must leave the first window counted, so that Run still has one to wait for
  // after the other unloads. Only the second, granted close leaves none.
  driver_->Soon(*window_, [&] {
    driver_->CloseBox(*window_);  // refused
    driver_->Click(*other, "Scan", -1);
    events_->allow_close = true;
    driver_->CloseBox(*window_);  // now granted
  });
  driver_->toolkit().Run();
  // Which window is active when depends on the window manager.
  Log closes;
  for (const std::string& e : events_->log) {
    if (e != "Activate") closes.push_back(e);
  }
  EXPECT_EQ(closes, (Log{"QueryClose", "QueryClose"}));
  EXPECT_FALSE(window_->Visible());
  EXPECT_FALSE(other->Visible());
}

// The keys that every toolkit treats alike. Each case shows its window
// (the dialog modally, as the forms show theirs), gives the focus to a
// control, presses the key and compares what the form heard. The window
// must still be shown afterwards.

enum class CaseWindow {
  kMain,    // a main window with its close box
  kDialog,  // a modal dialog without one
};

// `heard` is the entire log expected for the key, so an empty one means the form must hear
// nothing.
struct KeyCase {
  CaseWindow window;
  const char* focus;  // the control that has the focus
  int key;
  Log heard;
};

const char* Describe(CaseWindow window) {
  return window == CaseWindow::kMain ? "main window" : "dialog";
}

// Every key but Enter is called Escape, which is enough for the two keys in KeyCases; a third
// would be misnamed in failure messages.
const char* DescribeKey(int key) {
  return key == kEnterKey ? "Enter" : "Escape";
}

// One control of each kind that can take the focus.
FormLayout KeyCaseForm(CaseWindow window) {
  using K = ControlKind;
  FormLayout f;
  f.name = "KeyCases";
  f.caption =
      window == CaseWindow::kMain ? "Quil keys main" : "Quil keys dialog";
  f.client_width = 320 * kTwipsPerPixel;
  f.client_height = 200 * kTwipsPerPixel;
  if (window == CaseWindow::kMain) {
    // The close box comes from the layout's default, control_box = true; the dialog below turns it
    // off.
    f.min_button = true;
  } else {
    f.control_box = false;
    f.show_in_taskbar = false;
    f.dialog_frame = true;
  }
  f.controls.push_back(MakeControl(K::kCommandButton, "Button", -1, "&Go",
                                   PixelRect(8, 8, 80, 25), "", 0));
  f.controls.push_back(MakeControl(K::kCommandButton, "Other", -1, "&Other",
                                   PixelRect(96, 8, 80, 25), "", 1));
  f.controls.push_back(MakeControl(K::kTextBox, "Text", -1, "C:\\",
                                   PixelRect(8, 40, 168, 21), "", 2));
  ControlLayout notes = MakeControl(K::kTextBox, "Notes", -1, "",
                                    PixelRect(8, 68, 168, 40), "", 3);
  // "Notes" and "Log" are both multi-line, but only "Notes" can be edited. That difference decides
  // Enter: a new line in the first, a key press of the window in the second.
  notes.multi_line = true;
  f.controls.push_back(notes);
  ControlLayout log = MakeControl(K::kTextBox, "Log", -1, "line",
                                  PixelRect(8, 114, 168, 40), "", 4);
  log.multi_line = true;
  log.horizontal_scroll = true;
  log.read_only = true;
  f.controls.push_back(log);
  f.controls.push_back(MakeControl(K::kListBox, "List", -1, "",
                                   PixelRect(184, 8, 128, 80), "", 5));
  f.controls.push_back(MakeControl(K::kCheckBox, "Check", -1, "&Check",
                                   PixelRect(184, 96, 128, 20), "", 6));
  ControlLayout option = MakeControl(K::kOptionButton, "Option", -1, "O&ption",
                                     PixelRect(184, 120, 128, 20), "", 7);
  option.value = true;
  f.controls.push_back(option);
  ControlLayout bar = MakeControl(K::kHScrollBar, "Bar", -1, "",
                                  PixelRect(8, 164, 304, 17), "", 8);
  // The minimum stays at its default 0, so the bar runs from 0 to 20.
  bar.max = 20;
  bar.large_change = 5;
  f.controls.push_back(bar);
  return f;
}

// Enter presses the focused button and is otherwise a key press of the
// window, except in a box that takes new lines. Escape is a key press of
// the window wherever the focus is: it never asks to close a window.
std::vector<KeyCase> KeyCases(CaseWindow window) {
  // The expected entries spell the codes out, 13 for Enter and 27 for Escape, as the log writes
  // them in decimal.
  const int enter = kEnterKey;
  const int escape = kEscapeKey;
  return {
      {window, "Button", enter, {"Click Button -1"}},
      {window, "Other", enter, {"Click Other -1"}},
      {window, "Text", enter, {"KeyPress 13"}},
      {window, "Notes", enter, {}},  // a new line
      {window, "Log", enter, {"KeyPress 13"}},
      {window, "List", enter, {"KeyPress 13"}},
      {window, "Check", enter, {"KeyPress 13"}},
      {window, "Option", enter, {"KeyPress 13"}},
      {window, "Bar", enter, {"KeyPress 13"}},
      {window, "Button", escape, {"KeyPress 27"}},
      {window, "Text", escape, {"KeyPress 27"}},
      {window, "Notes", escape, {"KeyPress 27"}},
      {window, "Log", escape, {"KeyPress 27"}},
      {window, "List", escape, {"KeyPress 27"}},
      {window, "Check", escape, {"KeyPress 27"}},
      {window, "Bar", escape, {"KeyPress 27"}},
  };
}

TEST_P(ToolkitContractTest, EnterAndEscapeActAsInEveryToolkit) {
  for (const CaseWindow kind : {CaseWindow::kMain, CaseWindow::kDialog}) {
    // Each kind gets a new window and log, declared in this order so that the window is destroyed
    // first.
    Recorder events;
    std::unique_ptr<Window> window =
        driver_->toolkit().NewWindow(KeyCaseForm(kind), events);
    // Counts the cases that ran, since the checks sit in a callback that a toolkit might never
    // call.
    int pressed = 0;
    const auto press_all = [&] {
      for (const KeyCase& c : KeyCases(kind)) {
        ++pressed;
        // The focus is moved before the log is cleared, so that neither an Activate nor anything
        // the move causes is taken for the key's effect.
        window->SetFocus(c.focus);
        events.log.clear();
        driver_->PressKey(*window, c.key);
        const std::string what = std::string(DescribeKey(c.key)) + " on " +
                                 c.focus + " in the " + Describe(c.window);
        EXPECT_EQ(events.log, c.heard) << what;
        EXPECT_TRUE(window->Visible()) << what;
        // A window that a key unloaded cannot take the next case.
        if (!window->Visible()) break;
      }
      // For the dialog this is what lets ShowModal return; the main window is simply put away.
      window->Hide();
    };
    if (kind == CaseWindow::kDialog) {
      driver_->Soon(*window, press_all);
      window->ShowModal();
    } else {
      window->Show();
      driver_->Settle();
      press_all();
    }
    // Without this, a dialog whose queued callback never ran would pass with no key pressed.
    EXPECT_GT(pressed, 0) << Describe(kind);
  }
}

}  // namespace
}  // namespace quil::ui
