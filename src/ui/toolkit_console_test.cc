#include "ui/toolkit_console.h"

#include <memory>
#include <sstream>
#include <string>

#include "gtest/gtest.h"

namespace quil::ui {
namespace {

TEST(ConsoleToolkitTest, MessagesGoToTheErrorStreamWithTheTitle) {
  std::istringstream in("maybe\ny\n\nN\n/some/folder\n");
  std::ostringstream err;
  std::unique_ptr<Toolkit> t = NewConsoleToolkit(in, err);
  EXPECT_EQ(t->ShowMessage("line one\rline two", MessageButtons::kOk,
                           MessageIcon::kCritical, "Quil Scanner"),
            MessageResult::kOk);
  EXPECT_EQ(err.str(), "Quil Scanner: line one\nline two\n");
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
  EXPECT_THROW(t->InputBox("Path:", "Quil Scanner"), InputClosed);
}

}  // namespace
}  // namespace quil::ui
