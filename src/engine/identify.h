// Identification of one file against the whole signature table.

#ifndef QUIL_ENGINE_IDENTIFY_H_
#define QUIL_ENGINE_IDENTIFY_H_

#include <cstdint>
#include <functional>
#include <string>

#include "base/env.h"
#include "engine/scan_window.h"
#include "engine/work_record.h"
#include "sigdb/signature.h"

namespace quil {

// Applies the chosen action to the identified file `xfil`, whose name (and
// tolerance mark) is in `WorkText`. Returns whether identification's
// result stays true.
using ActionFn = std::function<bool(const std::string& xfil, std::string& WorkText)>;

// What identification reads and writes of the main window's state. The
// references must outlive the call.
struct IdentifyContext {
  Env& env;
  ScanWindow& window;
  SignatureTable& Signatures;
  int16_t LastSignatureIndex;
  WorkRecord& work;
  int16_t& FoundCount;
  int16_t tolerance;
  bool LogClean;
  ActionFn act;
};

// Tries the signatures in table order on `xfil`: a signature is tried only
// when the file's size lies in its window, then its fingerprint must match
// the checksum within the tolerance. The first match is logged ("path TAB
// identified as NAME"), counted and handed to the action. Returns true when
// the file was identified and the action did something to it.
//
// Returns false at once, showing nothing, while no scan runs. Yields to
// the window once per file, before any work. A failure to take the file's
// length (a file that vanished) is raised as a RunTimeError to the caller.
bool IdentifyFile(IdentifyContext& ctx, const std::string& xfil);

}  // namespace quil

#endif  // QUIL_ENGINE_IDENTIFY_H_
