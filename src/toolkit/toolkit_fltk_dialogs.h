// The FLTK toolkit's own modal boxes: the message box and the input box.

#ifndef QUIL_TOOLKIT_TOOLKIT_FLTK_DIALOGS_H_
#define QUIL_TOOLKIT_TOOLKIT_FLTK_DIALOGS_H_

#include <string>

#include "toolkit/toolkit.h"

namespace quil::ui::fltk {

MessageResult RunMessageBox(const std::string& text, MessageButtons buttons,
                            MessageIcon icon, const std::string& title);

// The text typed, or the empty text when cancelled.
std::string RunInputBox(const std::string& prompt, const std::string& title);

}  // namespace quil::ui::fltk

#endif  // QUIL_TOOLKIT_TOOLKIT_FLTK_DIALOGS_H_
