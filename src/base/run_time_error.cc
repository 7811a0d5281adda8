/*
 * Builds the exception that carries a run-time error number, with a message made from
 * DescribeError's phrase for that number and, when given, a detail after a colon. The number and
 * the detail are also stored on their own, apart from the message.
 */
#include "base/run_time_error.h"

namespace quil {

// The base class is built before the members, so the message is made from the parameters, not from
// number_ and detail_. An empty detail leaves out the colon too.
RunTimeError::RunTimeError(int16_t number, const std::string& detail)
    : std::runtime_error(detail.empty()
                             ? DescribeError(number)
                             : DescribeError(number) + ": " + detail),
      number_(number),
      detail_(detail) {}

// The phrases have no capital or full stop, so they can stand alone or be followed by a detail.
std::string DescribeError(int16_t number) {
  switch (number) {
    case err::kInvalidCall:
      return "invalid procedure call";
    case err::kOverflow:
      return "overflow";
    case err::kSubscriptOutOfRange:
      return "subscript out of range";
    case err::kDivisionByZero:
      return "division by zero";
    case err::kBadFileNameOrNumber:
      return "bad file name or number";
    case err::kFileNotFound:
      return "file not found";
    case err::kIoError:
      return "device I/O error";
    case err::kFileAlreadyExists:
      return "file already exists";
    case err::kBadRecordLength:
      return "bad record length";
    case err::kDiskFull:
      return "disk full";
    case err::kInputPastEnd:
      return "input past end of file";
    case err::kBadFileName:
      return "bad file name";
    case err::kTooManyFiles:
      return "too many files";
    case err::kDeviceUnavailable:
      return "device unavailable";
    case err::kAccessDenied:
      return "permission denied";
    case err::kDiskNotReady:
      return "disk not ready";
    case err::kMediaError:
      return "disk media error";
    case err::kPathFileAccess:
      return "path/file access error";
    case err::kPathNotFound:
      return "path not found";
    case err::kNotSignatures:
      return "the database does not decipher to signatures";
    case err::kProcessEnded:
      return "the process ended before it was examined";
    case err::kNotAJournal:
      return "not an undo journal of this version";
    // A number without a phrase still gives a usable message that shows its value.
    default:
      return "error " + std::to_string(number);
  }
}

}  // namespace quil
