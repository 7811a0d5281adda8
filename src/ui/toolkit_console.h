// A toolkit for the command-line scanner: windows exist only in memory,
// message boxes are written to the error stream with the application
// title in front, and questions are asked on the terminal.

#ifndef QUIL_UI_TOOLKIT_CONSOLE_H_
#define QUIL_UI_TOOLKIT_CONSOLE_H_

#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "ui/toolkit.h"

namespace quil::ui {

// Raised by the input box when its input has ended: nobody is left to
// answer, and a question that must be answered would be asked for ever.
class InputClosed : public std::runtime_error {
 public:
  InputClosed() : std::runtime_error("end of input") {}
};

// `in` answers questions and `err` receives messages; both must outlive
// the toolkit.
std::unique_ptr<Toolkit> NewConsoleToolkit(std::istream& in, std::ostream& err);

}  // namespace quil::ui

#endif  // QUIL_UI_TOOLKIT_CONSOLE_H_
