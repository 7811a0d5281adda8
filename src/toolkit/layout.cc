/*
 * Builds the values that describe a form's controls and their places.
 */
#include "toolkit/layout.h"

namespace quil::ui {

ControlLayout MakeControl(ControlKind kind, const std::string& name,
                          int16_t index, const std::string& caption,
                          TwipsRect rect, const std::string& frame,
                          int16_t tab_index) {
  // Starts from a default ControlLayout, so fields without a parameter keep their defaults.
  ControlLayout c;
  c.kind = kind;
  c.name = name;
  c.index = index;
  c.caption = caption;
  c.rect = rect;
  c.frame = frame;
  c.tab_index = tab_index;
  return c;
}

// An inch has 1440 twips, so at 96 dpi a pixel is 15 and a width of 10 pixels becomes 150.
TwipsRect PixelRect(int32_t left, int32_t top, int32_t width, int32_t height) {
  return {left * kTwipsPerPixel, top * kTwipsPerPixel, width * kTwipsPerPixel,
          height * kTwipsPerPixel};
}

}  // namespace quil::ui
