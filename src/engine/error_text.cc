/*
 * Maps the number of a failed file operation to the short text that the fingerprint code writes
 * after the path and a TAB in a log line.
 */
#include "engine/error_text.h"

#include "base/run_time_error.h"
#include "base/text.h"

namespace quil {

// Total over all 16-bit numbers: a number without a case still gives a text that shows its value.
// The overflow error has no case here, so a file too long for a 32-bit size is logged as "nr. 6".
// The test compares these texts letter by letter, so a changed spelling breaks it.
std::string ErrorText(int16_t number) {
  // The texts are the scanner's own, spelling included.
  switch (number) {
    case err::kBadFileNameOrNumber:
      return "file name is quil";
    case err::kFileNotFound:
      return "file not found";
    case err::kIoError:
      return "I/O device error";
    case err::kFileAlreadyExists:
      return "file already exists";
    case err::kInputPastEnd:
      return "input past end";
    case err::kBadFileName:
      return "illegal file name";
    case err::kTooManyFiles:
      return "too many files";
    case err::kDeviceUnavailable:
      return "device not availabe";
    case err::kAccessDenied:
      return "access denied";
    case err::kDiskNotReady:
      return "harddisk/floppy not ready";
    case err::kMediaError:
      return "data carrier error";
    case err::kPathFileAccess:
      return "path/file access error";
    case err::kPathNotFound:
      return "path not found";
    case err::kFileChanged:
      return "file changed since it was identified";
    case err::kFolderChanged:
      return "folder changed since it was listed";
    case err::kProcessEnded:
      return "process ended before it was examined";
    default:
      return "nr." + SignedText(number);
  }
}

}  // namespace quil
