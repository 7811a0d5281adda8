// The working fields that identification and the fingerprint share. They
// live as long as the scanner's main window and keep their last values
// between files; each step sets a field before it reads it, except as noted.

#ifndef QUIL_ENGINE_WORK_RECORD_H_
#define QUIL_ENGINE_WORK_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>

#include "base/env.h"

namespace quil {

struct WorkRecord {
  std::string WorkText;
  int16_t SigIndex = 0;
  int32_t CharPos = 0;
  // Keeps an older value while the tolerance is 0.
  int32_t Difference = 0;
  char ByteBuffer = ' ';
  int32_t Weight = 0;
  int32_t BlockSum = 0;
  // Keeps the previous file's length when taking this file's length fails.
  int32_t FileLength = 0;
  // The file that identification read, while its action runs; nullopt when
  // it could not be told.
  std::optional<FileIdentity> Identified;
};

}  // namespace quil

#endif  // QUIL_ENGINE_WORK_RECORD_H_
