// Small builders for windows described as data.

#ifndef QUIL_TOOLKIT_LAYOUT_H_
#define QUIL_TOOLKIT_LAYOUT_H_

#include <cstdint>
#include <string>

#include "toolkit/toolkit.h"

namespace quil::ui {

// One control of a form; the rest of its state as ControlLayout starts it.
ControlLayout MakeControl(ControlKind kind, const std::string& name,
                          int16_t index, const std::string& caption,
                          TwipsRect rect, const std::string& frame,
                          int16_t tab_index);

// A place and size given in pixels at 96 dpi, in twips.
TwipsRect PixelRect(int32_t left, int32_t top, int32_t width, int32_t height);

}  // namespace quil::ui

#endif  // QUIL_TOOLKIT_LAYOUT_H_
