#include "toolkit/toolkit_console.h"

#include <string>
#include <utility>

#include "base/text.h"
#include "toolkit/access_key.h"
#include "toolkit/memory_window.h"

namespace quil::ui {

namespace {

// Message boxes break lines with a lone carriage return; a terminal wants
// line feeds. Every other control character is escaped, as in the log lines
// on standard output.
std::string ForTerminal(const std::string& text) {
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r') continue;
    out += Printable(std::string_view(text).substr(start, i - start));
    if (i == text.size()) break;
    out.push_back('\n');
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return out;
}

class ConsoleToolkit final : public Toolkit {
 public:
  ConsoleToolkit(std::istream& in, std::ostream& err, std::string program)
      : in_(in), err_(err), program_(std::move(program)) {}

  std::unique_ptr<Window> NewWindow(const FormLayout& layout,
                                    FormEvents& events) override {
    return std::make_unique<MemoryWindow>(
        layout, events, [this](MemoryWindow& w) { RunModal(w); },
        /*on_focus=*/nullptr);
  }

  MessageResult ShowMessage(const std::string& text, MessageButtons buttons,
                            MessageIcon, const std::string& title) override {
    err_ << (program_.empty() ? title : program_) << ": " << ForTerminal(text)
         << "\n";
    if (buttons == MessageButtons::kOk) return MessageResult::kOk;
    for (;;) {
      err_ << "[y/n] " << std::flush;
      std::string answer;
      if (!std::getline(in_, answer)) return MessageResult::kNo;
      if (answer == "y" || answer == "Y") return MessageResult::kYes;
      if (answer == "n" || answer == "N") return MessageResult::kNo;
    }
  }

  std::optional<std::string> InputBox(const std::string& prompt,
                                      const std::string& title) override {
    err_ << (program_.empty() ? title : program_) << ": " << ForTerminal(prompt)
         << " " << std::flush;
    std::string answer;
    if (!std::getline(in_, answer)) {
      err_ << "\n";
      return std::nullopt;
    }
    return answer;
  }

  void DoEvents() override {}
  void Beep() override { err_ << '\a' << std::flush; }
  // A terminal has no clipboard to copy to.
  void SendCopyKeystroke() override {}
  int32_t ScreenWidth() override { return 1024 * kTwipsPerPixel; }
  int32_t ScreenHeight() override { return 768 * kTwipsPerPixel; }
  void Run() override {}

 private:
  // A modal window on the terminal: its texts, then its buttons by their
  // access keys; Enter presses the button that has the focus. Asks until
  // a button hides the window; the end of the input hides it.
  void RunModal(MemoryWindow& w) {
    while (w.Visible() && !w.unloaded()) {
      err_ << w.Caption() << ":\n";
      std::string choices;
      for (const ControlLayout& c : w.layout().controls) {
        const MemoryWindow::Control* state = w.Find(c.name, c.index);
        if (!c.visible || state == nullptr) continue;
        if ((c.kind == ControlKind::kLabel ||
             c.kind == ControlKind::kTextBox) &&
            !state->text.empty()) {
          // A file name may hold anything, a line break or an escape
          // sequence included.
          err_ << Printable(state->text) << "\n";
        } else if (c.kind == ControlKind::kCommandButton && state->enabled) {
          const char key = AccessKey(state->text);
          if (key == 0) continue;
          choices += "[" + std::string(1, key) + "] " +
                     WithoutAccessMarks(state->text) + "  ";
        }
      }
      const MemoryWindow::Control* focused = w.Focused();
      const bool enter_clicks =
          focused != nullptr &&
          focused->layout.kind == ControlKind::kCommandButton;
      if (enter_clicks) {
        choices += "(Enter: " + WithoutAccessMarks(focused->text) + ")";
      }
      err_ << choices << "\n> " << std::flush;
      std::string answer;
      if (!std::getline(in_, answer)) {
        err_ << "\n";
        w.Hide();
        return;
      }
      if (answer.empty()) {
        if (enter_clicks) w.UserKey(13);
        continue;
      }
      w.UserAccessKey(answer[0]);
    }
  }

  std::istream& in_;
  std::ostream& err_;
  const std::string program_;
};

}  // namespace

std::unique_ptr<Toolkit> NewConsoleToolkit(std::istream& in, std::ostream& err,
                                           const std::string& program) {
  return std::make_unique<ConsoleToolkit>(in, err, program);
}

}  // namespace quil::ui
