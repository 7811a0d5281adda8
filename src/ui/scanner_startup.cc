// The start-up sequence: the program's own file, the system folder and the
// signature database.

#include <memory>
#include <optional>
#include <string>

#include "base/run_time_error.h"
#include "base/text.h"
#include "remedy/remedy.h"
#include "sigdb/database_password.h"
#include "sigdb/integrity.h"
#include "targets/path_helpers.h"
#include "ui/forms.h"
#include "ui/scanner.h"

namespace quil::ui {

namespace {

constexpr char kWarning[] =
    "WARNING! The signature file was damaged or modified!\r"
    "Quil Scanner will refuse to work. Restore the file from a backup!";

}  // namespace

// The name is cut at the length FolderOf returned, so it has to be taken before a separator is
// pushed onto `folder`; afterwards the count would be one too high.
StartupPaths DefaultStartupPaths(const std::string& program_file,
                                 char separator) {
  std::string folder = FolderOf(program_file, separator);
  const std::string name = program_file.substr(folder.size());
  if (folder.empty() || folder.back() != separator) folder.push_back(separator);
  return {folder + StripExtension(name, separator) + ".sig",
          folder + kCheckFileName};
}

// Opening alone does not show that the contents can be read, so one byte is fetched too; an empty
// file gives `got` 0 and fails. The `&&` chain keeps Read from running on a null `self`.
bool Scanner::SelfCheck() {
  std::unique_ptr<ReadableFile> self;
  char byte;
  size_t got = 0;
  return sys_.files.OpenReadable(sys_.files.ProgramFile(), &self).ok() &&
         self->Read(&byte, 1, &got).ok() && got == 1;
}

bool Scanner::FindSystemDir() {
  std::string buffer;
  if (sys_.registry.GetSystemDirectoryA(&buffer, 255) != 0) {
    SystemDir = TrimNull(buffer);
    return true;
  }
  do {
    const std::optional<std::string> answer = toolkit_.InputBox(
        "Error: Unable to find System-Directory. Please enter path:",
        kApplicationTitle);
    // Nobody is left to answer: asking again would ask for ever.
    if (!answer) return false;
    SystemDir = *answer;
  } while (!DirExists(sys_.files, SystemDir));
  return true;
}

// The check comes first because it yields database_time_, which ReadCrypted deciphers with. A
// RunTimeError from any step here ends in Load(), which turns it into the warning box.
void Scanner::LoadDatabase() {
  const std::string expected =
      ReadExpectedCheckText(sys_.files, paths_.check_file);
  database_time_ = CheckDatabase(sys_.files, paths_.database, expected);
  ReadCrypted(paths_.database, DatabasePassword(sys_.files));
  // The copy is taken before a scan can widen the sizes in db.Signatures by the tolerance, so the
  // values as loaded stay at hand.
  CopySignatures(db.Signatures, db.LastSignatureIndex, PristineSignatures);
  // LastSignatureIndex counts from zero: an index of 0 is reported as 1 signature.
  SetStatus(SignedText(db.LastSignatureIndex + 1) + " signatures loaded");
}

bool Scanner::Load() {
  if (!SelfCheck()) {
    toolkit_.ShowMessage("Quil Scanner cannot read its own program file.",
                         MessageButtons::kOk, MessageIcon::kCritical,
                         kApplicationTitle);
    UnloadAll();
    return false;
  }
  CentreOnScreen(*window_, toolkit_);
  SetStatus("");
  IsScanning_ = false;
  ActionIndex = 2;
  if (!FindSystemDir()) {
    input_ended_ = true;
    UnloadAll();
    return false;
  }

  try {
    LoadDatabase();
  } catch (const RunTimeError& e) {
    database_refusal_ = e.number();
    toolkit_.ShowMessage(kWarning, MessageButtons::kOk, MessageIcon::kCritical,
                         kApplicationTitle);
    UnloadAll();
    return false;
  }
  // A callable instead of a finished System: each call builds one from the acting_ pointers of
  // that moment, which ScanInstallations moves to another installation for each root.
  prompt_ = std::make_unique<ui::PromptUser>(
      toolkit_, [this] { return Acting(); }, *window_);
  // Both dialogs are created last, so a Load() that fails earlier leaves them null, which the
  // resets in UnloadAll() accept.
  advanced_ = std::make_unique<AdvancedOpt>(toolkit_, *window_);
  return true;
}

void Scanner::ReadCrypted(const std::string& xfil, const std::string& passwd) {
  // Deciphered at the time it passed its check at: the cipher is keyed by
  // that time.
  ReadCryptedAt(sys_.files, xfil, passwd, database_time_, db);
}

}  // namespace quil::ui
