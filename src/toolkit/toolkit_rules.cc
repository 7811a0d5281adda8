/*
 * Stateless arithmetic on values the caller passes in: nothing here touches a widget, so the
 * caller applies each result itself. Both scroll functions order min and max before clamping,
 * which lets a range run either way.
 */
#include "toolkit/toolkit_rules.h"

#include <algorithm>

#include "base/text.h"

namespace quil::ui {

bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::kLabel && kind != ControlKind::kFrame;
}

int32_t ClampScroll(const ControlLayout& bar, int32_t value) {
  // Not std::clamp(value, min, max): undefined when min is above max.
  return std::clamp(value, std::min(bar.min, bar.max),
                    std::max(bar.min, bar.max));
}

int32_t ScrollAfterStep(const ControlLayout& bar, int32_t current,
                        ScrollStep step) {
  // The sign of a move to the right. With min 10 and max 0 it is -1, so a line right by a
  // small_change of 2 takes 6 to 4.
  const int32_t right = bar.max < bar.min ? -1 : 1;
  // In 64 bits: a step from near either end of 32 bits must not wrap.
  const auto moved = [&bar, current](int64_t delta) {
    const int64_t lo = std::min(bar.min, bar.max);
    const int64_t hi = std::max(bar.min, bar.max);
    return static_cast<int32_t>(std::clamp<int64_t>(current + delta, lo, hi));
  };
  switch (step) {
    case ScrollStep::kLineLeft:
      return moved(-int64_t{right} * bar.small_change);
    case ScrollStep::kLineRight:
      return moved(int64_t{right} * bar.small_change);
    case ScrollStep::kPageLeft:
      return moved(-int64_t{right} * bar.large_change);
    case ScrollStep::kPageRight:
      return moved(int64_t{right} * bar.large_change);
    case ScrollStep::kLeftEnd:
      return bar.min;
    case ScrollStep::kRightEnd:
      return bar.max;
  }
  // Reached only when step is none of the enumerators; current comes back unclamped.
  return current;
}

int32_t SortedInsertIndex(const std::string& item, int32_t count,
                          const std::function<std::string(int32_t)>& item_at) {
  int32_t low = 0;
  int32_t high = count;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    // Strictly less, so an equal item sends the search right: "b" into a, B, c probes 1, then 2,
    // and lands at 2.
    if (LessWithoutCase(item, item_at(middle))) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

}  // namespace quil::ui
