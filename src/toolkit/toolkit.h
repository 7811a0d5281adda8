// The seam between the scanner's windows and a window toolkit.
//
// Each window is described once, as data: its controls with their kinds,
// names, captions and places in twips (1/1440 inch; 15 twips make a pixel
// at 96 dpi). A backend builds the real window from that description and
// reports what the user does through FormEvents; the forms read and write
// their controls by name. Backends: Win32 user32 controls, FLTK, a console
// one for the command-line scanner, and a scripted one for tests.
//
// Everything runs on one thread. Modal windows and message boxes run their
// own event loop and return when they close. Nothing here throws; a
// control that the window does not have is a programming error and is
// ignored (reads give empty values).

#ifndef QUIL_TOOLKIT_TOOLKIT_H_
#define QUIL_TOOLKIT_TOOLKIT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quil::ui {

inline constexpr int32_t kTwipsPerPixel = 15;

enum class ControlKind {
  kFrame,  // a titled group box holding other controls
  kCommandButton,
  kOptionButton,  // selecting one clears the others of its frame
  kCheckBox,
  kTextBox,
  kLabel,
  kListBox,
  kHScrollBar,
};

struct TwipsRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;

  friend bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

struct ControlLayout {
  ControlKind kind = ControlKind::kLabel;
  std::string name;
  int16_t index = -1;     // element of a control array; -1 for none
  std::string caption;    // the caption, or a text box's first text
  TwipsRect rect;         // within the client area, or within `frame`
  std::string frame;      // the frame that holds it; empty for the window
  int16_t tab_index = 0;  // focus order among controls that take focus
  bool enabled = true;
  bool visible = true;
  bool value = false;              // an option button or check box selected
  bool bold = false;               // bold "MS Sans Serif" 8.25 point
  bool multi_line = false;         // text box
  bool horizontal_scroll = false;  // text box with a horizontal scroll bar
  bool read_only = false;          // text box
  bool sorted = false;             // list box: ascending, blind to case
  int32_t max_length = 0;          // text box: what the user may type;
                                   // 0 for no limit
  int32_t min = 0;                 // scroll bar
  int32_t max = 0;
  int32_t small_change = 1;
  int32_t large_change = 1;
};

struct FormLayout {
  std::string name;
  std::string caption;
  int32_t client_width = 0;  // twips
  int32_t client_height = 0;
  bool min_button = false;
  bool max_button = false;
  bool control_box = true;  // the system menu and close box
  bool show_in_taskbar = true;
  bool dialog_frame = false;  // fixed dialog border rather than single
  bool has_icon = false;      // the program's own icon
  std::vector<ControlLayout> controls;
};

enum class MessageButtons { kOk, kYesNo };
enum class MessageIcon { kNone, kInformation, kQuestion, kCritical };
enum class MessageResult { kOk, kYes, kNo };

// What a window reports. Handlers run on the window thread; the window and
// its controls stay valid while they run.
class FormEvents {
 public:
  virtual ~FormEvents() = default;

  // The window became the active one (also each time it is shown).
  virtual void Activate() {}
  // The user asks to close the window (its close box). Return true to let
  // it unload now; false keeps it (the form may unload it later).
  virtual bool QueryClose() { return true; }
  // A command button, option button or check box was clicked; `index` is
  // the element of a control array, -1 for a single control. A disabled
  // control delivers no click.
  virtual void Click(const std::string& /*control*/, int16_t /*index*/) {}
  // A scroll bar's value changed (after a step, or when the thumb is
  // released).
  virtual void Change(const std::string& /*control*/) {}
  // A key with character code `key` was pressed on the window itself.
  virtual void KeyPress(int /*key*/) {}
  // A key with character code `key` was pressed on a control (list boxes
  // report Ctrl+C as 3).
  virtual void ControlKeyPress(const std::string& /*control*/, int /*key*/) {}
};

// One window of a form. Owned by the form; destroying it unloads it.
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window() = default;

  // Shows the window and returns (the main window).
  virtual void Show() = 0;
  // Shows the window modally: the other windows take no input, and the
  // call returns once the window is hidden or unloaded.
  virtual void ShowModal() = 0;
  virtual void Hide() = 0;
  virtual bool Visible() = 0;
  // Destroys the window now; later calls are ignored.
  virtual void Unload() = 0;

  virtual std::string Caption() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // The outer place and size on the screen, in twips.
  virtual TwipsRect Geometry() = 0;
  virtual void SetPosition(int32_t left, int32_t top) = 0;

  // A control's caption (buttons, labels, frames), text (text boxes) or
  // selected item (list boxes; setting it is ignored).
  virtual std::string Text(const std::string& control, int16_t index = -1) = 0;
  virtual void SetText(const std::string& control, const std::string& text,
                       int16_t index = -1) = 0;
  virtual bool Enabled(const std::string& control, int16_t index = -1) = 0;
  virtual void SetEnabled(const std::string& control, bool enabled,
                          int16_t index = -1) = 0;
  // Option button or check box: selected or checked.
  virtual bool Value(const std::string& control, int16_t index = -1) = 0;
  virtual void SetValue(const std::string& control, bool value,
                        int16_t index = -1) = 0;
  virtual void SetFocus(const std::string& control, int16_t index = -1) = 0;
  // Text box selection.
  virtual void SetSelection(const std::string& control, int32_t start,
                            int32_t length) = 0;
  // Scroll bar value.
  virtual int32_t ScrollValue(const std::string& control) = 0;
  virtual void SetScrollValue(const std::string& control, int32_t value) = 0;

  // List box. A sorted list keeps its items in ascending order without
  // regard to case; AddItem puts an item at its place there.
  virtual void AddItem(const std::string& control, const std::string& item) = 0;
  virtual void RemoveItem(const std::string& control, int32_t index) = 0;
  virtual void ClearItems(const std::string& control) = 0;
  virtual int32_t ItemCount(const std::string& control) = 0;
  virtual std::string Item(const std::string& control, int32_t index) = 0;
  // The selected item, -1 for none; selecting scrolls it into view and an
  // index out of range selects none. The selection stays with its item
  // when items before it go, and is gone with it.
  virtual int32_t SelectedIndex(const std::string& control) = 0;
  virtual void SetSelectedIndex(const std::string& control, int32_t index) = 0;
};

class Toolkit {
 public:
  Toolkit() = default;
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;
  virtual ~Toolkit() = default;

  // Creates the window of `layout`, hidden. `events` must outlive it.
  virtual std::unique_ptr<Window> NewWindow(const FormLayout& layout,
                                            FormEvents& events) = 0;

  // A modal message box; a line break in `text` is a single carriage
  // return.
  virtual MessageResult ShowMessage(const std::string& text,
                                    MessageButtons buttons, MessageIcon icon,
                                    const std::string& title) = 0;

  // A modal input box with an empty default answer; the text typed, or the
  // empty text when cancelled. Nullopt when no answer can come at all (the
  // console's input has ended).
  virtual std::optional<std::string> InputBox(const std::string& prompt,
                                              const std::string& title) = 0;

  // Lets the pending window events run once and returns.
  virtual void DoEvents() = 0;

  virtual void Beep() = 0;

  // Sends Ctrl+C to the control that has the focus and waits until it has
  // been handled: a text box copies its selection to the clipboard.
  virtual void SendCopyKeystroke() = 0;

  // The screen's size in twips.
  virtual int32_t ScreenWidth() = 0;
  virtual int32_t ScreenHeight() = 0;

  // Runs the event loop until no window is left.
  virtual void Run() = 0;
};

// The toolkit of the window program on this platform: Win32 user32 controls
// on Windows, FLTK elsewhere. Only main() and the toolkit's own tests
// create one.
std::unique_ptr<Toolkit> NewNativeToolkit();

}  // namespace quil::ui

#endif  // QUIL_TOOLKIT_TOOLKIT_H_
