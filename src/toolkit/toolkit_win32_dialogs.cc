// The Win32 toolkit's modal boxes: the system's message box, and an input
// box built as a form of our own.

#include <string>

#include "toolkit/access_key.h"
#include "toolkit/layout.h"
#include "toolkit/toolkit_win32_window.h"

namespace quil::ui::win32 {

namespace {

// Message texts mark a line break with a lone carriage return; the system's
// controls only break at CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // A carriage return at the very end or before anything but a line feed gains one; an existing
    // pair stays as it is. "a\rb\r\nc" becomes "a\r\nb\r\nc", and a second pass changes nothing.
    // The size test must come first to guard the index.
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
      out += '\n';
    }
  }
  return out;
}

// The input box's answers to what the user does.
class InputBoxEvents final : public FormEvents {
 public:
  void set_window(Window* window) { window_ = window; }
  const std::string& answer() const { return answer_; }

  // Hiding the window is what ends ShowModal. Cancel leaves answer_ empty, so the caller cannot
  // tell it from OK on an empty box.
  void Click(const std::string& control, int16_t) override {
    if (control == "OK") Accept();
    if (control == "Cancel") window_->Hide();
  }
  void KeyPress(int key) override {
    if (key == kEnterKey) Accept();
    if (key == kEscapeKey) window_->Hide();
  }

 private:
  void Accept() {
    answer_ = window_->Text("Answer", -1);
    window_->Hide();
  }

  // The window's constructor needs the events object first, so this pointer is filled in
  // afterwards, before the box is shown; the handlers use it unchecked.
  Window* window_ = nullptr;
  std::string answer_;
};

FormLayout InputBoxForm(const std::string& prompt, const std::string& title) {
  using K = ControlKind;
  FormLayout f;
  f.name = "InputBox";
  f.caption = title;
  f.client_width = 360 * kTwipsPerPixel;
  f.client_height = 116 * kTwipsPerPixel;
  f.dialog_frame = true;
  f.show_in_taskbar = false;
  // Line breaks are fixed first, then each "&" is doubled so that the label draws it rather than
  // underlining a letter.
  f.controls.push_back(MakeControl(K::kLabel, "Prompt", -1,
                                   EscapeAccessMarks(WithCrLf(prompt)),
                                   PixelRect(9, 10, 262, 68), "", 0));
  f.controls.push_back(MakeControl(K::kTextBox, "Answer", -1, "",
                                   PixelRect(9, 86, 342, 21), "", 1));
  f.controls.push_back(MakeControl(K::kCommandButton, "OK", -1, "OK",
                                   PixelRect(280, 9, 71, 23), "", 2));
  f.controls.push_back(MakeControl(K::kCommandButton, "Cancel", -1, "Cancel",
                                   PixelRect(280, 38, 71, 23), "", 3));
  return f;
}

}  // namespace

MessageResult Win32Toolkit::ShowMessage(const std::string& text,
                                        MessageButtons buttons,
                                        MessageIcon icon,
                                        const std::string& title) {
  UINT type = buttons == MessageButtons::kYesNo ? MB_YESNO : MB_OK;
  switch (icon) {
    case MessageIcon::kNone:
      break;
    case MessageIcon::kInformation:
      type |= MB_ICONINFORMATION;
      break;
    case MessageIcon::kQuestion:
      type |= MB_ICONQUESTION;
      break;
    case MessageIcon::kCritical:
      type |= MB_ICONERROR;
      break;
  }
  const HWND owner = MessageOwner();
  // With no owner to disable, the system is asked to disable this thread's top-level windows
  // instead.
  if (owner == nullptr) type |= MB_TASKMODAL;
  int answer = 0;
  {
    // The box disables its owner only; the form's other windows wait too.
    const DisabledWindows others(OtherWindows(owner));
    answer = ::MessageBoxA(owner, WithCrLf(text).c_str(), title.c_str(),
                           type | MB_SETFOREGROUND);
  }
  switch (answer) {
    case IDYES:
      return MessageResult::kYes;
    case IDNO:
      return MessageResult::kNo;
    default:
      // IDOK lands here, and so does the 0 of a box that could not be shown: a failed yes/no
      // question counts as No, never as Yes.
      return buttons == MessageButtons::kYesNo ? MessageResult::kNo
                                               : MessageResult::kOk;
  }
}

std::optional<std::string> Win32Toolkit::InputBox(const std::string& prompt,
                                                  const std::string& title) {
  // Declared before the window, which refers to it, so it is destroyed after it.
  InputBoxEvents events;
  Win32Window window(*this, InputBoxForm(prompt, title), events,
                     /*is_form=*/false);
  events.set_window(&window);
  const TwipsRect outer = window.Geometry();
  // Centred by the outer size, frame and caption included. A 366 pixel wide box on a 1024 pixel
  // screen gets (15360 - 5490) / 2 = 4935 twips, which is pixel 329.
  window.SetPosition((ScreenWidth() - outer.width) / 2,
                     (ScreenHeight() - outer.height) / 2);
  window.ShowModal();
  return events.answer();
}

}  // namespace quil::ui::win32
