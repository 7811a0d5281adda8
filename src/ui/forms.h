// The scanner's windows as data: every control with its name, caption,
// place and size in twips, tab order and first state.

#ifndef QUIL_UI_FORMS_H_
#define QUIL_UI_FORMS_H_

#include <string>

#include "ui/toolkit.h"

namespace quil::ui {

inline constexpr char kApplicationTitle[] = "Quil Scanner";
inline constexpr char kMainCaption[] = "Quil Scanner (build 3c)";

// The main window. `custom_path` is the first text of the custom path box
// ("C:\" on Windows, "/" elsewhere).
FormLayout ScannerForm(const std::string& custom_path);

// The options dialog.
FormLayout AdvancedOptForm();

// The dialog that asks what to do with an identified file.
FormLayout PromptUserForm();

// Places `dialog` over the middle of `main`, computed in single precision
// from both windows' outer places and sizes in twips. The result is not
// kept inside the screen.
void CentreOver(Window& dialog, Window& main);

}  // namespace quil::ui

#endif  // QUIL_UI_FORMS_H_
