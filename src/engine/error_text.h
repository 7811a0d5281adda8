// The short texts of file errors that go into log lines and outcome texts.

#ifndef QUIL_ENGINE_ERROR_TEXT_H_
#define QUIL_ENGINE_ERROR_TEXT_H_

#include <cstdint>
#include <string>

namespace quil {

// The text of error `number` ("file not found" for 53); for a number the
// table does not know, "nr." and the number with its sign place ("nr. 5",
// "nr.-1").
std::string ErrorText(int16_t number);

}  // namespace quil

#endif  // QUIL_ENGINE_ERROR_TEXT_H_
