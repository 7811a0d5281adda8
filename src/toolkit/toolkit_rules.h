// Rules that every window toolkit follows alike, kept here once so that
// the backends cannot drift apart: which controls take the focus, and how
// a scroll bar's value is bounded and stepped, where a sorted list puts a
// new item.

#ifndef QUIL_TOOLKIT_TOOLKIT_RULES_H_
#define QUIL_TOOLKIT_TOOLKIT_RULES_H_

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/toolkit.h"

namespace quil::ui {

// Labels and frames never take the focus; every other control can.
bool TakesFocus(ControlKind kind);

// `value` within the bar's range. A bar's minimum may lie above its
// maximum (the value falls towards the right end); the range is the same.
int32_t ClampScroll(const ControlLayout& bar, int32_t value);

// What a user does to a scroll bar in one go.
enum class ScrollStep {
  kLineLeft,  // an arrow: the small change
  kLineRight,
  kPageLeft,  // the trough beside the thumb: the large change
  kPageRight,
  kLeftEnd,  // Home and End
  kRightEnd,
};

// The value after `step` from `current`, within the range. Leftwards
// moves towards the minimum, whichever way the range runs.
int32_t ScrollAfterStep(const ControlLayout& bar, int32_t current,
                        ScrollStep step);

// Where a sorted list of `count` items, `item_at(i)` the one at `i`, puts
// `item`: after every item that does not sort after it (ascending, blind to
// the case of ASCII letters), so that items added alike keep their order.
int32_t SortedInsertIndex(const std::string& item, int32_t count,
                          const std::function<std::string(int32_t)>& item_at);

}  // namespace quil::ui

#endif  // QUIL_TOOLKIT_TOOLKIT_RULES_H_
