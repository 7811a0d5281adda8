// The main window's own events: its buttons, the copy key in the log, and
// closing it.

#include <string>

#include "quil/build_config.h"
#include "ui/forms.h"
#include "ui/scanner.h"

namespace quil::ui {

bool Scanner::QueryClose() {
  if (scan_running_) {
    // The scan stops after the file in work and closes its log file; the
    // window goes once it has ended. The log tells that it was cut short,
    // as after a confirmed cancel.
    CancelScan();
    closing_ = true;
    return false;
  }
  prompt_.reset();
  advanced_.reset();
  return true;
}

void Scanner::UnloadAll() {
  prompt_.reset();
  advanced_.reset();
  window_->Unload();
}

void Scanner::Click(const std::string& control, int16_t index) {
  if (control == controls::kStarte) {
    if (IsScanning_) {
      if (toolkit_.ShowMessage("Wanna quit scanning?", MessageButtons::kYesNo,
                               MessageIcon::kQuestion,
                               kApplicationTitle) == MessageResult::kYes) {
        CancelScan();
      }
      return;
    }
    // A cancelled scan delivers no events until it has ended; this only
    // guards against a toolkit that does.
    if (scan_running_) return;
    StartScan();
  } else if (control == controls::kWasTun) {
    ActionIndex = index;
  } else if (control == controls::kWoScannen) {
    window_->SetEnabled(controls::kCustomPath, index == 1);
  } else if (control == controls::kAdvanced) {
    advanced_->ShowModal();
  } else if (control == controls::kSignaturen) {
    ShowSignatureList();
  } else if (control == controls::kHilfe) {
    ShowAbout();
  }
}

void Scanner::ControlKeyPress(const std::string& control, int key) {
  if (control == controls::kLogg && key == 3) CopyLog();
}

void Scanner::CopyLog() {
  std::string text;
  const int32_t n = window_->ItemCount(controls::kLogg);
  for (int32_t i = 0; i < n; ++i)
    text += window_->Item(controls::kLogg, i) + "\r\n";
  window_->SetText(controls::kZwischenablage, text);
  window_->SetFocus(controls::kZwischenablage);
  window_->SetSelection(controls::kZwischenablage, 0,
                        static_cast<int32_t>(text.size()));
  toolkit_.SendCopyKeystroke();
}

void Scanner::ShowSignatureList() {
  std::string text = "The Quil Scanner detects the following maleware:";
  for (int32_t i = 0; i <= db.LastSignatureIndex; ++i) {
    text += "\r- " + SignatureAt(db.Signatures, i).MalwareName;
  }
  text += "\r\rLast update: " + db.LastUpdate;
  text +=
      "\rI'm using the Independent Complex Virus Naming Convention "
      "2002/draft 0.4";
  toolkit_.ShowMessage(text, MessageButtons::kOk, MessageIcon::kInformation,
                       kApplicationTitle);
}

void Scanner::ShowAbout() {
  const std::string text =
      std::string(
          "Quil Scanner is free software under the MIT licence, "
          "made by the Quil Scanner developers.\r") +
      "This program is a designed to search and destroy the W32/BugBear "
      "alias W32/Tanantos\r"
      "Do you have any questions, are there missing featues, bugs or do you "
      "just want to \r"
      "say hello? Write to " QUIL_CONTACT_EMAIL " or visit " QUIL_CONTACT_WEB
      "\r"
      "\r"
      "Version " QUIL_VERSION ", released " QUIL_RELEASE_DATE
      " by the Quil Scanner developers.";
  toolkit_.ShowMessage(text, MessageButtons::kOk, MessageIcon::kNone,
                       kApplicationTitle);
}

}  // namespace quil::ui
