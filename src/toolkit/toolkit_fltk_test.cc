// The FLTK toolkit on a real X display, such as Xvfb's; without one the
// tests are skipped. User input is simulated by feeding events to
// Fl::handle, the way the X event loop does. The toolkit contract suite
// runs here with an FLTK driver; the tests below it are FLTK's own.

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "gtest/gtest.h"
#include "testing/toolkit_forms.h"
#include "toolkit/layout.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_contract_test.h"

// For the ASan build: FLTK 1.3 never frees the fontconfig match of each
// font it opens, and LeakSanitizer reports it once per font. The stacks end
// inside libfontconfig, which nothing else here calls.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this function by its unmangled name, hence the C linkage, and drops each
  // leak whose stack has a frame matching the pattern.
  return "leak:libfontconfig.so\n";
}

namespace quil::ui {

// Defined in toolkit_fltk.cc for these tests.
Fl_Widget* FltkWidgetForTesting(Window& window, const std::string& control,
                                int16_t index);

namespace {

// The probe runs once per process and its answer is kept, so later calls neither fork nor touch
// the display.
bool DisplayAvailable() {
  static const bool available = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    // FLTK ends the program when it cannot open the display, which asking
    // for the screen size does: try it in a child.
    pid_t child = fork();
    if (child == 0) {
      // _exit leaves the child without running the exit handlers or flushing the output buffers it
      // inherited from the test program. If FLTK gives up first, the child's own failure status
      // gives the same answer as the 1 here.
      _exit(Fl::w() > 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return available;
}

// A small dialog with one control of each kind. They are listed out of
// tab order on purpose.
FormLayout TestForm() {
  using K = ControlKind;
  // Places are in twips, 15 to the pixel, and those of controls in fraMode count from the frame's
  // corner: optMode 0 is at (120 + 240) / 15 = 24 across and (120 + 300) / 15 = 28 down. The last
  // argument of MakeControl is the tab index.
  FormLayout form;
  form.name = "frmTest";
  form.caption = "Quil test";
  form.client_width = 6000;  // 400 x 300 pixels
  form.client_height = 4500;
  form.has_icon = true;
  auto& c = form.controls;
  c.push_back(MakeControl(K::kCommandButton, "cmdGo", 0, "&start scanning",
                          {3000, 120, 1800, 375}, "", 4));
  c.push_back(MakeControl(K::kCommandButton, "cmdGo", 1, "Stop && exit",
                          {3000, 600, 1800, 375}, "", 5));
  // This button comes before the frame that holds it, so a window cannot rely on a parent being
  // listed ahead of its children.
  c.push_back(MakeControl(K::kOptionButton, "optMode", 1, "&Full",
                          {240, 660, 2000, 300}, "fraMode", 2));
  c.push_back(MakeControl(K::kFrame, "fraMode", -1, "&Mode",
                          {120, 120, 2700, 1500}, "", 0));
  c.push_back(MakeControl(K::kOptionButton, "optMode", 0, "&Quick",
                          {240, 300, 2000, 300}, "fraMode", 1));
  // back() is the control just added, so settings like this one must directly follow their
  // push_back.
  c.back().value = true;
  c.push_back(MakeControl(K::kCheckBox, "chkArchives", -1, "&Archives",
                          {240, 1020, 2000, 300}, "fraMode", 3));
  // FLTK normally takes '@' in a label as the start of a symbol, so this caption also exercises
  // plain label drawing.
  c.push_back(MakeControl(K::kLabel, "lblStatus", -1,
                          "Status: ready (help@quil.example)",
                          {3000, 1080, 2880, 600}, "", 20));
  c.push_back(MakeControl(K::kTextBox, "txtPath", -1, "C:\\",
                          {120, 1800, 2700, 300}, "", 6));
  c.back().max_length = 64;
  c.push_back(MakeControl(K::kTextBox, "txtLog", -1, "line 1\r\nline 2",
                          {120, 2220, 2700, 900}, "", 7));
  c.back().multi_line = true;
  c.back().read_only = true;
  c.push_back(MakeControl(K::kListBox, "lstFound", -1, "",
                          {3000, 1800, 2880, 900}, "", 8));
  c.push_back(MakeControl(K::kListBox, "lstSorted", -1, "",
                          {3000, 2820, 2880, 600}, "", 9));
  c.back().sorted = true;
  c.push_back(MakeControl(K::kHScrollBar, "hsbSpeed", -1, "",
                          {120, 3300, 2700, 255}, "", 10));
  c.back().max = 100;
  c.back().large_change = 10;
  // A second set of option buttons, directly on the form. It has its own chosen button, optLevel
  // 1, beside optMode 0 in the frame.
  c.push_back(MakeControl(K::kOptionButton, "optLevel", 0, "&Low",
                          {3000, 3600, 1500, 300}, "", 11));
  c.push_back(MakeControl(K::kOptionButton, "optLevel", 1, "&High",
                          {3000, 3960, 1500, 300}, "", 12));
  c.back().value = true;
  // Below the client area, where forms keep helper controls.
  c.push_back(MakeControl(K::kTextBox, "txtHelper", -1, "",
                          {120, 4800, 1200, 300}, "", 13));
  return form;
}

using Log = std::vector<std::string>;

// Mouse and keyboard events as the X event loop hands them to FLTK, in
// window coordinates.
void SendMouse(Fl_Window* window, int event, int x, int y) {
  // FLTK keeps the current event in these static members, and widgets read them while Fl::handle
  // runs, so they must be filled in before the call.
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = window->x() + x;
  Fl::e_y_root = window->y() + y;
  Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
  // The button counts as held during the press and the drags, and as up once the release is
  // reported.
  Fl::e_state = event == FL_RELEASE ? 0 : FL_BUTTON1;
  Fl::e_clicks = 0;
  Fl::handle(event, window);
}

void ClickAt(Fl_Window* window, int x, int y) {
  SendMouse(window, FL_PUSH, x, y);
  SendMouse(window, FL_RELEASE, x, y);
}

void ClickWidget(Fl_Widget* widget) {
  // Widget places in FLTK count from the window even inside a group, so no frame offset is added.
  // For optMode 0, at 24, 28 and 133 by 20, the click lands on 90, 38.
  ClickAt(widget->top_window(), widget->x() + widget->w() / 2,
          widget->y() + widget->h() / 2);
}

void SendKey(Fl_Window* window, int key, int state, const char* text) {
  // Static because Fl::e_text still points here after the call. At most 7 bytes are copied and the
  // last one stays zero, so the text is always terminated.
  static char buffer[8];
  std::strncpy(buffer, text, sizeof(buffer) - 1);
  Fl::e_keysym = key;
  Fl::e_state = state;
  Fl::e_text = buffer;
  Fl::e_length = static_cast<int>(std::strlen(buffer));
  // FLTK offers the key to the focused widget and its parents first, and tries it as a shortcut if
  // none of them takes it.
  Fl::handle(FL_KEYBOARD, window);
  // Clears the modifiers, so that an Alt or Ctrl does not carry over into the next simulated
  // event.
  Fl::e_state = 0;
}

// The close box, as FLTK reports the window manager's request.
void CloseBox(Fl_Widget* window) { Fl::handle(FL_CLOSE, window->as_window()); }

// Runs `action` from inside the event loop that the caller enters next.
void SoonInLoop(std::function<void()>* action) {
  // Only the pointer is handed to FLTK: the function object must stay alive and in place until the
  // timeout has fired.
  Fl::add_timeout(
      0.0, [](void* data) { (*static_cast<std::function<void()>*>(data))(); },
      action);
}

// Can be constructed without a display, but then has no toolkit: toolkit() may be called only when
// Unavailable() returns an empty text.
class FltkDriver final : public ToolkitDriver {
 public:
  FltkDriver() {
    if (DisplayAvailable()) toolkit_ = NewNativeToolkit();
  }
  Toolkit& toolkit() override { return *toolkit_; }
  std::string Unavailable() override {
    return toolkit_ != nullptr
               ? ""
               : "no X display: set DISPLAY, e.g. to an Xvfb server";
  }
  // Handles what is pending, including timeouts that are due, without waiting for more.
  void Settle() override { Fl::check(); }
  void Click(Window& window, const std::string& control,
             int16_t index) override {
    ClickWidget(FltkWidgetForTesting(window, control, index));
  }
  void PressKey(Window& window, int key) override {
    const char text[2] = {static_cast<char>(key), '\0'};
    // Enter is tested before the control range because 13 lies within 1 to 26 and would otherwise
    // be sent as Ctrl+M. In that range the letter is rebuilt from the code: 3 becomes 'a' + 3 - 1
    // = 'c' with Ctrl held and the text "\x03".
    if (key == kEnterKey) {
      SendKey(TopOf(window), FL_Enter, 0, "\r");
    } else if (key == kEscapeKey) {
      SendKey(TopOf(window), FL_Escape, 0, "\x1b");
    } else if (key >= 1 && key <= 26) {
      SendKey(TopOf(window), 'a' + key - 1, FL_CTRL, text);
    } else {
      SendKey(TopOf(window), key, 0, text);
    }
    Fl::check();
  }
  void PressAccessKey(Window& window, char key) override {
    const char text[2] = {key, '\0'};
    // The cast keeps characters above 127 from turning into negative key codes where char is
    // signed.
    SendKey(TopOf(window), static_cast<unsigned char>(key), FL_ALT, text);
    Fl::check();
  }
  // By the keyboard; the mouse has a test of its own.
  void StepScroll(Window& window, const std::string& bar,
                  ScrollStep step) override {
    // Keys go to the widget with the focus, so the bar must have it before the key is sent. The
    // focus stays there afterwards.
    Fl::focus(FltkWidgetForTesting(window, bar, -1));
    int key = 0;
    switch (step) {
      case ScrollStep::kLineLeft:
        key = FL_Left;
        break;
      case ScrollStep::kLineRight:
        key = FL_Right;
        break;
      case ScrollStep::kPageLeft:
        key = FL_Page_Up;
        break;
      case ScrollStep::kPageRight:
        key = FL_Page_Down;
        break;
      case ScrollStep::kLeftEnd:
        key = FL_Home;
        break;
      case ScrollStep::kRightEnd:
        key = FL_End;
        break;
    }
    SendKey(TopOf(window), key, 0, "");
    Fl::check();
  }
  // The member hides the free function of the same name, so the call has to be qualified to reach
  // the latter.
  void CloseBox(Window& window) override {
    ::quil::ui::CloseBox(TopOf(window));
    Fl::check();
  }
  std::string Clipboard() override {
    // A receiver outside every window.
    Fl_Group* current = Fl_Group::current();
    // A new widget joins the current group. With none set, the receiver stays a local object that
    // no window owns or deletes; the previous group is then restored.
    Fl_Group::current(nullptr);
    Fl_Multiline_Input receiver(0, 0, 200, 20);
    Fl_Group::current(current);
    Fl::paste(receiver, /*clipboard=*/1);
    // A paste from another X client arrives as an event, so the loop runs for up to 100 rounds of
    // 0.01 seconds, about a second in all. An empty clipboard uses up that time and gives an empty
    // text.
    for (int i = 0; i < 100 && receiver.size() == 0; ++i) Fl::wait(0.01);
    return Utf8ToCp1252(receiver.value());
  }
  void Soon(Window&, std::function<void()> action) override {
    // The driver keeps the action, as the timeout holds only its address. Adding more actions does
    // not move the earlier ones, and none is removed before the driver goes.
    actions_.push_back(std::move(action));
    SoonInLoop(&actions_.back());
  }
  bool HasEventLoop() override { return true; }

 private:
  static Fl_Window* TopOf(Window& window) {
    // An empty name asks for the window itself. The result is null once the window is unloaded, so
    // this may be used only while it is loaded.
    return FltkWidgetForTesting(window, "", -1)->as_window();
  }

  std::unique_ptr<Toolkit> toolkit_;
  std::list<std::function<void()>> actions_;  // stable addresses
};

// The backend carries a factory, not a driver, so registering the suite at start-up does not yet
// touch the display.
INSTANTIATE_TEST_SUITE_P(Fltk, ToolkitContractTest,
                         ::testing::Values(ToolkitBackend{
                             "Fltk",
                             [] { return std::make_unique<FltkDriver>(); }}),
                         BackendName);

// Fixture for FLTK's own tests. A skip in SetUp keeps the test body from running, so bodies can
// use toolkit_ and window_ without checking them.
class FltkToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DisplayAvailable()) {
      GTEST_SKIP() << "no X display: set DISPLAY, e.g. to an Xvfb server";
    }
    toolkit_ = NewNativeToolkit();
    window_ = toolkit_->NewWindow(TestForm(), events_);
  }

  Fl_Widget* Widget(const std::string& name, int16_t index = -1) {
    return FltkWidgetForTesting(*window_, name, index);
  }
  // Null once the window is unloaded, as the lookup then finds no widget.
  Fl_Window* FlWindow() {
    Fl_Widget* window = Widget("");
    return window != nullptr ? window->as_window() : nullptr;
  }
  // Shows the window and forgets its first Activate.
  void ShowWindow() {
    window_->Show();
    // Lets the events queued by showing the window run now; otherwise they could be logged after
    // the clear and show up in a test's expectations.
    Fl::check();
    events_.log.clear();
  }

  RecordingEvents events_;  // outlives the window
  // Members are destroyed in reverse order: the window goes first, then the toolkit that made it,
  // then the events it reports to.
  std::unique_ptr<Toolkit> toolkit_;
  std::unique_ptr<Window> window_;
};

TEST_F(FltkToolkitTest, PlacesWindowAndControlsInPixels) {
  ASSERT_NE(FlWindow(), nullptr);
  EXPECT_EQ(FlWindow()->w(), 400);
  EXPECT_EQ(FlWindow()->h(), 300);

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
  // Expected values are twips divided by 15 with the fraction dropped: a width of 2000 gives 133,
  // and chkArchives is at (120 + 1020) / 15 = 76 down. txtHelper, at 320, lies below the 300
  // pixels of the window and must keep that place.
  for (const Case& c : cases) {
    Fl_Widget* widget = Widget(c.name, c.index);
    ASSERT_NE(widget, nullptr) << c.name << " " << c.index;
    EXPECT_EQ(widget->x(), c.x) << c.name << " " << c.index;
    EXPECT_EQ(widget->y(), c.y) << c.name << " " << c.index;
    EXPECT_EQ(widget->w(), c.w) << c.name << " " << c.index;
    EXPECT_EQ(widget->h(), c.h) << c.name << " " << c.index;
  }
  // FLTK keeps radio buttons exclusive among the children of one parent, so the two option sets
  // need different parents to stay independent.
  EXPECT_EQ(Widget("optMode", 1)->parent(), Widget("fraMode"));
  EXPECT_EQ(Widget("optLevel", 0)->parent(), FlWindow());

  // Without a window manager there are no decorations: the outer
  // rectangle is the client area.
  window_->SetPosition(1500, 750);
  // The place is checked before showing, after showing and after moving the shown window. All
  // values are multiples of 15, so the trip through pixels loses nothing.
  EXPECT_EQ(window_->Geometry(), (TwipsRect{1500, 750, 6000, 4500}));
  window_->Show();
  Fl::check();
  EXPECT_EQ(window_->Geometry(), (TwipsRect{1500, 750, 6000, 4500}));
  window_->SetPosition(3000, 1500);
  Fl::check();
  EXPECT_EQ(window_->Geometry(), (TwipsRect{3000, 1500, 6000, 4500}));
}

TEST_F(FltkToolkitTest, TabFollowsTabIndexFromTheLowest) {
  window_->Show();
  Fl::check();
  // All 13 controls that take the focus, by tab index, then the first again to show that Tab wraps
  // around. The frame, which has the lowest index, and the label are passed over; the read-only
  // box and the one below the client area are not.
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
    SendKey(FlWindow(), FL_Tab, 0, "\t");
  }
}

TEST_F(FltkToolkitTest, TextsReachFltkAsUtf8WithBareLineFeeds) {
  // The literals are split after \xDF because the 'e' that follows is a hex digit and would be
  // read as part of the escape.
  struct Case {
    const char* name;
    std::string text;
  } const cases[] = {
      {"lblStatus",
       "Gr\xF6\xDF"
       "e: 5 \x80 (a@b.example)"},
      {"txtPath",
       "C:\\Programme\\Gr\xF6\xDF"
       "e"},
      {"txtLog", "first\r\nsecond\r\n"},
  };
  for (const Case& c : cases) {
    window_->SetText(c.name, c.text);
    // Reading back must give the very bytes that were set, CR LF included, although the widget
    // holds UTF-8 with bare LF. The checks below look at the widget's side: \xF6 became the two
    // bytes C3 B6, and \x80 became three.
    EXPECT_EQ(window_->Text(c.name), c.text) << c.name;
  }
  EXPECT_STREQ(Widget("lblStatus")->label(),
               "Gr\xC3\xB6\xC3\x9F"
               "e: 5 \xE2\x82\xAC (a@b.example)");
  EXPECT_STREQ(static_cast<Fl_Input_*>(Widget("txtLog"))->value(),
               "first\nsecond\n");
  // Characters outside Windows-1252 come back as '?'.
  static_cast<Fl_Input_*>(Widget("txtPath"))->value("\xE2\x88\x9E");
  EXPECT_EQ(window_->Text("txtPath"), "?");

  // The access key is FLTK's shortcut; "&&" marks none.
  EXPECT_EQ(static_cast<Fl_Button*>(Widget("cmdGo", 0))->shortcut(),
            FL_ALT | 's');
  EXPECT_EQ(static_cast<Fl_Button*>(Widget("cmdGo", 1))->shortcut(), 0);

  window_->SetCaption("Quil \x96 Scan");
  // The caption takes the same route as control texts: the single byte \x96 comes back unchanged,
  // while FLTK's label holds it as three bytes.
  EXPECT_EQ(window_->Caption(), "Quil \x96 Scan");
  EXPECT_STREQ(FlWindow()->label(), "Quil \xE2\x80\x93 Scan");
}

// FLTK's browser reads '@' at the start of a line as a format.
TEST_F(FltkToolkitTest, ItemsStartingWithTheFormatCharacterShowAsTheyAre) {
  ShowWindow();
  // Far more items than fit in the 60 pixels of the list, so the last ones are out of sight until
  // something scrolls to them.
  for (int i = 0; i < 50; ++i) {
    window_->AddItem("lstFound", "@item " + std::to_string(i));
  }
  window_->AddItem("lstFound", "");
  EXPECT_EQ(window_->Item("lstFound", 50), "");
  // Selecting scrolls the item into view.
  window_->SetSelectedIndex("lstFound", 49);
  Fl::check();
  EXPECT_EQ(window_->Text("lstFound"), "@item 49");
  EXPECT_TRUE(static_cast<Fl_Browser*>(Widget("lstFound"))->displayed(50));
}

// With the mouse: FLTK pages by the thumb size unless told otherwise.
TEST_F(FltkToolkitTest, ScrollBarReportsOnlyWhatTheUserChanged) {
  ShowWindow();
  auto* bar = static_cast<Fl_Scrollbar*>(Widget("hsbSpeed"));
  Fl_Window* window = FlWindow();
  int middle = bar->y() + bar->h() / 2;
  int arrow = bar->h();  // the arrow buttons are square

  // Setting the value from the program must not log a Change; only the user's actions do.
  window_->SetScrollValue("hsbSpeed", 40);
  EXPECT_EQ(window_->ScrollValue("hsbSpeed"), 40);
  EXPECT_TRUE(events_.log.empty());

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
    // Press and release follow each other without the event loop running in between, so FLTK's
    // auto-repeat timer for a held button cannot add further steps.
    ClickAt(window, step.x, middle);
    EXPECT_EQ(window_->ScrollValue("hsbSpeed"), step.expected) << step.where;
    EXPECT_EQ(events_.log, (Log{"Change hsbSpeed"})) << step.where;
  }

  // A dragged thumb reports once, when it is let go.
  events_.log.clear();
  window_->SetScrollValue("hsbSpeed", 0);
  // At value 0 the thumb touches the left arrow button, so a point 3 pixels past that button is on
  // the thumb and the press starts a drag instead of a page step.
  int thumb_x = bar->x() + arrow + 3;
  SendMouse(window, FL_PUSH, thumb_x, middle);
  SendMouse(window, FL_DRAG, thumb_x + 40, middle);
  SendMouse(window, FL_DRAG, thumb_x + 60, middle);
  // The value already follows the thumb during the drag while the log stays empty; the release
  // adds the one Change and leaves the value alone.
  int32_t dragged = window_->ScrollValue("hsbSpeed");
  EXPECT_GT(dragged, 0);
  EXPECT_TRUE(events_.log.empty());
  SendMouse(window, FL_RELEASE, thumb_x + 60, middle);
  EXPECT_EQ(window_->ScrollValue("hsbSpeed"), dragged);
  EXPECT_EQ(events_.log, (Log{"Change hsbSpeed"}));
}

// A character that no control takes reaches the window.
TEST_F(FltkToolkitTest, KeysThatNoControlTakesGoToTheWindow) {
  ShowWindow();
  // A button ignores a plain letter that a text box would take as typing. 113 is the character
  // code of 'q'.
  window_->SetFocus("cmdGo", 1);
  SendKey(FlWindow(), 'q', 0, "q");
  EXPECT_EQ(events_.log, (Log{"KeyPress 113"}));
}

// Escape with the focus nowhere reaches the window as a key too.
TEST_F(FltkToolkitTest, EscapeWithoutFocusIsAKeyPressNotACloseRequest) {
  ShowWindow();
  Fl::focus(nullptr);
  // FLTK's default for an Escape that nobody takes is to run the window's close callback, so the
  // test checks both that the key was logged and that the window is still there.
  SendKey(FlWindow(), FL_Escape, 0, "\x1b");
  EXPECT_EQ(events_.log, (Log{"KeyPress 27"}));
  EXPECT_TRUE(window_->Visible());
}

TEST_F(FltkToolkitTest, WithoutControlBoxTheCloseRequestIsIgnored) {
  FormLayout form = TestForm();
  form.control_box = false;
  RecordingEvents events;
  std::unique_ptr<Window> window = toolkit_->NewWindow(form, events);
  window->Show();
  CloseBox(FltkWidgetForTesting(*window, "", -1));
  // The Activate comes from Show, since this test does not clear the log. Nothing may follow it:
  // the close request must not even be reported.
  EXPECT_EQ(events.log, (Log{"Activate"}));
  EXPECT_TRUE(window->Visible());
}

TEST_F(FltkToolkitTest, SendCopyKeystrokeOnAListIsCtrlC) {
  ShowWindow();
  window_->SetFocus("lstFound");
  toolkit_->SendCopyKeystroke();
  // 3 is the character code of Ctrl+C, which the list reports as a key press; nothing is copied by
  // the toolkit itself here.
  EXPECT_EQ(events_.log, (Log{"ControlKeyPress lstFound 3"}));
}

// FLTK changes the modality of hidden windows only; a dialog goes back to
// being one once its modal loop is over.
TEST_F(FltkToolkitTest, ModalOnlyWhileTheModalLoopRuns) {
  FormLayout form = TestForm();
  form.dialog_frame = true;
  form.show_in_taskbar = false;
  RecordingEvents events;
  std::unique_ptr<Window> dialog = toolkit_->NewWindow(form, events);
  Fl_Window* fl_dialog = FltkWidgetForTesting(*dialog, "", -1)->as_window();
  Fl_Window* modal_in_loop = nullptr;
  // ShowModal returns only after the dialog is hidden, so the check of Fl::modal() has to be made
  // from inside its loop. The function object lives in this scope and so outlasts the timeout that
  // calls it.
  std::function<void()> hide = [&] {
    modal_in_loop = Fl::modal();
    dialog->Hide();
  };
  SoonInLoop(&hide);
  dialog->ShowModal();
  EXPECT_EQ(modal_in_loop, fl_dialog);
  EXPECT_EQ(Fl::modal(), nullptr);
  EXPECT_FALSE(fl_dialog->modal());
  // FLTK's non_modal() is also true for modal windows, so it shows a plain dialog only together
  // with the modal() check before it.
  EXPECT_TRUE(fl_dialog->non_modal());
}

// The modal window of a dialog that the toolkit shows, its visible labels
// and buttons.
struct DialogView {
  // Labels are copied and stay usable after the dialog closes. The widget pointers belong to the
  // dialog and may be followed only while it is open.
  std::vector<std::string> labels;
  std::vector<Fl_Button*> buttons;
  Fl_Input* input = nullptr;
};

// Looks at direct children only and must run inside the dialog's loop; with no modal window the
// view comes back empty.
DialogView ViewModal() {
  DialogView view;
  Fl_Window* dialog = Fl::modal();
  if (dialog == nullptr) return view;
  for (int i = 0; i < dialog->children(); ++i) {
    Fl_Widget* child = dialog->child(i);
    // fl_input's window also has widgets that a given call does not use and hides; those must not
    // count as part of the dialog.
    if (!child->visible()) continue;
    if (child->label() != nullptr) view.labels.push_back(child->label());
    if (auto* button = dynamic_cast<Fl_Button*>(child)) {
      view.buttons.push_back(button);
    }
    if (auto* input = dynamic_cast<Fl_Input*>(child)) view.input = input;
  }
  return view;
}

Fl_Button* ButtonLabelled(const DialogView& view, const std::string& label) {
  for (Fl_Button* button : view.buttons) {
    // Compares the raw label, so the access key mark belongs to the name: "&Yes", not "Yes".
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
    // Runs inside ShowMessage, which blocks until a button's callback has ended the dialog. The
    // view is taken first, while the widgets exist.
    std::function<void()> answer = [&] {
      view = ViewModal();
      // Escape and the close box do not answer a Yes/No question.
      if (c.buttons == MessageButtons::kYesNo) Fl::modal()->do_callback();
      if (Fl_Button* button = ButtonLabelled(view, c.press)) {
        button->do_callback();
        pressed = true;
      }
    };
    SoonInLoop(&answer);
    MessageResult result =
        toolkit_->ShowMessage("Line one\rLine two", c.buttons, c.icon, "Quil");
    EXPECT_TRUE(pressed) << c.press;
    EXPECT_EQ(result, c.expected) << c.press;
    // The text was passed with a lone CR, which must reach the label as a line feed. Only the
    // copied labels and the number of buttons are used here, as the dialog is gone by now.
    EXPECT_TRUE(Has(view.labels, "Line one\nLine two")) << c.press;
    EXPECT_EQ(view.buttons.size(), c.buttons == MessageButtons::kOk ? 1u : 2u);
    // Every icon letter is looked for, so a wrong or extra icon fails as well as a missing one;
    // for a box without an icon all three must be absent.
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
      ASSERT_NE(view.input, nullptr);
      // The text is filled in for both buttons, so the empty result for Cancel shows that typed
      // text is dropped. For OK the UTF-8 of the field must come back in Windows-1252, with
      // \xC3\xB6 turned into \xF6.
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
