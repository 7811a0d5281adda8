/*
 * Builds and runs the two modal boxes, each of which blocks its caller until the user has
 * answered. The message box is a window made for a single call: its constructor measures the text
 * and places all widgets, Run turns the event loop, and the handlers for buttons, Enter and the
 * close box only record the outcome in result_ and done_, which that loop then picks up. The input
 * box leaves its window to FLTK's fl_input. Texts are converted to UTF-8 on the way in, and the
 * typed answer is converted back.
 */
#include "toolkit/toolkit_fltk_dialogs.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#undef KeyPress

#include "toolkit/toolkit_fltk_widgets.h"

namespace quil::ui::fltk {

namespace {

// A message box in the manner of Windows: an icon, the text and a row of
// buttons, sized to the text.
class MessageDialog final : public Fl_Double_Window {
 public:
  MessageDialog(const std::string& text, MessageButtons buttons,
                MessageIcon icon, const std::string& title);
  MessageResult Run();
  int handle(int event) override;

 private:
  // FLTK callbacks are plain function pointers, so the dialog travels as the data argument and
  // these two static functions lead back to it.
  static void OnButton(Fl_Widget* button, void* data) {
    static_cast<MessageDialog*>(data)->Choose(button);
  }
  static void OnClose(Fl_Widget* /*window*/, void* data) {
    static_cast<MessageDialog*>(data)->Cancel();
  }
  void Choose(Fl_Widget* button);
  void Cancel();

  MessageButtons buttons_;
  Fl_Button* first_ = nullptr;
  Fl_Button* second_ = nullptr;
  MessageResult result_;
  bool done_ = false;
};

// The initial result_ is what Run returns if the window disappears before a button is chosen: OK
// for a box with one button, No for a Yes/No box.
MessageDialog::MessageDialog(const std::string& text, MessageButtons buttons,
                             MessageIcon icon, const std::string& title)
    : Fl_Double_Window(100, 100),
      buttons_(buttons),
      result_(buttons == MessageButtons::kOk ? MessageResult::kOk
                                             : MessageResult::kNo) {
  constexpr int kMargin = 12;
  constexpr int kIconSize = 32;
  constexpr int kButtonWidth = 75;
  constexpr int kButtonHeight = 23;
  constexpr int kButtonGap = 6;
  constexpr int kMaxTextWidth = 420;

  RegisterPlainLabel();
  // Measuring text needs the display; asking for the screen opens it.
  int screen_w = Fl::w();
  std::string message =
      ToUtf8(ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\r", "\n"));
  // fl_measure works with the current font, so the font has to be set first. A width of 0 asks for
  // the size without wrapping; only text wider than kMaxTextWidth is measured again, wrapped, to
  // get its real height.
  fl_font(FL_HELVETICA, kFontSize);
  int text_w = 0;
  int text_h = 0;
  fl_measure(message.c_str(), text_w, text_h, /*draw_symbols=*/0);
  if (text_w > kMaxTextWidth) {
    text_w = kMaxTextWidth;
    text_h = 0;
    fl_measure(message.c_str(), text_w, text_h, /*draw_symbols=*/0);
  }
  bool has_icon = icon != MessageIcon::kNone;
  int text_x = has_icon ? kMargin + kIconSize + kMargin : kMargin;
  int count = buttons == MessageButtons::kOk ? 1 : 2;
  int row_w = count * kButtonWidth + (count - 1) * kButtonGap;
  // The icon and the text share one band as high as the taller of them. Text 14 pixels high beside
  // the icon starts at 12 + (32 - 14) / 2 = 21.
  int content_h = std::max(text_h, has_icon ? kIconSize : 0);
  // The widest need wins. A Yes/No box without an icon and with text 100 pixels wide needs 12 +
  // 100 + 12 = 124 for the text but 156 + 24 = 180 for the buttons, so it is 180 wide.
  int width = std::max({text_x + text_w + kMargin, row_w + 2 * kMargin, 160});
  int height = kMargin + content_h + kMargin + kButtonHeight + kMargin;
  size(width, height);
  position(Fl::x() + (screen_w - width) / 2, Fl::y() + (Fl::h() - height) / 2);
  copy_label(ToUtf8(title).c_str());
  callback(OnClose, this);

  // Widgets created between begin() and end() become children of this window, which deletes them
  // with itself; first_ and second_ are therefore never deleted here.
  begin();
  if (has_icon) {
    auto* badge = new Fl_Box(FL_OVAL_BOX, kMargin, kMargin, kIconSize,
                             kIconSize, nullptr);
    badge->labeltype(kPlainLabel);
    badge->labelfont(FL_HELVETICA_BOLD);
    badge->labelsize(20);
    badge->labelcolor(FL_WHITE);
    switch (icon) {
      case MessageIcon::kInformation:
        badge->label("i");
        badge->color(FL_BLUE);
        break;
      case MessageIcon::kQuestion:
        badge->label("?");
        badge->color(FL_BLUE);
        break;
      default:
        badge->label("X");
        badge->color(FL_RED);
        break;
    }
  }
  // FLTK insets a left-aligned label by 3 pixels on either side.
  auto* body = new Fl_Box(text_x - 3, kMargin + (content_h - text_h) / 2,
                          text_w + 6, text_h);
  body->copy_label(message.c_str());
  ApplyFont(body, /*bold=*/false);
  body->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);

  int button_x = (width - row_w) / 2;
  int button_y = height - kMargin - kButtonHeight;
  first_ = new Fl_Button(button_x, button_y, kButtonWidth, kButtonHeight);
  ApplyFont(first_, /*bold=*/false);
  first_->callback(OnButton, this);
  if (buttons == MessageButtons::kOk) {
    first_->label("OK");
  } else {
    first_->label("&Yes");
    first_->shortcut('y');
    second_ = new Fl_Button(button_x + kButtonWidth + kButtonGap, button_y,
                            kButtonWidth, kButtonHeight);
    ApplyFont(second_, /*bold=*/false);
    second_->label("&No");
    second_->shortcut('n');
    second_->callback(OnButton, this);
  }
  end();
  set_modal();
}

int MessageDialog::handle(int event) {
  // Enter presses the focused button, as in Windows.
  if (event == FL_KEYBOARD &&
      (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
    Fl_Widget* focus = Fl::focus();
    // second_ is null in an OK box, so without the null test a missing focus would count as a
    // press of it.
    if (focus == first_ || (focus != nullptr && focus == second_)) {
      Choose(focus);
      return 1;
    }
  }
  return Fl_Double_Window::handle(event);
}

void MessageDialog::Choose(Fl_Widget* button) {
  if (buttons_ == MessageButtons::kOk) {
    result_ = MessageResult::kOk;
  } else {
    result_ = button == first_ ? MessageResult::kYes : MessageResult::kNo;
  }
  done_ = true;
}

void MessageDialog::Cancel() {
  // A Yes/No box has no answer for Escape or the close box.
  if (buttons_ == MessageButtons::kOk) done_ = true;
}

MessageResult MessageDialog::Run() {
  show();
  // The first button starts with the focus, so Enter alone answers OK or Yes.
  Fl::focus(first_);
  while (!done_ && shown()) Fl::wait();
  hide();
  return result_;
}

}  // namespace

MessageResult RunMessageBox(const std::string& text, MessageButtons buttons,
                            MessageIcon icon, const std::string& title) {
  MessageDialog dialog(text, buttons, icon, title);
  return dialog.Run();
}

std::string RunInputBox(const std::string& prompt, const std::string& title) {
  fl_message_title(ToUtf8(title).c_str());
  // The prompt is an argument, not fl_input's printf format.
  const char* answer = fl_input("%s", "", ToUtf8(prompt).c_str());
  // fl_input returns null when cancelled, which becomes the same empty text as an empty answer.
  // The returned characters belong to FLTK and are converted at once.
  return answer != nullptr ? FromUtf8(answer) : std::string();
}

}  // namespace quil::ui::fltk
