// The window toolkit on FLTK 1.3: each form becomes an Fl_Double_Window
// with classic FLTK widgets at the places the form gives, in pixels. The
// widgets, the window, and the message and input boxes have files of
// their own (toolkit_fltk_*.cc).

#include <FL/Fl.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_ask.H>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "toolkit/toolkit.h"
#include "toolkit/toolkit_fltk_dialogs.h"
#include "toolkit/toolkit_fltk_widgets.h"
#include "toolkit/toolkit_fltk_window.h"

namespace quil::ui {
namespace {

class FltkToolkit final : public Toolkit {
 public:
  ~FltkToolkit() override {
    // Windows unloaded inside handlers wait for the event loop; free them.
    if (state_->depth == 0) Fl::do_widget_deletion();
  }

  std::unique_ptr<Window> NewWindow(const FormLayout& layout,
                                    FormEvents& events) override {
    return std::make_unique<fltk::FltkWindow>(layout, events, state_);
  }

  MessageResult ShowMessage(const std::string& text, MessageButtons buttons,
                            MessageIcon icon,
                            const std::string& title) override {
    return fltk::RunMessageBox(text, buttons, icon, title);
  }

  std::optional<std::string> InputBox(const std::string& prompt,
                                      const std::string& title) override {
    return fltk::RunInputBox(prompt, title);
  }

  // A scan yields once per file, and each yield redraws the window, which
  // costs far more than a file: events are handled at most twenty times a
  // second, often enough for the status line and a prompt cancel.
  void DoEvents() override {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_events_ < kEventInterval) return;
    Fl::check();
    last_events_ = std::chrono::steady_clock::now();
  }

  void Beep() override { fl_beep(); }

  void SendCopyKeystroke() override {
    Fl_Widget* focus = Fl::focus();
    if (auto* input = dynamic_cast<Fl_Input_*>(focus)) {
      // A text box holds its lines with LF; the clipboard gets them as the
      // window was given them, CR LF, as Windows' edit control copies them.
      const int from = std::min(input->position(), input->mark());
      const int to = std::max(input->position(), input->mark());
      if (to > from) {
        const std::string copied = fltk::ReplaceAll(
            std::string(input->value() + from, static_cast<size_t>(to - from)),
            "\n", "\r\n");
        Fl::copy(copied.data(), static_cast<int>(copied.size()),
                 /*clipboard=*/1);
      }
    } else if (auto* list = dynamic_cast<fltk::ListBox*>(focus)) {
      list->ReportKey(3);
    }
    Fl::check();
  }

  int32_t ScreenWidth() override { return Fl::w() * kTwipsPerPixel; }
  int32_t ScreenHeight() override { return Fl::h() * kTwipsPerPixel; }

  void Run() override {
    while (state_->live_windows > 0) Fl::wait();
  }

 private:
  static constexpr std::chrono::milliseconds kEventInterval{50};

  std::shared_ptr<fltk::ToolkitState> state_ =
      std::make_shared<fltk::ToolkitState>();
  std::chrono::steady_clock::time_point last_events_{};
};

}  // namespace

// For toolkit_fltk_test.cc only: the FLTK widget of a control, or the
// window itself for an empty name; null once unloaded.
Fl_Widget* FltkWidgetForTesting(Window& window, const std::string& control,
                                int16_t index) {
  auto* own = dynamic_cast<fltk::FltkWindow*>(&window);
  return own != nullptr ? own->WidgetForTesting(control, index) : nullptr;
}

std::unique_ptr<Toolkit> NewNativeToolkit() {
  return std::make_unique<FltkToolkit>();
}

}  // namespace quil::ui
