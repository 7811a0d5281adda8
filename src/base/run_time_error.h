// Run-time errors of the scanner core.
//
// File and number failures carry the numbers that the error-text table and
// the log lines know (53 file not found, 6 overflow, ...). Inside the core
// such a failure may travel as a RunTimeError from where it arises to the one
// place that traps it; it never crosses a seam and never reaches main().

#ifndef QUIL_BASE_RUN_TIME_ERROR_H_
#define QUIL_BASE_RUN_TIME_ERROR_H_

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quil {

// The error numbers the core raises or the seams report.
namespace err {
inline constexpr int16_t kNone = 0;
inline constexpr int16_t kInvalidCall = 5;
inline constexpr int16_t kOverflow = 6;
inline constexpr int16_t kSubscriptOutOfRange = 9;
inline constexpr int16_t kDivisionByZero = 11;
inline constexpr int16_t kBadFileNameOrNumber = 52;
inline constexpr int16_t kFileNotFound = 53;
inline constexpr int16_t kIoError = 57;
inline constexpr int16_t kFileAlreadyExists = 58;
inline constexpr int16_t kBadRecordLength = 59;
inline constexpr int16_t kDiskFull = 61;
inline constexpr int16_t kInputPastEnd = 62;
inline constexpr int16_t kBadFileName = 64;
inline constexpr int16_t kTooManyFiles = 67;
inline constexpr int16_t kDeviceUnavailable = 68;
inline constexpr int16_t kAccessDenied = 70;
inline constexpr int16_t kDiskNotReady = 71;
inline constexpr int16_t kMediaError = 72;
inline constexpr int16_t kPathFileAccess = 75;
inline constexpr int16_t kPathNotFound = 76;
// A remedy found another file under the name it was to act on.
inline constexpr int16_t kFileChanged = 1001;
// The walk found another folder, or a link, where it had listed a folder.
inline constexpr int16_t kFolderChanged = 1002;
// A deciphered database holds a record that no signature list makes: what
// a database deciphered with another password reads as.
inline constexpr int16_t kNotSignatures = 1003;
// A listed process ended before its program file could be read.
inline constexpr int16_t kProcessEnded = 1004;
// A file given as an undo journal is none, or one of a later version.
inline constexpr int16_t kNotAJournal = 1005;
}  // namespace err

class RunTimeError : public std::runtime_error {
 public:
  // `detail` is for developers' tools and messages; the scan's own texts
  // come from the number alone.
  explicit RunTimeError(int16_t number, const std::string& detail = {});

  int16_t number() const { return number_; }
  // The `detail` given; what() is the number's description and it.
  const std::string& detail() const { return detail_; }

 private:
  int16_t number_;
  std::string detail_;
};

// A short English description of a run-time error number, for the tools'
// messages ("overflow", "file not found", ...).
std::string DescribeError(int16_t number);

}  // namespace quil

#endif  // QUIL_BASE_RUN_TIME_ERROR_H_
