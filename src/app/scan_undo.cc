#include "app/scan_undo.h"

#include "app/scan_options.h"
#include "base/text.h"
#include "engine/error_text.h"
#include "remedy/journal.h"
#include "remedy/undo.h"
#include "remedy/undo_places.h"

namespace quil::scan_cli {

int RunUndo(const System& sys, const std::string& path, std::ostream& out,
            std::ostream& err, InstallationFinder* finder) {
  std::string text;
  if (const Status s = ReadWholeFile(sys.files, path, &text); !s.ok()) {
    err << "quil-scan: " << Printable(path) << ": " << DescribeError(s.number())
        << "\n";
    return kError;
  }
  Journal journal;
  if (const Status s = ParseJournal(text, &journal); !s.ok()) {
    err << "quil-scan: " << Printable(path) << ": " << DescribeError(s.number())
        << "\n";
    return kError;
  }
  for (const std::string& problem : journal.problems) {
    err << "quil-scan: " << Printable(path) << ": " << Printable(problem)
        << "\n";
  }
  const auto say = [&out](const std::string& line) {
    out << Printable(line) << "\n" << std::flush;
  };
  std::unique_ptr<UndoPlaces> places = NewSystemUndoPlaces(sys, finder, say);
  const UndoCounts counts = Undo(*places, journal, say);
  if (!out.flush()) return kError;
  if (!journal.problems.empty()) return kError;
  return counts.not_restored > 0 ? kIdentified : kClean;
}

}  // namespace quil::scan_cli
