// The access keys of captions: "&x" marks x as the key that, with Alt,
// presses the control; "&&" is a literal ampersand. One home for the rule,
// so that every toolkit reads a caption the same way.

#ifndef QUIL_TOOLKIT_ACCESS_KEY_H_
#define QUIL_TOOLKIT_ACCESS_KEY_H_

#include <string>
#include <string_view>

namespace quil::ui {

// The character after the first single '&', with ASCII letters in lower
// case; 0 when the caption has none.
char AccessKey(std::string_view caption);

// The caption as it is shown: single '&' marks dropped, "&&" as one '&'.
std::string WithoutAccessMarks(std::string_view caption);

// A text to be shown as it is in a control that reads access keys: every
// '&' doubled.
std::string EscapeAccessMarks(std::string_view text);

}  // namespace quil::ui

#endif  // QUIL_TOOLKIT_ACCESS_KEY_H_
