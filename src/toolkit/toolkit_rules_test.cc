/*
 * Table-driven checks of scroll clamping, scroll stepping and sorted insertion. Each test loops
 * over its rows, calls one function per row and prints the row's input on a mismatch, so one bad
 * row does not hide the others.
 */
#include "toolkit/toolkit_rules.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace quil::ui {
namespace {

// Fields not set here keep the defaults of ControlLayout. The scroll functions read only the range
// and the two changes, not the kind.
ControlLayout Bar(int32_t min, int32_t max, int32_t small, int32_t large) {
  ControlLayout bar;
  bar.kind = ControlKind::kHScrollBar;
  bar.min = min;
  bar.max = max;
  bar.small_change = small;
  bar.large_change = large;
  return bar;
}

TEST(ToolkitRulesTest, ScrollValuesStayInTheRangeWhicheverWayItRuns) {
  // A value inside, below and above a rising range, then the same for a falling one. In the last
  // row min equals max, so 9 can only become 4.
  const struct {
    ControlLayout bar;
    int32_t value;
    int32_t clamped;
  } cases[] = {
      {Bar(1, 10, 1, 3), 5, 5},   {Bar(1, 10, 1, 3), 0, 1},
      {Bar(1, 10, 1, 3), 11, 10}, {Bar(10, 0, 2, 5), 3, 3},
      {Bar(10, 0, 2, 5), 12, 10}, {Bar(10, 0, 2, 5), -1, 0},
      {Bar(4, 4, 1, 1), 9, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClampScroll(c.bar, c.value), c.clamped)
        << c.bar.min << ".." << c.bar.max << " " << c.value;
  }
}

TEST(ToolkitRulesTest, StepsMoveByTheChangesTowardsTheirEnd) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // Steps that would overshoot stop at the end: 9 plus a page of 3 gives 10, not 12. The last row
  // adds kMax to kMax - 1, a sum that does not fit in 32 bits and must still end at kMax.
  const struct {
    ControlLayout bar;
    int32_t from;
    ScrollStep step;
    int32_t to;
  } cases[] = {
      {Bar(1, 10, 1, 3), 5, ScrollStep::kLineRight, 6},
      {Bar(1, 10, 1, 3), 5, ScrollStep::kLineLeft, 4},
      {Bar(1, 10, 1, 3), 5, ScrollStep::kPageRight, 8},
      {Bar(1, 10, 1, 3), 9, ScrollStep::kPageRight, 10},
      {Bar(1, 10, 1, 3), 2, ScrollStep::kPageLeft, 1},
      {Bar(1, 10, 1, 3), 5, ScrollStep::kLeftEnd, 1},
      {Bar(1, 10, 1, 3), 5, ScrollStep::kRightEnd, 10},
      // Towards the right the value falls.
      {Bar(10, 0, 2, 5), 6, ScrollStep::kLineRight, 4},
      {Bar(10, 0, 2, 5), 6, ScrollStep::kPageLeft, 10},
      {Bar(10, 0, 2, 5), 6, ScrollStep::kRightEnd, 0},
      {Bar(0, kMax, 1, kMax), kMax - 1, ScrollStep::kPageRight, kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScrollAfterStep(c.bar, c.from, c.step), c.to)
        << c.bar.min << ".." << c.bar.max << " from " << c.from << " step "
        << static_cast<int>(c.step);
  }
}

// Each list is sorted as a sorted list keeps it; the item goes after its
// equals whatever their case, before the first item that sorts after it.
TEST(ToolkitRulesTest, SortedListsPutAnItemAfterItsEquals) {
  // In ASCII "[" lies between the upper and lower case letters, so the list "[x]", "a" is in order
  // only if letters compare as lower case.
  const struct {
    std::vector<std::string> items;
    const char* item;
    int32_t at;
  } cases[] = {
      {{}, "a", 0},
      {{"b"}, "a", 0},
      {{"b"}, "c", 1},
      {{"a", "B", "c"}, "b", 2},
      {{"a", "b", "B", "c"}, "B", 3},
      {{"Apple", "apple"}, "APPLE", 2},
      {{"ab", "abc"}, "AB", 1},
      {{"[x]", "a"}, "A", 2},
      {{"a", "c", "e", "g", "i", "k", "m"}, "h", 4},
  };
  for (const auto& c : cases) {
    int32_t asked = 0;
    const int32_t at = SortedInsertIndex(
        c.item, static_cast<int32_t>(c.items.size()), [&](int32_t i) {
          // Counts the probes; at() throws on an index outside the list, so a stray probe fails
          // the test.
          ++asked;
          return c.items.at(static_cast<size_t>(i));
        });
    EXPECT_EQ(at, c.at) << c.item;
    // Three probes are enough for the longest list, of seven items: "h" is compared with g, k and
    // i, and lands at 4. A scan from the front would need five.
    EXPECT_LE(asked, 3) << "a binary search: " << c.item;
  }
}

}  // namespace
}  // namespace quil::ui
