// quil-scan --undo: puts back what a scan's journal says.

#ifndef QUIL_APP_SCAN_UNDO_H_
#define QUIL_APP_SCAN_UNDO_H_

#include <ostream>
#include <string>

#include "targets/offline_windows.h"
#include "targets/system.h"

namespace quil::scan_cli {

// Puts back what the journal at `path` says, one line each on `out`;
// problems go to `err`. Returns the exit status: 0 all put back, 1 some
// left as they were, 2 a journal that cannot be read or has problems.
int RunUndo(const System& sys, const std::string& path, std::ostream& out,
            std::ostream& err, InstallationFinder* finder);

}  // namespace quil::scan_cli

#endif  // QUIL_APP_SCAN_UNDO_H_
