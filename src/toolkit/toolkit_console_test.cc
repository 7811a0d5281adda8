/*
 * Runs the console toolkit on a string stream of typed input and another for the error stream,
 * then compares what was written and returned. Message boxes, input boxes and modal windows all
 * read lines from the same input, so the input string is a script whose lines must follow the
 * order of the calls. Once it is used up, further reads fail, which is how the end of the input is
 * reached.
 */
#include "toolkit/toolkit_console.h"

#include <memory>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "ui/forms.h"

namespace quil::ui {
namespace {

TEST(ConsoleToolkitTest, MessagesGoToTheErrorStreamWithTheTitle) {
  // In call order: "maybe" is refused and "y" answers the first question, the empty line is
  // refused and "N" answers the second, and the path goes to the input box. The kOk message must
  // read nothing, or every later answer would shift by a line.
  std::istringstream in("maybe\ny\n\nN\n/some/folder\n");
  std::ostringstream err;
  std::unique_ptr<Toolkit> t = NewConsoleToolkit(in, err);
  EXPECT_EQ(t->ShowMessage("line one\rline two", MessageButtons::kOk,
                           MessageIcon::kCritical, "Quil Scanner"),
            MessageResult::kOk);
  EXPECT_EQ(err.str(), "Quil Scanner: line one\nline two\n");
  // A command-line tool's messages begin with its name instead.
  {
    std::ostringstream tool_err;
    std::istringstream none;
    NewConsoleToolkit(none, tool_err, "quil-scan")
        ->ShowMessage("Registry Access Error", MessageButtons::kOk,
                      MessageIcon::kNone, "Quil Scanner");
    EXPECT_EQ(tool_err.str(), "quil-scan: Registry Access Error\n");
  }
  // Anything but y or n is asked again.
  EXPECT_EQ(t->ShowMessage("Wanna quit scanning?", MessageButtons::kYesNo,
                           MessageIcon::kQuestion, "Quil Scanner"),
            MessageResult::kYes);
  EXPECT_EQ(t->ShowMessage("Again?", MessageButtons::kYesNo,
                           MessageIcon::kQuestion, "Quil Scanner"),
            MessageResult::kNo);
  EXPECT_EQ(t->InputBox("Please enter path:", "Quil Scanner"), "/some/folder");
  // The end of the input answers No; a question that needs an answer
  // cannot be asked again for ever.
  EXPECT_EQ(t->ShowMessage("More?", MessageButtons::kYesNo,
                           MessageIcon::kQuestion, "Quil Scanner"),
            MessageResult::kNo);
  EXPECT_EQ(t->InputBox("Path:", "Quil Scanner"), std::nullopt);
}

// Hides its window at any click, as a dialog's buttons do.
class HideOnClick final : public FormEvents {
 public:
  void Click(const std::string& control, int16_t) override {
    clicked = control;
    // Hiding ends ShowModal: the console asks again for as long as the window is visible.
    window->Hide();
  }
  Window* window = nullptr;
  std::string clicked;
};

TEST(ConsoleToolkitTest, ControlCharactersInTextsDoNotReachTheTerminal) {
  std::istringstream in("e\n");
  std::ostringstream err;
  std::unique_ptr<Toolkit> t = NewConsoleToolkit(in, err);
  HideOnClick events;
  std::unique_ptr<Window> prompt = t->NewWindow(PromptUserForm(), events);
  events.window = prompt.get();
  // A window's text gets no line break of its own: \n comes out as \x0A and \r as \x0D, unlike in
  // a message.
  prompt->SetText("VirDatei", "/x/\x1B]0;owned\x07\x1B[2J\nforged\r.com");
  prompt->SetText("VirName", "Name\x1B[31m");
  prompt->ShowModal();
  EXPECT_EQ(events.clicked, "Command1");
  EXPECT_NE(
      err.str().find("/x/\\x1B]0;owned\\x07\\x1B[2J\\x0Aforged\\x0D.com\n"),
      std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("Name\\x1B[31m\n"), std::string::npos) << err.str();

  // A message keeps its line breaks and nothing else.
  err.str("");
  // A lone \r and the pair \r\n each give a single line feed; the pair must not leave an empty
  // line.
  t->ShowMessage("The log file a\x1B[2Jb.log cannot\rbe\r\ncreated",
                 MessageButtons::kOk, MessageIcon::kCritical, "Quil Scanner");
  EXPECT_EQ(err.str(),
            "Quil Scanner: The log file a\\x1B[2Jb.log cannot\nbe\ncreated\n");
  err.str("");
  // ShowModal took the only line of input, so this read fails and the open prompt is ended with a
  // line feed.
  EXPECT_EQ(t->InputBox("Path\x1B[K:", "Quil Scanner"), std::nullopt);
  EXPECT_EQ(err.str(), "Quil Scanner: Path\\x1B[K: \n");
}

TEST(ConsoleToolkitTest, ButtonsAreOfferedByTheirAccessKeys) {
  // No button answers to q, so the window is written again and x is read.
  std::istringstream in("q\nx\n");
  std::ostringstream err;
  std::unique_ptr<Toolkit> t = NewConsoleToolkit(in, err);
  FormLayout form;
  form.name = "Ask";
  form.caption = "Ask";
  for (const char* caption : {"Save && e&xit", "Stop && go"}) {
    ControlLayout button;
    button.kind = ControlKind::kCommandButton;
    // The caption doubles as the name, so `clicked` tells which button was pressed.
    button.name = caption;
    button.caption = caption;
    form.controls.push_back(button);
  }
  HideOnClick events;
  std::unique_ptr<Window> ask = t->NewWindow(form, events);
  events.window = ask.get();
  ask->ShowModal();
  EXPECT_EQ(events.clicked, "Save && e&xit");
  // "&&" is an ampersand, not the mark of a key.
  EXPECT_NE(err.str().find("[x] Save & exit  (Enter: Save & exit)"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(err.str().find("[&]"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace quil::ui
