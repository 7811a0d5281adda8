// Drives real user32 windows built by the Win32 toolkit. The toolkit
// contract suite runs here with a Win32 driver; the tests below it are
// Win32's own: geometry and styles, Tab and the dialog manager, the modal
// loops and the system's boxes. Their controls are found by where they
// lie, so a wrong place shows up everywhere. Needs a desktop; under Wine,
// an X display.

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "testing/toolkit_forms.h"
#include "toolkit/layout.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_contract_test.h"

namespace quil::ui {

// Defined in toolkit_win32.cc for these tests.
HWND Win32HandleForTesting(Window& window, const std::string& control,
                           int16_t index);

namespace {

// SetUp finds the form by this caption alone, so the other windows made here carry captions of
// their own.
constexpr char kCaption[] = "Quil toolkit test";

// The contract form with the Win32 tests' own name, icon, path length and
// status line, and without its Quit button.
FormLayout TestForm() {
  FormLayout f = ContractForm(kCaption);
  f.name = "TestForm";
  f.has_icon = true;
  std::erase_if(f.controls,
                [](const ControlLayout& c) { return c.name == "Quit"; });
  for (ControlLayout& c : f.controls) {
    // ControlsAreMadeAsTheFormSays reads this limit back from the edit control.
    if (c.name == "Path") c.max_length = 260;
  }
  f.controls.push_back(MakeControl(ControlKind::kLabel, "Status", -1, "Ready",
                                   PixelRect(8, 322, 376, 16), "", 0));
  return f;
}

// Runs `action` once from whichever message loop runs next (a modal
// window's, a message box's) after `delay_ms`.
class OneShotTimer {
 public:
  // A timer without a window posts WM_TIMER to the thread's queue, so any loop that dispatches
  // messages will call Fire. The action is stored after the timer starts, which is early enough:
  // nothing is dispatched in between.
  OneShotTimer(UINT delay_ms, std::function<void()> action)
      : id_(::SetTimer(nullptr, 0, delay_ms, &Fire)) {
    Actions()[id_] = std::move(action);
  }
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;
  ~OneShotTimer() {
    ::KillTimer(nullptr, id_);
    // Actions usually capture locals of a test by reference. Dropping the entry here keeps an
    // action that has not run yet from running after those locals are gone.
    Actions().erase(id_);
  }

 private:
  // The system hands the callback nothing but the timer's id, so the actions are looked up in a
  // map shared by all timers.
  static std::map<UINT_PTR, std::function<void()>>& Actions() {
    static std::map<UINT_PTR, std::function<void()>> actions;
    return actions;
  }
  static void CALLBACK Fire(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    const auto it = Actions().find(id);
    // KillTimer does not take back a WM_TIMER already queued, so a call may come for a timer whose
    // entry is gone.
    if (it == Actions().end()) return;
    // Moved out and erased before it runs: the action may start a nested message loop or make and
    // destroy other timers, which change the map.
    const std::function<void()> action = std::move(it->second);
    Actions().erase(it);
    action();
  }

  UINT_PTR id_;
};

// Holds the clipboard open.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner) {
    // Another program (Wine's clipboard manager) may hold it a moment.
    for (int attempt = 0; attempt < 50 && !open_; ++attempt) {
      // Up to 50 tries, 20 ms apart, so it gives up after about a second; callers must then check
      // open().
      open_ = ::OpenClipboard(owner) != FALSE;
      if (!open_) ::Sleep(20);
    }
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  ~OpenClipboardScope() {
    if (open_) ::CloseClipboard();
  }
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

// A clipboard that stays busy gives a marker text, so a failed comparison shows it apart from a
// clipboard without text, which gives an empty string.
std::string ClipboardText(HWND owner) {
  const OpenClipboardScope clipboard(owner);
  if (!clipboard.open()) return "<clipboard busy>";
  const HANDLE data = ::GetClipboardData(CF_TEXT);
  if (data == nullptr) return std::string();
  const char* text = static_cast<const char*>(::GlobalLock(data));
  // The memory belongs to the clipboard, so the text is copied while it is locked and the
  // clipboard still open, and the handle is not freed.
  std::string result = text != nullptr ? text : "";
  ::GlobalUnlock(data);
  return result;
}

// Returns at most 511 characters; longer texts are cut off.
std::string TextOf(HWND hwnd) {
  char buffer[512] = {};
  ::GetWindowTextA(hwnd, buffer, sizeof(buffer));
  return buffer;
}

// The rectangle of a child window within its parent's client area.
RECT RectInParent(HWND child) {
  // GetWindowRect answers in screen coordinates. Mapping the rectangle as two points moves both
  // corners: with the parent's client area starting at (100, 100), a child at (152, 192) comes out
  // at (52, 92).
  RECT r = {};
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r),
                    2);
  return r;
}

class Win32Driver final : public ToolkitDriver {
 public:
  // Tries to make a small window and notes whether it got a handle. The toolkit is a member with
  // an initialiser, so it exists before this body runs.
  Win32Driver() {
    // Whether windows can be made here at all.
    FormLayout probe;
    probe.caption = "Quil desktop probe";
    probe.client_width = 20 * kTwipsPerPixel;
    probe.client_height = 20 * kTwipsPerPixel;
    probe.show_in_taskbar = false;
    // Must outlive the temporary window below, which is destroyed at the end of its statement.
    FormEvents none;
    available_ = Win32HandleForTesting(*toolkit_->NewWindow(probe, none), "",
                                       -1) != nullptr;
  }
  Toolkit& toolkit() override { return *toolkit_; }
  // An empty string means the tests can run; otherwise it is the reason they cannot.
  std::string Unavailable() override {
    if (available_) return {};
    const char* display = std::getenv("DISPLAY");
    return std::string("no desktop to make windows on (DISPLAY='") +
           (display != nullptr ? display : "") +
           "'); under Wine, start an X server such as Xvfb";
  }
  void Settle() override { toolkit_->DoEvents(); }
  // BM_CLICK is sent, so the click has been handled on return; DoEvents then runs whatever it left
  // in the queue. The message makes even a disabled button report a click, which leaves it to the
  // window to ignore that.
  void Click(Window& window, const std::string& control,
             int16_t index) override {
    ::SendMessageA(Win32HandleForTesting(window, control, index), BM_CLICK, 0,
                   0);
    toolkit_->DoEvents();
  }
  // As the keyboard would queue it, then run.
  void PressKey(Window& window, int key) override {
    // Enter and Esc go in as key presses because the window catches them at WM_KEYDOWN, ahead of
    // the dialog manager. Other keys are queued as the character that translation would have
    // produced.
    if (key == kEnterKey || key == kEscapeKey) {
      ::PostMessageA(Target(window), WM_KEYDOWN,
                     key == kEnterKey ? VK_RETURN : VK_ESCAPE, 1);
    } else {
      ::PostMessageA(Target(window), WM_CHAR, static_cast<WPARAM>(key), 1);
    }
    toolkit_->DoEvents();
  }
  // Bit 29 of the message's last argument says that Alt is down. The message is posted because the
  // dialog manager looks for access keys in messages taken from the queue. The cast through
  // unsigned char keeps characters above 127 from being sign-extended.
  void PressAccessKey(Window& window, char key) override {
    ::PostMessageA(Target(window), WM_SYSCHAR,
                   static_cast<WPARAM>(static_cast<unsigned char>(key)),
                   1 << 29);
    toolkit_->DoEvents();
  }
  // A scroll bar reports to its parent with its own handle in the last argument; this sends the
  // form the same message without touching the bar itself.
  void StepScroll(Window& window, const std::string& bar,
                  ScrollStep step) override {
    // Starts as the code that moves nothing.
    int code = SB_ENDSCROLL;
    switch (step) {
      case ScrollStep::kLineLeft:
        code = SB_LINELEFT;
        break;
      case ScrollStep::kLineRight:
        code = SB_LINERIGHT;
        break;
      case ScrollStep::kPageLeft:
        code = SB_PAGELEFT;
        break;
      case ScrollStep::kPageRight:
        code = SB_PAGERIGHT;
        break;
      case ScrollStep::kLeftEnd:
        code = SB_LEFT;
        break;
      case ScrollStep::kRightEnd:
        code = SB_RIGHT;
        break;
    }
    ::SendMessageA(
        Win32HandleForTesting(window, "", -1), WM_HSCROLL, MAKEWPARAM(code, 0),
        reinterpret_cast<LPARAM>(Win32HandleForTesting(window, bar, -1)));
  }
  // Takes the path of the caption's close button: the form's QueryClose decides whether the window
  // is unloaded.
  void CloseBox(Window& window) override {
    ::PostMessageA(Win32HandleForTesting(window, "", -1), WM_CLOSE, 0, 0);
    toolkit_->DoEvents();
  }
  std::string Clipboard() override { return ClipboardText(nullptr); }
  void Soon(Window&, std::function<void()> action) override {
    // The timer is kept until the driver goes, since destroying it earlier would cancel the
    // action.
    timers_.push_back(std::make_unique<OneShotTimer>(50, std::move(action)));
  }
  bool HasEventLoop() override { return true; }

 private:
  // The control that has the focus, or else the window.
  static HWND Target(Window& window) {
    // The focus is the thread's, so a key goes to the focused control even if that lies in a
    // window other than `window`, as real typing would.
    const HWND focus = ::GetFocus();
    return focus != nullptr ? focus : Win32HandleForTesting(window, "", -1);
  }

  std::unique_ptr<Toolkit> toolkit_ = NewNativeToolkit();
  bool available_ = false;
  // Declared last and so destroyed first: pending actions are cancelled while the toolkit still
  // exists.
  std::vector<std::unique_ptr<OneShotTimer>> timers_;
};

// The factory makes a new driver, with its own toolkit, on each call.
INSTANTIATE_TEST_SUITE_P(Win32, ToolkitContractTest,
                         ::testing::Values(ToolkitBackend{
                             "Win32",
                             [] { return std::make_unique<Win32Driver>(); }}),
                         BackendName);

class Win32ToolkitTest : public ::testing::Test {
 protected:
  // Making the window does not show it, yet FindWindowA finds hidden windows too. A null result is
  // therefore taken to mean there is no desktop, and skipping here also skips the test's body.
  void SetUp() override {
    window_ = toolkit_->NewWindow(layout_, events_);
    form_ = ::FindWindowA(nullptr, kCaption);
    if (form_ == nullptr) {
      const char* display = std::getenv("DISPLAY");
      GTEST_SKIP() << "no desktop to make windows on (DISPLAY='"
                   << (display != nullptr ? display : "")
                   << "'); under Wine, start an X server such as Xvfb";
    }
  }

  void Show() {
    // The events that showing raises are logged by the time this returns, so tests that don't want
    // them call TakeEvents next.
    window_->Show();
    toolkit_->DoEvents();
  }

  // Where the control is meant to be in the client area, in pixels.
  RECT ExpectedRect(const std::string& name, int16_t index) const {
    for (const ControlLayout& c : layout_.controls) {
      if (c.name != name || c.index != index) continue;
      // The layout places a control in a frame relative to that frame, while the real window is a
      // child of the form, so the frame's corner is added. Depth(1) at (12, 46) in Mode at (8, 8)
      // is expected at (20, 54). One level of frames is followed.
      TwipsRect r = c.rect;
      for (const ControlLayout& frame : layout_.controls) {
        if (frame.kind == ControlKind::kFrame && frame.name == c.frame) {
          r.left += frame.rect.left;
          r.top += frame.rect.top;
        }
      }
      // Left and top are converted before the size is added, so the width and height are rounded
      // on their own.
      const LONG left = r.left / kTwipsPerPixel;
      const LONG top = r.top / kTwipsPerPixel;
      return {left, top, left + r.width / kTwipsPerPixel,
              top + r.height / kTwipsPerPixel};
    }
    // ASSERT macros need a function returning void, so the failure is recorded and a zero
    // rectangle returned.
    ADD_FAILURE() << "the test form has no " << name << "(" << index << ")";
    return {};
  }

  // The control lying at `rect` of the client area; null if none does.
  HWND ChildAt(const RECT& rect) const {
    // Walks the direct children and takes the first whose rectangle matches exactly; being one
    // pixel out counts as not found.
    for (HWND child = ::GetWindow(form_, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      const RECT r = RectInParent(child);
      if (::EqualRect(&rect, &r)) return child;
    }
    return nullptr;
  }

  // The real control lying where `name` belongs; null if none does.
  HWND Handle(const std::string& name, int16_t index = -1) const {
    return ChildAt(ExpectedRect(name, index));
  }

  // The control that has the focus as "Name" or "Name(index)".
  std::string Focused() const {
    // Goes from the focused handle back to a name by looking up where each control of the layout
    // should lie. A focused control in the wrong place therefore shows as "<elsewhere>".
    const HWND focus = ::GetFocus();
    if (focus == form_) return "<window>";
    for (const ControlLayout& c : layout_.controls) {
      if (Handle(c.name, c.index) == focus) {
        // A negative index marks a control that is not one of a numbered group.
        return c.index < 0 ? c.name
                           : c.name + "(" + std::to_string(c.index) + ")";
      }
    }
    return "<elsewhere>";
  }

  // A key as the keyboard would queue it, then run.
  void PressKey(UINT message, WPARAM key) {
    // Bit 29 tells the dialog manager that Alt is down; other messages carry a repeat count of 1.
    const HWND target = ::GetFocus() != nullptr ? ::GetFocus() : form_;
    ::PostMessageA(target, message, key, message == WM_SYSCHAR ? (1 << 29) : 1);
    toolkit_->DoEvents();
  }

  // Empties the log as it reads it, so each call returns what happened since the last one.
  std::vector<std::string> TakeEvents() {
    std::vector<std::string> taken;
    taken.swap(events_.log);
    return taken;
  }

  const FormLayout layout_ = TestForm();
  std::unique_ptr<Toolkit> toolkit_ = NewNativeToolkit();
  RecordingEvents events_;
  // Declared after the toolkit and the events, so it is destroyed before them and its handlers
  // never reach a dead log.
  std::unique_ptr<Window> window_;
  // Not owned: window_ destroys it, and after an Unload it is a stale handle.
  HWND form_ = nullptr;
};

using Events = std::vector<std::string>;

TEST_F(Win32ToolkitTest, ClientAreaAndControlsLieWhereTheTwipsSay) {
  RECT client = {};
  ASSERT_TRUE(::GetClientRect(form_, &client));
  // A client area starts at (0, 0), so right and bottom are its width and height.
  EXPECT_EQ(client.right, 480);
  EXPECT_EQ(client.bottom, 360);

  struct Case {
    const char* name;
    int16_t index;
    RECT rect;
  };
  const Case cases[] = {
      {"Path", -1, {52, 92, 384, 113}},
      {"Mode", -1, {8, 8, 208, 84}},
      // Inside the frame: placed relative to it, but a child of the window.
      {"Depth", 1, {20, 54, 190, 74}},
      {"Speed", -1, {8, 232, 384, 249}},
  };
  for (const Case& c : cases) {
    const HWND found = ChildAt(c.rect);
    ASSERT_NE(found, nullptr) << c.name << "(" << c.index << ")";
    // Compares the place written out above with the one ExpectedRect works out, which checks the
    // arithmetic that Handle and Focused rely on.
    EXPECT_EQ(found, Handle(c.name, c.index)) << c.name;
  }
}

TEST_F(Win32ToolkitTest, GeometryIsTheOuterRectangleInTwips) {
  // At 15 twips to the pixel, 1500 and 2250 are pixels 100 and 150.
  window_->SetPosition(1500, 2250);
  RECT outer = {};
  ASSERT_TRUE(::GetWindowRect(form_, &outer));
  EXPECT_EQ(outer.left, 100);
  EXPECT_EQ(outer.top, 150);
  const TwipsRect expected = {outer.left * 15, outer.top * 15,
                              (outer.right - outer.left) * 15,
                              (outer.bottom - outer.top) * 15};
  EXPECT_EQ(window_->Geometry(), expected);
  // A frame and caption around the client area.
  EXPECT_GT(expected.width, 480 * 15);
  EXPECT_GT(expected.height, 360 * 15);
}

TEST_F(Win32ToolkitTest, WindowStylesFollowTheForm) {
  struct Case {
    const char* caption;
    std::function<void(FormLayout&)> change;
    // What the finished window should show, in the order of the checks below.
    bool system_menu, minimize_box, maximize_box, dialog_frame, taskbar, icon;
  };
  const Case cases[] = {
      {"Style plain", [](FormLayout&) {}, true, false, false, false, true,
       false},
      {"Style buttons",
       [](FormLayout& f) {
         f.min_button = true;
         f.has_icon = true;
       },
       true, true, false, false, true, true},
      {"Style maximise", [](FormLayout& f) { f.max_button = true; }, true,
       false, true, false, true, false},
      {"Style dialog",
       [](FormLayout& f) {
         // Without a system menu the minimise box cannot be had, so this case asks for one and
         // expects none.
         f.control_box = false;
         f.min_button = true;
         f.show_in_taskbar = false;
         f.dialog_frame = true;
       },
       false, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    FormLayout layout;
    layout.caption = c.caption;
    layout.client_width = 300 * kTwipsPerPixel;
    layout.client_height = 120 * kTwipsPerPixel;
    c.change(layout);
    RecordingEvents events;
    const std::unique_ptr<Window> window = toolkit_->NewWindow(layout, events);
    const HWND hwnd = ::FindWindowA(nullptr, c.caption);
    ASSERT_NE(hwnd, nullptr);
    const LONG_PTR style = ::GetWindowLongPtrA(hwnd, GWL_STYLE);
    const LONG_PTR ex_style = ::GetWindowLongPtrA(hwnd, GWL_EXSTYLE);
    EXPECT_EQ((style & WS_SYSMENU) != 0, c.system_menu);
    EXPECT_EQ((style & WS_MINIMIZEBOX) != 0, c.minimize_box);
    EXPECT_EQ((style & WS_MAXIMIZEBOX) != 0, c.maximize_box);
    // No case may be resizable, not even the one that can be maximised.
    EXPECT_EQ((style & WS_THICKFRAME), 0);
    // WS_CAPTION is two bits, one of them WS_BORDER, so the whole mask is compared; a test for
    // non-zero would accept a mere border.
    EXPECT_EQ((style & WS_CAPTION), WS_CAPTION);
    EXPECT_EQ((ex_style & WS_EX_DLGMODALFRAME) != 0, c.dialog_frame);
    // An owned window or a tool window gets no taskbar button.
    const bool off_taskbar = ::GetWindow(hwnd, GW_OWNER) != nullptr ||
                             (ex_style & WS_EX_TOOLWINDOW) != 0;
    EXPECT_EQ(off_taskbar, !c.taskbar);
    EXPECT_EQ(::SendMessageA(hwnd, WM_GETICON, ICON_BIG, 0) != 0, c.icon);
    RECT client = {};
    ::GetClientRect(hwnd, &client);
    // The size asked for is that of the client area, so it must come out the same whatever frame
    // the styles give.
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 120);
  }
}

TEST_F(Win32ToolkitTest, ControlsUseTheDefaultGuiFontOrItsBoldVariant) {
  // A stock object is shared by the whole process, so plain handles can be compared below, and it
  // must not be deleted.
  const HFONT gui = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  LOGFONTA gui_font = {};
  ::GetObjectA(gui, sizeof(gui_font), &gui_font);
  for (const char* name : {"Path", "PathLabel", "Found", "Stop"}) {
    EXPECT_EQ(
        reinterpret_cast<HFONT>(::SendMessageA(Handle(name), WM_GETFONT, 0, 0)),
        gui)
        << name;
  }
  const HFONT bold =
      reinterpret_cast<HFONT>(::SendMessageA(Handle("Scan"), WM_GETFONT, 0, 0));
  // A null answer would mean that the control uses the system font.
  ASSERT_NE(bold, nullptr);
  LOGFONTA bold_font = {};
  ASSERT_NE(::GetObjectA(bold, sizeof(bold_font), &bold_font), 0);
  // The bold font is an object of its own, so it is compared by its description: same face and
  // height, other weight.
  EXPECT_EQ(bold_font.lfWeight, FW_BOLD);
  EXPECT_STREQ(bold_font.lfFaceName, gui_font.lfFaceName);
  EXPECT_EQ(bold_font.lfHeight, gui_font.lfHeight);
}

TEST_F(Win32ToolkitTest, ControlsAreMadeAsTheFormSays) {
  struct Case {
    const char* name;
    const char* window_class;
    const char* text;
    // All bits of `has` must be set and none of `lacks`; a zero mask asks for nothing.
    LONG_PTR has;
    LONG_PTR lacks;
  };
  const Case cases[] = {
      {"Mode", "Button", "&Mode", BS_GROUPBOX, WS_TABSTOP},
      {"Scan", "Button", "&Scan", BS_PUSHBUTTON | WS_TABSTOP, 0},
      {"Archives", "Button", "Scan &archives", BS_AUTOCHECKBOX | WS_TABSTOP, 0},
      {"Stop", "Button", "S&top", WS_DISABLED, 0},
      {"PathLabel", "Static", "&Path:", 0, WS_TABSTOP},
      {"Path", "Edit", "C:\\", ES_AUTOHSCROLL | WS_TABSTOP,
       ES_MULTILINE | ES_READONLY},
      {"Log", "Edit", "first\r\nsecond",
       ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, WS_HSCROLL},
      // Tab stops, or a TAB in an item shows as a box.
      {"Found", "ListBox", "",
       LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_USETABSTOPS | WS_TABSTOP,
       LBS_SORT},
      // Sorted by the toolkit, in the order of every toolkit.
      {"Queue", "ListBox", "", LBS_USETABSTOPS, LBS_SORT},
      {"Speed", "ScrollBar", "", SBS_HORZ | WS_TABSTOP, 0},
  };
  // Edit and list boxes draw their border themselves and drop WS_BORDER
  // from their style, and a list box shows its scroll bar (WS_VSCROLL) only
  // once its items overflow, so neither can be seen here.
  for (const Case& c : cases) {
    const HWND control = Handle(c.name);
    ASSERT_NE(control, nullptr) << c.name;
    char window_class[64] = {};
    ::GetClassNameA(control, window_class, sizeof(window_class));
    // Window class names are not case-sensitive, and systems differ in how they spell them.
    EXPECT_EQ(::lstrcmpiA(window_class, c.window_class), 0)
        << c.name << " is a " << window_class;
    // Captions are read back with their "&" marks, as the control holds them.
    EXPECT_EQ(TextOf(control), c.text) << c.name;
    const LONG_PTR style = ::GetWindowLongPtrA(control, GWL_STYLE);
    EXPECT_EQ(style & c.has, c.has) << c.name;
    EXPECT_EQ(style & c.lacks, 0) << c.name;
    // Holds for controls inside a frame too, which is why ExpectedRect adds the frame's corner.
    EXPECT_EQ(::GetParent(control), form_) << c.name;
  }
  EXPECT_EQ(::SendMessageA(Handle("Path"), EM_GETLIMITTEXT, 0, 0), 260);
}

TEST_F(Win32ToolkitTest, SelectingAnItemScrollsItIntoView) {
  for (int i = 0; i < 40; ++i) window_->AddItem("Found", std::to_string(i));
  window_->SetSelectedIndex("Found", 35);
  EXPECT_EQ(::SendMessageA(Handle("Found"), LB_GETCURSEL, 0, 0), 35);
  // Row 35 can only be in view if the list has scrolled away from its first row.
  EXPECT_GT(::SendMessageA(Handle("Found"), LB_GETTOPINDEX, 0, 0), 0);
  // A selection made by the program, unlike one by the user, raises no event.
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(Win32ToolkitTest, TheThumbFollowsTheValue) {
  window_->SetScrollValue("Speed", 4);
  // The thumb counts from the left end. Speed starts at 1, so value 4 lies at 4 - 1 = 3.
  EXPECT_EQ(::GetScrollPos(Handle("Speed"), SB_CTL), 3);
  window_->SetScrollValue("Balance", 3);
  // Balance runs downwards from 10, so value 3 lies at 10 - 3 = 7.
  EXPECT_EQ(::GetScrollPos(Handle("Balance"), SB_CTL), 7);
  EXPECT_TRUE(TakeEvents().empty());
}

// The steps are the contract's; the thumb is the system's.
TEST_F(Win32ToolkitTest, DraggingTheThumbReportsWhereItIsLetGo) {
  struct Case {
    const char* bar;
    int32_t start;
    int code;
    int thumb;
    int32_t expected;
  };
  // Letting go of Speed at 1 gives 1 + 1 = 2, and of Balance at 3 gives 10 - 3 = 7. Tracking and
  // end of scroll leave the value alone.
  const Case cases[] = {
      {"Speed", 5, SB_THUMBPOSITION, 1, 2},
      {"Speed", 5, SB_THUMBTRACK, 1, 5},
      {"Speed", 5, SB_ENDSCROLL, 0, 5},
      // The position counts from the left end, where the value is highest.
      {"Balance", 6, SB_THUMBPOSITION, 3, 7},
  };
  for (const Case& c : cases) {
    // Setting the value by program logs nothing, so the log below holds what the scroll message
    // caused.
    window_->SetScrollValue(c.bar, c.start);
    ::SendMessageA(form_, WM_HSCROLL, MAKEWPARAM(c.code, c.thumb),
                   reinterpret_cast<LPARAM>(Handle(c.bar)));
    EXPECT_EQ(window_->ScrollValue(c.bar), c.expected)
        << c.bar << " from " << c.start << " by code " << c.code;
    // Change is reported when the value moved, not for each scroll message.
    const Events expected_events = c.expected == c.start
                                       ? Events{}
                                       : Events{std::string("Change ") + c.bar};
    EXPECT_EQ(TakeEvents(), expected_events)
        << c.bar << " from " << c.start << " by code " << c.code;
  }
}

TEST_F(Win32ToolkitTest, CtrlCOnAListIsTranslatedToItsKey) {
  ::SendMessageA(form_, WM_CHAR, 'x', 0);
  // A character that reaches the form itself is a KeyPress with its code, 120 for "x"; one typed
  // on a list is a ControlKeyPress with the list's name.
  EXPECT_EQ(TakeEvents(), Events{"KeyPress 120"});

  // Ctrl+C typed on the list, through the message loop's translation.
  Show();
  window_->AddItem("Found", "virus.exe");
  window_->SetFocus("Found");
  // Drops the Activate that showing the form raised.
  TakeEvents();
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  // The high bit marks a key as held down. TranslateMessage reads this table to turn the key into
  // a character, so Ctrl has to be set here, not posted.
  keys[VK_CONTROL] = 0x80;
  ::SetKeyboardState(keys);
  PressKey(WM_KEYDOWN, 'C');
  // Released at once, or later keys would be taken as typed with Ctrl.
  keys[VK_CONTROL] = 0;
  ::SetKeyboardState(keys);
  // Ctrl takes 64 from the letter's code: "C" is 67, so the character is 3.
  EXPECT_EQ(TakeEvents(), Events{"ControlKeyPress Found 3"});
}

TEST_F(Win32ToolkitTest, UnloadDestroysTheWindow) {
  window_->Unload();
  EXPECT_EQ(::FindWindowA(nullptr, kCaption), nullptr);
  // The handle is checked as well as the caption, since a window could lose its caption and live
  // on.
  EXPECT_FALSE(::IsWindow(form_));
}

TEST_F(Win32ToolkitTest, ShowingActivatesAndFocusesTheFirstTabStop) {
  EXPECT_FALSE(window_->Visible());
  Show();
  EXPECT_TRUE(window_->Visible());
  EXPECT_TRUE(::IsWindowVisible(form_));
  // Exactly one Activate, though showing brings several activation and focus messages.
  EXPECT_EQ(TakeEvents(), Events{"Activate"});
  // Labels come first in tab order but take no focus.
  EXPECT_EQ(Focused(), "Path");
}

TEST_F(Win32ToolkitTest, TabFollowsTabIndexAndEntersOptionGroupsOnce) {
  Show();
  ASSERT_EQ(Focused(), "Path");
  // Stop is disabled; of the option buttons of a frame only the selected
  // one is a stop. Tab leaves multi-line boxes too.
  const std::vector<std::string> expected = {
      "Scan",  "Depth(0)", "Target",  "Archives", "Log", "Found",
      "Queue", "Speed",    "Balance", "Notes",    "Path"};
  std::vector<std::string> visited;
  // One press for each expected stop, which is a full round: it starts on Path and must end there.
  for (size_t i = 0; i < expected.size(); ++i) {
    PressKey(WM_KEYDOWN, VK_TAB);
    visited.push_back(Focused());
  }
  EXPECT_EQ(visited, expected);

  // Shift+Tab goes back.
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  // The handlers ask GetKeyState for Shift, which reads this table rather than the posted message.
  keys[VK_SHIFT] = 0x80;
  ::SetKeyboardState(keys);
  PressKey(WM_KEYDOWN, VK_TAB);
  keys[VK_SHIFT] = 0;
  ::SetKeyboardState(keys);
  EXPECT_EQ(Focused(), "Notes");

  // Arrows move within the option group and select as they go.
  window_->SetFocus("Depth", 0);
  // Clears whatever the steps so far have logged, so that the arrow key alone is measured.
  TakeEvents();
  PressKey(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(Focused(), "Depth(1)");
  EXPECT_TRUE(window_->Value("Depth", 1));
  EXPECT_FALSE(window_->Value("Depth", 0));
  // A single click, although the arrow changes both selection and focus: the button is checked
  // before it gets the focus, so it has nothing more to report.
  EXPECT_EQ(TakeEvents(), Events{"Click Depth 1"});
  // From the second button Tab goes straight to the next control, as the group is one stop.
  PressKey(WM_KEYDOWN, VK_TAB);
  EXPECT_EQ(Focused(), "Target");
}

// Which access keys click is the contract's; where the focus goes is the
// dialog manager's.
TEST_F(Win32ToolkitTest, AccessKeysMoveTheFocusAndLabelsPassItOn) {
  Show();
  window_->SetFocus("Scan");
  TakeEvents();
  struct Case {
    char key;
    const char* focus;
    Events events;
  };
  // The cases run in order on one form, so the last expects the focus where the one before left
  // it. "p" belongs to a label, which passes the focus to the box after it and clicks nothing.
  const Case cases[] = {
      {'p', "Path", {}},
      {'s', "Scan", {"Click Scan -1"}},
      {'h', "Depth(1)", {"Click Depth 1"}},
      {'a', "Archives", {"Click Archives -1"}},
      {'t', "Archives", {}},  // Stop is disabled
  };
  for (const Case& c : cases) {
    PressKey(WM_SYSCHAR, static_cast<WPARAM>(c.key));
    EXPECT_EQ(Focused(), c.focus) << "Alt+" << c.key;
    EXPECT_EQ(TakeEvents(), c.events) << "Alt+" << c.key;
  }
  EXPECT_TRUE(window_->Value("Depth", 1));
  EXPECT_TRUE(window_->Value("Archives"));
}

TEST_F(Win32ToolkitTest, EnterInAMultiLineBoxIsANewLine) {
  Show();
  window_->SetFocus("Notes");
  TakeEvents();
  PressKey(WM_KEYDOWN, VK_RETURN);
  // HandleEnterOrEscape leaves Enter to a multi-line box that can be written in, so the form hears
  // no KeyPress.
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(window_->Text("Notes"), "\r\n");
}

TEST_F(Win32ToolkitTest, DisablingTheFocusedControlPassesTheFocusOn) {
  Show();
  window_->SetFocus("Scan");
  ASSERT_EQ(Focused(), "Scan");
  window_->SetEnabled("Scan", false);
  // Depth(0) is the next stop in tab order, being the selected button of its group.
  EXPECT_EQ(Focused(), "Depth(0)");
}

TEST_F(Win32ToolkitTest, ShowModalDisablesTheOthersUntilHidden) {
  Show();
  FormLayout layout;
  layout.caption = "Quil modal test";
  layout.client_width = 200 * kTwipsPerPixel;
  layout.client_height = 80 * kTwipsPerPixel;
  layout.show_in_taskbar = false;
  layout.controls.push_back(MakeControl(ControlKind::kCommandButton, "OK", -1,
                                        "OK", PixelRect(60, 20, 80, 25), "",
                                        0));
  RecordingEvents dialog_events;
  const std::unique_ptr<Window> dialog =
      toolkit_->NewWindow(layout, dialog_events);
  TakeEvents();

  // Starts as true so that the check fails if the handler never runs.
  bool main_enabled_while_modal = true;
  // Hides the dialog while it is still being activated, so ShowModal has to notice that without
  // any input from the user.
  dialog_events.on_activate = [&] {
    main_enabled_while_modal = ::IsWindowEnabled(form_) != FALSE;
    dialog->Hide();
  };
  dialog->ShowModal();
  EXPECT_FALSE(main_enabled_while_modal);
  EXPECT_FALSE(dialog->Visible());
  EXPECT_TRUE(::IsWindowEnabled(form_));
  EXPECT_EQ(dialog_events.log, Events{"Activate"});
  // The main window is active again and learns so.
  EXPECT_EQ(::GetActiveWindow(), form_);
  // Getting the activation back from another of the toolkit's windows counts as a new one, unlike
  // coming back from a message box.
  EXPECT_EQ(TakeEvents(), Events{"Activate"});

  // Now from the modal loop itself: a click on its button.
  dialog_events.on_activate = nullptr;
  // Starts the second round with an empty log; the handler is gone too, or it would hide the
  // dialog before the timer could click.
  dialog_events.log.clear();
  // Hide keeps the window in existence, so it can still be found and shown again.
  const HWND dialog_hwnd = ::FindWindowA(nullptr, "Quil modal test");
  ASSERT_NE(dialog_hwnd, nullptr);
  // Set before ShowModal, which blocks until the dialog is gone; the timer fires from the modal
  // loop.
  const OneShotTimer click(50, [&] {
    main_enabled_while_modal = ::IsWindowEnabled(form_) != FALSE;
    ::SendMessageA(::FindWindowExA(dialog_hwnd, nullptr, "Button", "OK"),
                   BM_CLICK, 0, 0);
    // The click above was sent and so is already logged. Unloading must end the modal loop just as
    // hiding does.
    dialog->Unload();
  });
  dialog->ShowModal();
  EXPECT_FALSE(main_enabled_while_modal);
  EXPECT_EQ(dialog_events.log, (Events{"Activate", "Click OK -1"}));
  EXPECT_FALSE(::IsWindow(dialog_hwnd));
  EXPECT_TRUE(::IsWindowEnabled(form_));
  EXPECT_EQ(::GetActiveWindow(), form_);
  EXPECT_EQ(TakeEvents(), Events{"Activate"});
}

TEST_F(Win32ToolkitTest, MessageBoxShowsLinesAndAnswers) {
  Show();
  struct Case {
    MessageButtons buttons;
    MessageIcon icon;
    int press;
    MessageResult expected;
  };
  const Case cases[] = {
      {MessageButtons::kOk, MessageIcon::kInformation, IDOK,
       MessageResult::kOk},
      {MessageButtons::kYesNo, MessageIcon::kQuestion, IDYES,
       MessageResult::kYes},
      {MessageButtons::kYesNo, MessageIcon::kNone, IDNO, MessageResult::kNo},
      {MessageButtons::kOk, MessageIcon::kCritical, IDOK, MessageResult::kOk},
  };
  window_->SetFocus("Scan");
  TakeEvents();
  for (const Case& c : cases) {
    std::string shown;
    HWND owner = nullptr;
    bool main_enabled = true;
    // ShowMessage returns only once the box is answered, so the answer is arranged first and comes
    // from the box's own message loop. The box is examined before it is closed.
    const OneShotTimer answer(100, [&] {
      // "#32770" is the system's class for dialog boxes, message boxes among them.
      const HWND box = ::FindWindowA("#32770", "Quil message");
      ASSERT_NE(box, nullptr);
      char text[256] = {};
      // The text of a message box is its static control 0xFFFF.
      ::GetDlgItemTextA(box, 0xFFFF, text, sizeof(text));
      shown = text;
      owner = ::GetWindow(box, GW_OWNER);
      main_enabled = ::IsWindowEnabled(form_) != FALSE;
      ::PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(c.press), 0);
    });
    EXPECT_EQ(toolkit_->ShowMessage("one\rtwo\r\nthree", c.buttons, c.icon,
                                    "Quil message"),
              c.expected);
    // The lone carriage return gained a line feed; the pair was not doubled.
    EXPECT_EQ(shown, "one\r\ntwo\r\nthree");
    EXPECT_EQ(owner, form_);
    // Read while the box was open; the next line checks that the form came back.
    EXPECT_FALSE(main_enabled);
    EXPECT_TRUE(::IsWindowEnabled(form_));
    EXPECT_EQ(Focused(), "Scan") << "back where it was";
  }
  // Coming back from a message box is no new activation of the form: an
  // Activate handler that shows one must not loop.
  EXPECT_TRUE(TakeEvents().empty());
}

TEST(Win32ToolkitLifetimeTest, WindowsOutlivingTheirToolkitAreUnloaded) {
  // Both outlive the toolkit's scope below, and the events also outlive the window that refers to
  // them.
  RecordingEvents events;
  std::unique_ptr<Window> window;
  {
    const std::unique_ptr<Toolkit> toolkit = NewNativeToolkit();
    FormLayout layout;
    layout.caption = "Quil orphan test";
    layout.client_width = 100 * kTwipsPerPixel;
    layout.client_height = 50 * kTwipsPerPixel;
    layout.show_in_taskbar = false;
    window = toolkit->NewWindow(layout, events);
    if (::FindWindowA(nullptr, "Quil orphan test") == nullptr) {
      GTEST_SKIP() << "no desktop to make windows on";
    }
  }
  // Destroying the toolkit took the real window with it, while the Window object remains.
  EXPECT_EQ(::FindWindowA(nullptr, "Quil orphan test"), nullptr);
  EXPECT_FALSE(window->Visible());
  // With its real window gone, showing it must raise no Activate.
  window->Show();
  EXPECT_TRUE(events.log.empty());
}

TEST_F(Win32ToolkitTest, InputBoxAnswersWithTheTextOrNothing) {
  enum class Action { kEnter, kOkButton, kEscape, kCancelButton, kClose };
  struct Case {
    Action action;
    const char* expected;
  };
  // The timer puts "typed" in the box in all five cases, so an empty answer means the text was
  // dropped, not that there was none.
  const Case cases[] = {
      {Action::kEnter, "typed"}, {Action::kOkButton, "typed"},
      {Action::kEscape, ""},     {Action::kCancelButton, ""},
      {Action::kClose, ""},
  };
  const int screen_x = ::GetSystemMetrics(SM_CXSCREEN);
  const int screen_y = ::GetSystemMetrics(SM_CYSCREEN);
  for (const Case& c : cases) {
    std::string prompt;
    bool answer_focused = false;
    RECT where = {};
    const OneShotTimer type(100, [&] {
      const HWND box = ::FindWindowA(nullptr, "Quil input");
      ASSERT_NE(box, nullptr);
      ::GetWindowRect(box, &where);
      // A null title matches any text, so this is the first label, whatever it says.
      prompt = TextOf(::FindWindowExA(box, nullptr, "Static", nullptr));
      const HWND edit = ::FindWindowExA(box, nullptr, "Edit", nullptr);
      ASSERT_NE(edit, nullptr);
      answer_focused = ::GetFocus() == edit;
      ::SetWindowTextA(edit, "typed");
      switch (c.action) {
        // The keys are posted, not sent: the box catches them as its loop takes them from the
        // queue, and a sent message would bypass that. Button clicks need no such path.
        case Action::kEnter:
          ::PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 1);
          break;
        case Action::kEscape:
          ::PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 1);
          break;
        case Action::kOkButton:
          ::SendMessageA(::FindWindowExA(box, nullptr, "Button", "OK"),
                         BM_CLICK, 0, 0);
          break;
        case Action::kCancelButton:
          ::SendMessageA(::FindWindowExA(box, nullptr, "Button", "Cancel"),
                         BM_CLICK, 0, 0);
          break;
        // This unloads the box instead of hiding it; the answer must still be readable, as the
        // events object holds it.
        case Action::kClose:
          ::PostMessageA(box, WM_CLOSE, 0, 0);
          break;
      }
    });
    EXPECT_EQ(toolkit_->InputBox("Save & go\rnow", "Quil input"), c.expected)
        << static_cast<int>(c.action);
    // Read back raw, the text has the doubled "&" that the label draws as one.
    EXPECT_EQ(prompt, "Save && go\r\nnow") << "shown as written, on two lines";
    EXPECT_TRUE(answer_focused);
    // One pixel of play for the halving. A box 365 pixels wide on a 1024 pixel screen starts at
    // 329 and ends at 694, so its middle comes to 511, not 512.
    EXPECT_LE(std::abs((where.left + where.right) / 2 - screen_x / 2), 1);
    EXPECT_LE(std::abs((where.top + where.bottom) / 2 - screen_y / 2), 1);
    // InputBox makes a new window for each call and destroys it on return.
    EXPECT_EQ(::FindWindowA(nullptr, "Quil input"), nullptr) << "gone";
  }
  EXPECT_TRUE(TakeEvents().empty());
}

}  // namespace
}  // namespace quil::ui
