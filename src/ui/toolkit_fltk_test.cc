// The FLTK toolkit on a real X display, such as Xvfb's; without one the
// tests are skipped. User input is simulated by feeding events to
// Fl::handle, the way the X event loop does.

#include "ui/toolkit.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include "gtest/gtest.h"
#include "testing/toolkit_key_cases.h"

// For the ASan build: FLTK 1.3 never frees the fontconfig match of each
// font it opens, and LeakSanitizer reports it once per font. The stacks end
// inside libfontconfig, which nothing else here calls.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer matches the pattern as a substring, so a library name with a version suffix
  // after ".so" is covered as well.
  return "leak:libfontconfig.so\n";
}

namespace quil::ui {

// Defined in toolkit_fltk.cc for these tests.
Fl_Widget* FltkWidgetForTesting(Window& window, const std::string& control,
                                int16_t index);

namespace {

// The probe runs once per process: the static local keeps its answer, so later tests neither fork
// nor open a second trial connection.
bool DisplayAvailable() {
  static const bool available = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    // FLTK ends the program when it cannot open the display, which asking
    // for the screen size does: try it in a child.
    pid_t child = fork();
    // The child reports through its exit status. _exit skips the exit handlers and the stdio
    // flush, so output buffered by the parent before the fork is not written twice.
    if (child == 0) {
      _exit(Fl::w() > 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    // A child that FLTK ended with an error, or that died from a signal, counts as no display,
    // just like a failed fork.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return available;
}

// An index of -1 marks a control that is not part of a control array. `frame` names the frame the
// control sits in, and `rect` is then relative to that frame; an empty name puts it directly on
// the window.
ControlLayout MakeControl(ControlKind kind, std::string name, int16_t index,
                        std::string caption, TwipsRect rect, int16_t tab_index,
                        std::string frame = "") {
  ControlLayout control;
  control.kind = kind;
  control.name = std::move(name);
  control.index = index;
  control.caption = std::move(caption);
  control.rect = rect;
  control.tab_index = tab_index;
  control.frame = std::move(frame);
  return control;
}

// A small dialog with one control of each kind. They are listed out of
// tab order on purpose.
FormLayout TestForm() {
  using K = ControlKind;
  FormLayout form;
  form.name = "frmTest";
  form.caption = "Quil test";
  // One pixel is 15 twips here: 6000 / 15 = 400 and 4500 / 15 = 300.
  form.client_width = 6000;  // 400 x 300 pixels
  form.client_height = 4500;
  form.has_icon = true;
  auto& c = form.controls;
  c.push_back(MakeControl(K::kCommandButton, "cmdGo", 0, "&start scanning",
                          {3000, 120, 1800, 375}, 4));
  c.push_back(MakeControl(K::kCommandButton, "cmdGo", 1, "Stop && exit",
                          {3000, 600, 1800, 375}, 5));
  // This button names a frame that is added only further down, so the toolkit has to resolve
  // frames whatever the order of the list.
  c.push_back(MakeControl(K::kOptionButton, "optMode", 1, "&Full",
                          {240, 660, 2000, 300}, 2, "fraMode"));
  c.push_back(MakeControl(K::kFrame, "fraMode", -1, "&Mode",
                          {120, 120, 2700, 1500}, 0));
  c.push_back(MakeControl(K::kOptionButton, "optMode", 0, "&Quick",
                          {240, 300, 2000, 300}, 1, "fraMode"));
  // c.back() is the control just added, so such settings must stay directly below their
  // MakeControl call; inserting a control in between would give them to the wrong one.
  c.back().value = true;
  c.push_back(MakeControl(K::kCheckBox, "chkArchives", -1, "&Archives",
                          {240, 1020, 2000, 300}, 3, "fraMode"));
  // The '@' is deliberate: FLTK gives it a special meaning in labels, while the form means it
  // literally.
  c.push_back(MakeControl(K::kLabel, "lblStatus", -1,
                          "Status: ready (help@quil.example)",
                          {3000, 1080, 2880, 600}, 20));
  c.push_back(MakeControl(K::kTextBox, "txtPath", -1, "C:\\",
                          {120, 1800, 2700, 300}, 6));
  c.back().max_length = 64;
  c.push_back(MakeControl(K::kTextBox, "txtLog", -1, "line 1\r\nline 2",
                          {120, 2220, 2700, 900}, 7));
  c.back().multi_line = true;
  c.back().read_only = true;
  c.push_back(
      MakeControl(K::kListBox, "lstFound", -1, "", {3000, 1800, 2880, 900}, 8));
  c.push_back(MakeControl(K::kListBox, "lstSorted", -1, "",
                          {3000, 2820, 2880, 600}, 9));
  c.back().sorted = true;
  c.push_back(MakeControl(K::kHScrollBar, "hsbSpeed", -1, "",
                          {120, 3300, 2700, 255}, 10));
  // The scroll bar test depends on this range and step: values are limited to 100, and a click in
  // the trough moves by 10.
  c.back().max = 100;
  c.back().large_change = 10;
  c.push_back(MakeControl(K::kOptionButton, "optLevel", 0, "&Low",
                          {3000, 3600, 1500, 300}, 11));
  c.push_back(MakeControl(K::kOptionButton, "optLevel", 1, "&High",
                          {3000, 3960, 1500, 300}, 12));
  // Both option groups start with a selected button, optMode 0 in the frame and this one on the
  // window, which shows that the groups are independent.
  c.back().value = true;
  // Below the client area, where forms keep helper controls.
  c.push_back(MakeControl(K::kTextBox, "txtHelper", -1, "",
                          {120, 4800, 1200, 300}, 13));
  return form;
}

// Writes each event as one line of text in the order of the calls. Tests compare the whole log, so
// an extra, missing or reordered event fails them as surely as a wrong one.
class Recorder : public FormEvents {
 public:
  void Activate() override {
    log.push_back("Activate");
    // The entry is logged before the hook runs, so a hook that hides or unloads the window still
    // leaves its event in the log.
    if (on_activate) on_activate();
  }
  bool QueryClose() override {
    log.push_back("QueryClose");
    // False refuses the close request; the request is logged either way.
    return allow_close;
  }
  void Click(const std::string& control, int16_t index) override {
    log.push_back("Click " + control + " " + std::to_string(index));
    if (on_click) on_click(control, index);
  }
  void Change(const std::string& control) override {
    log.push_back("Change " + control);
  }
  void KeyPress(int key) override {
    log.push_back("KeyPress " + std::to_string(key));
  }
  void ControlKeyPress(const std::string& control, int key) override {
    log.push_back("ControlKeyPress " + control + " " + std::to_string(key));
  }

  std::vector<std::string> log;
  bool allow_close = true;
  std::function<void()> on_activate;
  std::function<void(const std::string&, int16_t)> on_click;
};

using Log = std::vector<std::string>;

// Mouse and keyboard events as the X event loop hands them to FLTK, in
// window coordinates.
void SendMouse(Fl_Window* window, int event, int x, int y) {
  Fl::e_x = x;
  Fl::e_y = y;
  // Fl::handle reads the event from these globals, so window and screen coordinates must agree:
  // the screen position is the window's origin plus the offset within it.
  Fl::e_x_root = window->x() + x;
  Fl::e_y_root = window->y() + y;
  // FLTK keeps the mouse button of an event in the key field, as FL_Button plus the button number.
  Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
  // The button counts as held during the push and the drags and as up on release, so widgets see a
  // complete press.
  Fl::e_state = event == FL_RELEASE ? 0 : FL_BUTTON1;
  // Zero makes it a single click, even when two simulated clicks follow each other closely.
  Fl::e_clicks = 0;
  Fl::handle(event, window);
}

void ClickAt(Fl_Window* window, int x, int y) {
  SendMouse(window, FL_PUSH, x, y);
  SendMouse(window, FL_RELEASE, x, y);
}

// Widget coordinates count from the window, also for controls inside a frame, so nothing is added
// for the parent. For optMode 0 at 24, 28 with size 133 x 20 the click lands at 24 + 66 = 90 and
// 28 + 10 = 38.
void ClickWidget(Fl_Widget* widget) {
  ClickAt(widget->top_window(), widget->x() + widget->w() / 2,
          widget->y() + widget->h() / 2);
}

void SendKey(Fl_Window* window, int key, int state, const char* text) {
  // Static because Fl::e_text keeps pointing at it after the call returns. At most 7 bytes are
  // copied and strncpy fills the rest with zeros, so the text stays terminated and nothing of an
  // earlier key remains.
  static char buffer[8];
  std::strncpy(buffer, text, sizeof(buffer) - 1);
  Fl::e_keysym = key;
  Fl::e_state = state;
  Fl::e_text = buffer;
  Fl::e_length = static_cast<int>(std::strlen(buffer));
  // FLTK offers the key to the focus widget and its parents first, and then as a shortcut. That is
  // how access keys work while another control has the focus.
  Fl::handle(FL_KEYBOARD, window);
  // Clears Alt or Ctrl so that the modifier does not stick to whatever is handled next.
  Fl::e_state = 0;
}

// The close box, as FLTK reports the window manager's request.
void CloseBox(Fl_Widget* window) { Fl::handle(FL_CLOSE, window->as_window()); }

// Runs `action` from inside the event loop that the caller enters next.
void SoonInLoop(std::function<void()>* action) {
  // The timeout fires once, at the first turn of the loop. Only the pointer is stored, so the
  // caller's std::function must live until the loop has run it. Blocking calls such as ShowModal
  // need this, since code after them runs too late to act on the window.
  Fl::add_timeout(
      0.0, [](void* data) { (*static_cast<std::function<void()>*>(data))(); },
      action);
}

// Gives each test a new toolkit and an unshown window built from TestForm, with events_ recording
// what the window reports.
class FltkToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DisplayAvailable()) {
      // GTEST_SKIP returns from SetUp and the test body does not run, so toolkit_ and window_ are
      // never used while null.
      GTEST_SKIP() << "no X display: set DISPLAY, e.g. to an Xvfb server";
    }
    toolkit_ = NewNativeToolkit();
    window_ = toolkit_->NewWindow(TestForm(), events_);
  }

  Fl_Widget* Widget(const std::string& name, int16_t index = -1) {
    return FltkWidgetForTesting(*window_, name, index);
  }
  Fl_Window* FlWindow() {
    // An empty control name asks for the window itself.
    Fl_Widget* window = Widget("");
    return window != nullptr ? window->as_window() : nullptr;
  }
  // Shows the window and forgets its first Activate.
  void ShowWindow() {
    window_->Show();
    // Lets FLTK work through the pending X events first, so that what showing the window causes is
    // in the log before it is cleared.
    Fl::check();
    events_.log.clear();
  }

  Recorder events_;  // outlives the window
  // Members are destroyed in reverse order: the window first, then the toolkit that made it.
  std::unique_ptr<Toolkit> toolkit_;
  std::unique_ptr<Window> window_;
};

TEST_F(FltkToolkitTest, PlacesWindowAndControlsInPixels) {
  ASSERT_NE(FlWindow(), nullptr);
  EXPECT_EQ(FlWindow()->w(), 400);
  EXPECT_EQ(FlWindow()->h(), 300);

  // Expected pixels are twips / 15. For optMode 0 in fraMode, x is (120 + 240) / 15 = 24 and y is
  // (120 + 300) / 15 = 28; its width 2000 / 15 = 133.3 is cut to 133.
  struct Case {
    const char* name;
    int16_t index;
    int x, y, w, h;
  } const cases[] = {
      {"fraMode", -1, 8, 8, 180, 100},
      // Inside the frame: the frame's place plus its own.
      {"optMode", 0, 24, 28, 133, 20},
      {"chkArchives", -1, 24, 76, 133, 20},
      {"cmdGo", 1, 200, 40, 120, 25},
      {"hsbSpeed", -1, 8, 220, 180, 17},
      {"txtHelper", -1, 8, 320, 80, 20},
  };
  for (const Case& c : cases) {
    Fl_Widget* widget = Widget(c.name, c.index);
    ASSERT_NE(widget, nullptr) << c.name << " " << c.index;
    EXPECT_EQ(widget->x(), c.x) << c.name << " " << c.index;
    EXPECT_EQ(widget->y(), c.y) << c.name << " " << c.index;
    EXPECT_EQ(widget->w(), c.w) << c.name << " " << c.index;
    EXPECT_EQ(widget->h(), c.h) << c.name << " " << c.index;
  }
  // The frame is a real FLTK parent of its controls, while optLevel sits directly on the window.
  EXPECT_EQ(Widget("optMode", 1)->parent(), Widget("fraMode"));
  EXPECT_EQ(Widget("optLevel", 0)->parent(), FlWindow());

  // Without a window manager there are no decorations: the outer
  // rectangle is the client area.
  window_->SetPosition(1500, 750);
  // 1500 and 750 twips are exactly 100 and 50 pixels, so the way to pixels and back loses nothing.
  // Positions that are not multiples of 15 could not be compared like this.
  EXPECT_EQ(window_->Geometry(), (TwipsRect{1500, 750, 6000, 4500}));
  window_->Show();
  Fl::check();
  EXPECT_EQ(window_->Geometry(), (TwipsRect{1500, 750, 6000, 4500}));
  window_->SetPosition(3000, 1500);
  // A shown window moves by way of the X server; this takes in its answer before the position is
  // read again.
  Fl::check();
  EXPECT_EQ(window_->Geometry(), (TwipsRect{3000, 1500, 6000, 4500}));
}

TEST_F(FltkToolkitTest, TabFollowsTabIndexFromTheLowest) {
  window_->Show();
  Fl::check();
  // The order follows tab_index and not the list in TestForm. The frame and the label are passed
  // over: the focus starts at optMode 0 with index 1, although fraMode has 0. The last entry
  // repeats the first to show that Tab wraps around.
  const std::vector<std::pair<std::string, int16_t>> order = {
      {"optMode", 0},    {"optMode", 1},   {"chkArchives", -1},
      {"cmdGo", 0},      {"cmdGo", 1},     {"txtPath", -1},
      {"txtLog", -1},    {"lstFound", -1}, {"lstSorted", -1},
      {"hsbSpeed", -1},  {"optLevel", 0},  {"optLevel", 1},
      {"txtHelper", -1}, {"optMode", 0}};
  for (size_t i = 0; i < order.size(); ++i) {
    const auto& [name, index] = order[i];
    EXPECT_EQ(Fl::focus(), Widget(name, index))
        << "step " << i << ": expected " << name << " " << index;
    // Tab must also leave txtLog, where a multi-line input could otherwise take it as text.
    SendKey(FlWindow(), FL_Tab, 0, "\t");
  }
}

TEST_F(FltkToolkitTest, TextsRoundTripInWindows1252) {
  // The literals are broken after \xDF because the following "e" is a hexadecimal digit and would
  // become part of the escape.
  struct Case {
    const char* name;
    int16_t index;
    std::string text;
  } const cases[] = {
      {"cmdGo", 0, "&start scanning"},
      {"cmdGo", 1, "Stop && exit"},
      {"fraMode", -1, "&Mode"},
      {"chkArchives", -1, "&Archives"},
      {"lblStatus", -1,
       "Gr\xF6\xDF"
       "e: 5 \x80 (a@b.example)"},
      {"txtPath", -1,
       "C:\\Programme\\Gr\xF6\xDF"
       "e"},
      {"txtLog", -1, "first\r\nsecond\r\n"},
  };
  for (const Case& c : cases) {
    window_->SetText(c.name, c.text, c.index);
    EXPECT_EQ(window_->Text(c.name, c.index), c.text) << c.name;
  }
  // FLTK gets UTF-8 and bare line feeds.
  EXPECT_STREQ(Widget("lblStatus")->label(),
               "Gr\xC3\xB6\xC3\x9F"
               "e: 5 \xE2\x82\xAC (a@b.example)");
  // The carriage returns are dropped on the way in, yet the loop above read them back: Text()
  // restores "\r\n" from the bare line feeds.
  EXPECT_STREQ(static_cast<Fl_Input_*>(Widget("txtLog"))->value(),
               "first\nsecond\n");
  // Characters outside Windows-1252 come back as '?'.
  static_cast<Fl_Input_*>(Widget("txtPath"))->value("\xE2\x88\x9E");
  EXPECT_EQ(window_->Text("txtPath"), "?");

  // Access keys: '&' marks the letter, "&&" is a literal ampersand.
  EXPECT_EQ(static_cast<Fl_Button*>(Widget("cmdGo", 0))->shortcut(),
            FL_ALT | 's');
  EXPECT_EQ(static_cast<Fl_Button*>(Widget("cmdGo", 1))->shortcut(), 0);

  // \x96 is the en dash of Windows-1252, so the caption is converted both ways like the control
  // texts.
  window_->SetCaption("Quil \x96 Scan");
  EXPECT_EQ(window_->Caption(), "Quil \x96 Scan");

  // Controls the window does not have.
  window_->SetText("cmdNone", "x");
  // Unknown names and unknown indexes behave alike: setting does nothing, and reading gives an
  // empty text, false or 0.
  EXPECT_EQ(window_->Text("cmdNone"), "");
  EXPECT_EQ(window_->Text("cmdGo", 7), "");
  EXPECT_FALSE(window_->Value("optNone"));
  EXPECT_EQ(window_->ItemCount("lstNone"), 0);
}

TEST_F(FltkToolkitTest, OptionButtonsClearOnlyTheirOwnGroup) {
  ShowWindow();
  EXPECT_TRUE(window_->Value("optMode", 0));
  EXPECT_TRUE(window_->Value("optLevel", 1));

  // Selecting from code must clear the other button of the frame but leave optLevel alone.
  window_->SetValue("optMode", true, 1);
  EXPECT_FALSE(window_->Value("optMode", 0));
  EXPECT_TRUE(window_->Value("optMode", 1));
  EXPECT_TRUE(window_->Value("optLevel", 1));

  // A click reports after the button became the selected one.
  bool selected_when_reported = false;
  // The hook runs while the click is being reported, so it sees the state that a form's own
  // handler would see.
  events_.on_click = [&](const std::string&, int16_t) {
    selected_when_reported =
        window_->Value("optMode", 0) && !window_->Value("optMode", 1);
  };
  ClickWidget(Widget("optMode", 0));
  // One entry is expected: neither SetValue above nor the button that lost its selection reports a
  // click.
  EXPECT_EQ(events_.log, (Log{"Click optMode 0"}));
  EXPECT_TRUE(selected_when_reported);
  EXPECT_TRUE(window_->Value("optLevel", 1));
  EXPECT_FALSE(window_->Value("optLevel", 0));
}

TEST_F(FltkToolkitTest, ClicksReportNameAndIndexUnlessDisabled) {
  ShowWindow();
  ClickWidget(Widget("cmdGo", 1));
  ClickWidget(Widget("chkArchives"));
  EXPECT_TRUE(window_->Value("chkArchives"));
  // Alt with the access key presses the button.
  window_->SetFocus("lstFound");
  // The list has the focus but does not report Alt+S as a key of its own; it goes on to cmdGo 0 as
  // its access key.
  SendKey(FlWindow(), 's', FL_ALT, "s");

  window_->SetEnabled("cmdGo", false, 0);
  EXPECT_FALSE(window_->Enabled("cmdGo", 0));
  EXPECT_TRUE(window_->Enabled("cmdGo", 1));
  ClickWidget(Widget("cmdGo", 0));
  SendKey(FlWindow(), 's', FL_ALT, "s");
  // The single "Click cmdGo 0" comes from the first Alt+S. Once the button is disabled, neither
  // the mouse nor the access key adds another entry.
  EXPECT_EQ(events_.log,
            (Log{"Click cmdGo 1", "Click chkArchives -1", "Click cmdGo 0"}));
}

TEST_F(FltkToolkitTest, ListBoxesKeepItemsAndSelection) {
  for (const char* item : {"b", "A", "c", "B", "a"}) {
    window_->AddItem("lstSorted", item);
    window_->AddItem("lstFound", item);
  }
  // Sorting ignores case, and equal items keep the order in which they were added: "A" came before
  // "a", and "b" before "B".
  const std::vector<std::string> sorted = {"A", "a", "b", "B", "c"};
  const std::vector<std::string> unsorted = {"b", "A", "c", "B", "a"};
  ASSERT_EQ(window_->ItemCount("lstSorted"), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(window_->Item("lstSorted", i), sorted[i]) << i;
    EXPECT_EQ(window_->Item("lstFound", i), unsorted[i]) << i;
  }
  // An index just past the end gives an empty text.
  EXPECT_EQ(window_->Item("lstFound", 5), "");

  EXPECT_EQ(window_->SelectedIndex("lstFound"), -1);
  window_->SetSelectedIndex("lstFound", 2);
  EXPECT_EQ(window_->SelectedIndex("lstFound"), 2);
  EXPECT_EQ(window_->Text("lstFound"), "c");
  window_->SetSelectedIndex("lstFound", -1);
  EXPECT_EQ(window_->SelectedIndex("lstFound"), -1);

  window_->RemoveItem("lstFound", 0);
  EXPECT_EQ(window_->ItemCount("lstFound"), 4);
  EXPECT_EQ(window_->Item("lstFound", 0), "A");

  // Selecting scrolls the item into view.
  ShowWindow();
  // Four items remain after the removal, so the new ones take indexes 4 to 53 and index 53 is
  // "@item 49". The '@' would start a format code in an Fl_Browser, but has to come back as plain
  // text.
  for (int i = 0; i < 50; ++i) {
    window_->AddItem("lstFound", "@item " + std::to_string(i));
  }
  window_->SetSelectedIndex("lstFound", 53);
  Fl::check();
  EXPECT_EQ(window_->Text("lstFound"), "@item 49");
  EXPECT_TRUE(static_cast<Fl_Browser*>(Widget("lstFound"))->displayed(54));

  window_->ClearItems("lstFound");
  EXPECT_EQ(window_->ItemCount("lstFound"), 0);
  EXPECT_EQ(window_->SelectedIndex("lstFound"), -1);
}

TEST_F(FltkToolkitTest, ScrollBarReportsOnlyWhatTheUserChanged) {
  ShowWindow();
  auto* bar = static_cast<Fl_Scrollbar*>(Widget("hsbSpeed"));
  Fl_Window* window = FlWindow();
  int middle = bar->y() + bar->h() / 2;
  int arrow = bar->h();  // the arrow buttons are square

  // A value beyond the range is limited to max, here 100. Setting values from code leaves the log
  // empty.
  window_->SetScrollValue("hsbSpeed", 500);
  EXPECT_EQ(window_->ScrollValue("hsbSpeed"), 100);
  window_->SetScrollValue("hsbSpeed", 40);
  EXPECT_EQ(window_->ScrollValue("hsbSpeed"), 40);
  EXPECT_TRUE(events_.log.empty());

  // The steps build on each other from 40: an arrow moves by 1 and the trough by 10, giving 41,
  // 51, 41 and 40. With the bar at x = 8, 180 wide and 17 high, the clicks land at x = 180, 169,
  // 27 and 16.
  struct Step {
    const char* where;
    int x;
    int32_t expected;
  } const steps[] = {
      {"right arrow", bar->x() + bar->w() - arrow / 2, 41},
      {"trough right of the thumb", bar->x() + bar->w() - arrow - 2, 51},
      {"trough left of the thumb", bar->x() + arrow + 2, 41},
      {"left arrow", bar->x() + arrow / 2, 40},
  };
  for (const Step& step : steps) {
    events_.log.clear();
    ClickAt(window, step.x, middle);
    EXPECT_EQ(window_->ScrollValue("hsbSpeed"), step.expected) << step.where;
    EXPECT_EQ(events_.log, (Log{"Change hsbSpeed"})) << step.where;
  }

  // A dragged thumb reports once, when it is let go.
  events_.log.clear();
  window_->SetScrollValue("hsbSpeed", 0);
  // At value 0 the thumb lies against the left arrow, so a point 3 pixels past the arrow (8 + 17 +
  // 3 = 28) grabs the thumb and not the trough.
  int thumb_x = bar->x() + arrow + 3;
  SendMouse(window, FL_PUSH, thumb_x, middle);
  SendMouse(window, FL_DRAG, thumb_x + 40, middle);
  SendMouse(window, FL_DRAG, thumb_x + 60, middle);
  // Read while the button is still down: the value already follows the thumb although nothing has
  // been reported. The exact value depends on the thumb's size, so only its sign is checked.
  int32_t dragged = window_->ScrollValue("hsbSpeed");
  EXPECT_GT(dragged, 0);
  EXPECT_TRUE(events_.log.empty());
  SendMouse(window, FL_RELEASE, thumb_x + 60, middle);
  EXPECT_EQ(window_->ScrollValue("hsbSpeed"), dragged);
  EXPECT_EQ(events_.log, (Log{"Change hsbSpeed"}));
}

TEST_F(FltkToolkitTest, KeysGoToTheListOrElseTheWindow) {
  ShowWindow();
  window_->SetFocus("lstFound");
  SendKey(FlWindow(), 'c', FL_CTRL, "\x03");
  SendKey(FlWindow(), 'x', 0, "x");
  SendKey(FlWindow(), FL_Enter, 0, "\r");
  window_->SetFocus("txtPath");
  SendKey(FlWindow(), FL_Enter, 0, "\r");
  window_->SetFocus("cmdGo", 1);
  SendKey(FlWindow(), 'q', 0, "q");
  SendKey(FlWindow(), FL_Escape, 0, "\x1b");
  // Ctrl+C arrives as character code 3 and "x" as 120. Enter goes to the window even when the list
  // has the focus, and a letter typed on a button goes there too.
  EXPECT_EQ(events_.log,
            (Log{"ControlKeyPress lstFound 3", "ControlKeyPress lstFound 120",
                 "KeyPress 13", "KeyPress 13", "KeyPress 113", "KeyPress 27"}));
  EXPECT_TRUE(window_->Visible());
}

TEST_F(FltkToolkitTest, EnterAndEscapeActAsInEveryToolkit) {
  using quil::testing::CaseKey;
  using quil::testing::CaseWindow;
  // The cases come from a table outside this test; each pass builds the matching window and picks
  // the cases meant for it.
  for (const CaseWindow kind : {CaseWindow::kMain, CaseWindow::kDialog}) {
    Recorder events;
    std::unique_ptr<Window> window =
        toolkit_->NewWindow(quil::testing::KeyCaseForm(kind), events);
    Fl_Window* fl_window = FltkWidgetForTesting(*window, "", -1)->as_window();
    int pressed = 0;
    std::function<void()> press_all = [&] {
      for (const quil::testing::KeyCase& c : quil::testing::KeyCases()) {
        if (c.window != kind) continue;
        ++pressed;
        window->SetFocus(c.focus);
        // Cleared after SetFocus, so the comparison covers only what the key itself causes.
        events.log.clear();
        if (c.key == CaseKey::kEnter) {
          SendKey(fl_window, FL_Enter, 0, "\r");
        } else {
          SendKey(fl_window, FL_Escape, 0, "\x1b");
        }
        Fl::check();
        const std::string what = std::string(Describe(c.key)) + " on " +
                                 c.focus + " in the " + Describe(c.window);
        EXPECT_EQ(events.log, c.heard) << what;
        EXPECT_TRUE(window->Visible()) << what;
        // A window that a key unloaded cannot take the next case.
        if (!window->Visible()) break;
      }
      // For the dialog this ends the modal loop; without it ShowModal would not return.
      window->Hide();
    };
    // ShowModal blocks, so the keys have to be sent from inside its loop. The main window returns
    // from Show and can be driven directly.
    if (kind == CaseWindow::kDialog) {
      SoonInLoop(&press_all);
      window->ShowModal();
    } else {
      window->Show();
      Fl::check();
      press_all();
    }
    // Guards against passing without having tested anything, should the table hold no case for
    // this kind of window.
    EXPECT_GT(pressed, 0) << Describe(kind);
  }
}

// Escape with the focus nowhere reaches the window as a key too.
TEST_F(FltkToolkitTest, EscapeWithoutFocusIsAKeyPressNotACloseRequest) {
  ShowWindow();
  // With no focus widget the key is only tried as a shortcut, and FLTK's own fallback for an
  // unused Escape is to run the window's close callback. That would log QueryClose.
  Fl::focus(nullptr);
  SendKey(FlWindow(), FL_Escape, 0, "\x1b");
  EXPECT_EQ(events_.log, (Log{"KeyPress 27"}));
  EXPECT_TRUE(window_->Visible());
}

TEST_F(FltkToolkitTest, WithoutControlBoxTheCloseRequestIsIgnored) {
  FormLayout form = TestForm();
  form.control_box = false;
  Recorder events;
  std::unique_ptr<Window> window = toolkit_->NewWindow(form, events);
  window->Show();
  CloseBox(FltkWidgetForTesting(*window, "", -1));
  // The Activate comes from Show. The ignored request does not even ask QueryClose.
  EXPECT_EQ(events.log, (Log{"Activate"}));
  EXPECT_TRUE(window->Visible());
}

TEST_F(FltkToolkitTest, SendCopyKeystrokeCopiesTheSelection) {
  ShowWindow();
  window_->SetText("txtLog", "alpha beta\r\ngamma");
  auto* receiver = static_cast<Fl_Input*>(Widget("txtPath"));
  struct Case {
    int32_t start;
    int32_t length;
    // Positions count "\r\n" as two characters: "alpha beta" takes 0 to 9 and the line end 10 and
    // 11, so "gamma" starts at 12. In the text FLTK holds it starts at 11, so the toolkit has to
    // translate.
    const char* copied;
  } const cases[] = {{6, 4, "beta"}, {12, 5, "gamma"}};
  for (const Case& c : cases) {
    window_->SetSelection("txtLog", c.start, c.length);
    window_->SetFocus("txtLog");
    toolkit_->SendCopyKeystroke();
    // Emptied so that any text in the box must come from the paste, not from the previous case.
    window_->SetText("txtPath", "");
    // The clipboard's content may arrive later as an event, so the loop below waits for it, for at
    // most 100 rounds of 0.01 seconds.
    Fl::paste(*receiver, /*clipboard=*/1);
    for (int i = 0; i < 100 && window_->Text("txtPath").empty(); ++i) {
      Fl::wait(0.01);
    }
    EXPECT_EQ(window_->Text("txtPath"), c.copied) << c.start;
  }

  // A list box gets the keystroke as Ctrl+C.
  window_->SetFocus("lstFound");
  toolkit_->SendCopyKeystroke();
  // The log also shows that copying from a text box and setting texts from code report nothing.
  EXPECT_EQ(events_.log, (Log{"ControlKeyPress lstFound 3"}));
}

TEST_F(FltkToolkitTest, ActivateComesWithEachShow) {
  window_->Show();
  window_->Show();
  window_->SetFocus("txtPath");
  Fl::check();
  // A second Show of a visible window does not activate it again, and the focus set after Show
  // survives the pending events.
  EXPECT_EQ(events_.log, (Log{"Activate"}));
  EXPECT_EQ(Fl::focus(), Widget("txtPath"));
  window_->Hide();
  EXPECT_FALSE(window_->Visible());
  window_->Show();
  EXPECT_TRUE(window_->Visible());
  // No event loop runs between Show and this check, so Activate is reported from within Show
  // itself.
  EXPECT_EQ(events_.log, (Log{"Activate", "Activate"}));
}

TEST_F(FltkToolkitTest, ShowModalReturnsWhenAnEventEndsIt) {
  FormLayout form = TestForm();
  form.dialog_frame = true;
  form.show_in_taskbar = false;
  for (bool unload : {false, true}) {
    Recorder events;
    std::unique_ptr<Window> dialog = toolkit_->NewWindow(form, events);
    Fl_Window* fl_dialog = FltkWidgetForTesting(*dialog, "", -1)->as_window();
    // Hides or unloads the dialog from inside its own click handler, so the toolkit must cope with
    // losing the window while it is still handling the event.
    events.on_click = [&](const std::string&, int16_t) {
      if (unload) {
        dialog->Unload();
      } else {
        dialog->Hide();
      }
    };
    std::function<void()> click = [&] {
      // While ShowModal runs, the dialog is FLTK's modal window; afterwards there must be none.
      EXPECT_EQ(Fl::modal(), fl_dialog);
      ClickWidget(FltkWidgetForTesting(*dialog, "cmdGo", 1));
    };
    SoonInLoop(&click);
    dialog->ShowModal();
    EXPECT_EQ(events.log, (Log{"Activate", "Click cmdGo 1"})) << unload;
    EXPECT_FALSE(dialog->Visible());
    EXPECT_EQ(Fl::modal(), nullptr);
    // Checked only after Hide, since nothing here relies on the FLTK window still existing after
    // Unload.
    if (!unload) {
      // Back to a plain dialog once the modal loop is over.
      EXPECT_FALSE(fl_dialog->modal());
      EXPECT_TRUE(fl_dialog->non_modal());
    }
  }
  // Hidden from its own Activate, before the loop even waits.
  Recorder events;
  std::unique_ptr<Window> dialog = toolkit_->NewWindow(form, events);
  // No further event would come to end the loop, so ShowModal has to notice that the window is
  // already hidden.
  events.on_activate = [&] { dialog->Hide(); };
  dialog->ShowModal();
  EXPECT_EQ(events.log, (Log{"Activate"}));
}

TEST_F(FltkToolkitTest, RunReturnsOnceEveryWindowIsUnloaded) {
  Recorder other_events;
  std::unique_ptr<Window> other = toolkit_->NewWindow(TestForm(), other_events);
  window_->Show();
  other->Show();
  other_events.on_click = [&](const std::string&, int16_t) { other->Unload(); };
  events_.allow_close = false;
  // The first close is refused and leaves the window open. Then the other window unloads itself,
  // which must not end Run yet; the second close unloads the last window.
  std::function<void()> act = [&] {
    Fl_Widget* fl_window = Widget("");
    CloseBox(fl_window);  // refused
    ClickWidget(FltkWidgetForTesting(*other, "cmdGo", 0));
    events_.allow_close = true;
    CloseBox(fl_window);  // now granted
  };
  SoonInLoop(&act);
  toolkit_->Run();
  // Two QueryClose entries, one refused and one granted. Unload on the other window does not ask
  // at all.
  EXPECT_EQ(events_.log, (Log{"Activate", "QueryClose", "QueryClose"}));
  EXPECT_EQ(other_events.log, (Log{"Activate", "Click cmdGo 0"}));
  // An unloaded window ignores what is asked of it.
  EXPECT_FALSE(window_->Visible());
  // Reading from an unloaded window gives the same empty text as an unknown control, and Show does
  // not bring it back.
  EXPECT_EQ(window_->Text("cmdGo", 0), "");
  window_->SetText("cmdGo", "x", 0);
  window_->Show();
  EXPECT_FALSE(window_->Visible());
}

// The modal window of a dialog that the toolkit shows, its visible labels
// and buttons.
struct DialogView {
  // Copied as strings because tests read them after the dialog has closed; by then the button
  // pointers are only counted, not followed.
  std::vector<std::string> labels;
  std::vector<Fl_Button*> buttons;
  Fl_Input* input = nullptr;
};

DialogView ViewModal() {
  DialogView view;
  Fl_Window* dialog = Fl::modal();
  // Without a modal window the view stays empty, so callers find a null input and no buttons.
  if (dialog == nullptr) return view;
  for (int i = 0; i < dialog->children(); ++i) {
    Fl_Widget* child = dialog->child(i);
    // Hidden children are skipped, so a widget the dialog keeps but does not show is not mistaken
    // for part of it.
    if (!child->visible()) continue;
    if (child->label() != nullptr) view.labels.push_back(child->label());
    // A button appears twice in the view, in the labels by its text and here by its pointer. Only
    // direct children of the dialog are looked at.
    if (auto* button = dynamic_cast<Fl_Button*>(child)) {
      view.buttons.push_back(button);
    }
    if (auto* input = dynamic_cast<Fl_Input*>(child)) view.input = input;
  }
  return view;
}

// Compares the raw label, so the '&' of an access key belongs to the name: "&Yes" matches and
// "Yes" does not. Returns null when no button has that label.
Fl_Button* ButtonLabelled(const DialogView& view, const std::string& label) {
  for (Fl_Button* button : view.buttons) {
    if (button->label() != nullptr && label == button->label()) return button;
  }
  return nullptr;
}

bool Has(const std::vector<std::string>& labels, const std::string& label) {
  for (const std::string& each : labels) {
    if (each == label) return true;
  }
  return false;
}

TEST_F(FltkToolkitTest, ShowMessageShowsIconTextAndReportsTheAnswer) {
  const char* kIcons[] = {"i", "?", "X"};
  struct Case {
    MessageButtons buttons;
    MessageIcon icon;
    const char* icon_label;  // null: no icon
    const char* press;
    MessageResult expected;
  } const cases[] = {
      {MessageButtons::kOk, MessageIcon::kInformation, "i", "OK",
       MessageResult::kOk},
      {MessageButtons::kYesNo, MessageIcon::kQuestion, "?", "&Yes",
       MessageResult::kYes},
      {MessageButtons::kYesNo, MessageIcon::kCritical, "X", "&No",
       MessageResult::kNo},
      {MessageButtons::kOk, MessageIcon::kNone, nullptr, "OK",
       MessageResult::kOk},
  };
  for (const Case& c : cases) {
    DialogView view;
    bool pressed = false;
    std::function<void()> answer = [&] {
      view = ViewModal();
      // Escape and the close box do not answer a Yes/No question.
      if (c.buttons == MessageButtons::kYesNo) Fl::modal()->do_callback();
      if (Fl_Button* button = ButtonLabelled(view, c.press)) {
        // The button's callback ends the loop inside ShowMessage, so the `press` text of a case
        // has to match a label in its dialog.
        button->do_callback();
        pressed = true;
      }
    };
    SoonInLoop(&answer);
    MessageResult result =
        toolkit_->ShowMessage("Line one\rLine two", c.buttons, c.icon, "Quil");
    EXPECT_TRUE(pressed) << c.press;
    EXPECT_EQ(result, c.expected) << c.press;
    // The single carriage return in the message becomes a line feed in the label.
    EXPECT_TRUE(Has(view.labels, "Line one\nLine two")) << c.press;
    EXPECT_EQ(view.buttons.size(), c.buttons == MessageButtons::kOk ? 1u : 2u);
    // Looks for the icons that must be absent as well: with kNone none of the three letters may
    // appear.
    for (const char* icon : kIcons) {
      bool expected =
          c.icon_label != nullptr && std::strcmp(icon, c.icon_label) == 0;
      EXPECT_EQ(Has(view.labels, icon), expected) << icon;
    }
  }
}

TEST_F(FltkToolkitTest, InputBoxReturnsTheTextOrNothingWhenCancelled) {
  struct Case {
    const char* press;
    const char* expected;
  } const cases[] = {{"OK",
                      "Gr\xF6\xDF"
                      "e"},
                     {"Cancel", ""}};
  for (const Case& c : cases) {
    std::function<void()> answer = [&] {
      DialogView view = ViewModal();
      // A failed ASSERT leaves only this lambda, not the test around it.
      ASSERT_NE(view.input, nullptr);
      // Typed as UTF-8, the way FLTK stores text, while the result is expected in Windows-1252.
      // The text is also entered before Cancel, to show that it is discarded.
      view.input->value(
          "Gr\xC3\xB6\xC3\x9F"
          "e");
      Fl_Button* button = ButtonLabelled(view, c.press);
      ASSERT_NE(button, nullptr);
      button->do_callback();
    };
    SoonInLoop(&answer);
    EXPECT_EQ(toolkit_->InputBox("Password?", "Quil"), c.expected) << c.press;
  }
}

}  // namespace
}  // namespace quil::ui
