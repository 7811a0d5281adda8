/*
 * Reads captions from left to right, taking '&' together with the character after it, so that a
 * doubled mark is never mistaken for an access key.
 */
#include "toolkit/access_key.h"

#include "base/text.h"

namespace quil::ui {

char AccessKey(std::string_view caption) {
  // Comparing i + 1 with the size also holds for an empty caption, and leaves a final '&' without
  // a key.
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      // Skips the pair: in "&&&Quit" the scan goes from 0 to 2, where the mark before 'Q' gives
      // 'q'.
      ++i;
      continue;
    }
    return AsciiLower(caption[i + 1]);
  }
  return 0;
}

std::string WithoutAccessMarks(std::string_view caption) {
  std::string out;
  out.reserve(caption.size());
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 == caption.size()) break;
      ++i;
    }
    out += caption[i];
  }
  return out;
}

std::string EscapeAccessMarks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

}  // namespace quil::ui
