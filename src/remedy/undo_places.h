// Undo's places on the system the program runs on: its files and live
// registry, and for an entry of a rescue scan the installation's hives.

#ifndef QUIL_REMEDY_UNDO_PLACES_H_
#define QUIL_REMEDY_UNDO_PLACES_H_

#include <functional>
#include <memory>
#include <string>

#include "remedy/undo.h"
#include "targets/offline_windows.h"
#include "targets/system.h"

namespace quil {

// `native` (and `finder`, which may be null where installations are not
// opened offline) must outlive the result; `say` receives the lines a hive
// write has to tell (its backup).
std::unique_ptr<UndoPlaces> NewSystemUndoPlaces(
    const System& native, InstallationFinder* finder,
    std::function<void(const std::string&)> say);

}  // namespace quil

#endif  // QUIL_REMEDY_UNDO_PLACES_H_
