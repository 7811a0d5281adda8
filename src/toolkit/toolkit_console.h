// A toolkit for the command-line scanner: windows exist only in memory,
// message boxes are written to the error stream with the application
// title in front, and questions are asked on the terminal.

#ifndef QUIL_TOOLKIT_TOOLKIT_CONSOLE_H_
#define QUIL_TOOLKIT_TOOLKIT_CONSOLE_H_

#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "toolkit/toolkit.h"

namespace quil::ui {

// `in` answers questions and `err` receives messages; both must outlive
// the toolkit.
// `program`, when given, begins every message and question on `err` in
// place of the window's title, as command-line tools write them.
std::unique_ptr<Toolkit> NewConsoleToolkit(std::istream& in, std::ostream& err,
                                           const std::string& program = {});

}  // namespace quil::ui

#endif  // QUIL_TOOLKIT_TOOLKIT_CONSOLE_H_
