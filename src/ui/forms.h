// The scanner's windows as data: every control with its name, caption,
// place and size in twips, tab order and first state.

#ifndef QUIL_UI_FORMS_H_
#define QUIL_UI_FORMS_H_

#include <string>

#include "toolkit/layout.h"
#include "toolkit/toolkit.h"

namespace quil::ui {

inline constexpr char kApplicationTitle[] = "Quil Scanner";
inline constexpr char kMainCaption[] = "Quil Scanner (build 3c)";

// The names of the controls, which the code and the scripted tests use to
// reach them.
namespace controls {
inline constexpr char kAdvanced[] = "advanced";
inline constexpr char kCommand1[] = "Command1";
inline constexpr char kCustomPath[] = "CustomPath";
inline constexpr char kDeleteVir[] = "DeleteVir";
inline constexpr char kHilfe[] = "Hilfe";
inline constexpr char kLabel1[] = "Label1";
inline constexpr char kLabel2[] = "Label2";
inline constexpr char kLabel3[] = "Label3";
inline constexpr char kList2[] = "List2";
inline constexpr char kLogClean[] = "LogClean";
inline constexpr char kLogFile[] = "LogFile";
inline constexpr char kLogg[] = "Logg";
inline constexpr char kMalewareFound[] = "MalewareFound";
inline constexpr char kOk[] = "ok";
inline constexpr char kRenameVir[] = "RenameVir";
inline constexpr char kResult[] = "Result";
inline constexpr char kSignaturen[] = "Signaturen";
inline constexpr char kStarte[] = "Starte";
inline constexpr char kStatus[] = "Status";
inline constexpr char kTerminateVir[] = "TerminateVir";
inline constexpr char kToleranz[] = "Toleranz";
inline constexpr char kVirDatei[] = "VirDatei";
inline constexpr char kVirName[] = "VirName";
inline constexpr char kWasTun[] = "WasTun";
inline constexpr char kWhereToScan[] = "WhereToScan";
inline constexpr char kWoScannen[] = "WoScannen";
inline constexpr char kZwischenablage[] = "Zwischenablage";
}  // namespace controls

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

// Places `window` over the middle of the screen, computed alike.
void CentreOnScreen(Window& window, Toolkit& toolkit);

}  // namespace quil::ui

#endif  // QUIL_UI_FORMS_H_
