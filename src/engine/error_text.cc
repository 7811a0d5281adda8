#include "engine/error_text.h"

#include "base/text.h"

namespace quil {

std::string ErrorText(int16_t number) {
  // The texts are the scanner's own, spelling included.
  switch (number) {
    case 52: return "file name is quil";
    case 53: return "file not found";
    case 57: return "I/O device error";
    case 58: return "file already exists";
    case 62: return "input past end";
    case 64: return "illegal file name";
    case 67: return "too many files";
    case 68: return "device not availabe";
    case 70: return "access denied";
    case 71: return "harddisk/floppy not ready";
    case 72: return "data carrier error";
    case 75: return "path/file access error";
    case 76: return "path not found";
    case 1001: return "file changed since it was identified";
    case 1002: return "folder changed since it was listed";
    default: return "nr." + SignedText(number);
  }
}

}  // namespace quil
