/*
 * Pins the exact wording of the error texts by literal number, so a renumbered constant or a
 * corrected spelling shows up as a failure.
 */
#include "engine/error_text.h"

#include "gtest/gtest.h"

namespace quil {
namespace {

TEST(ErrorTextTest, KnownNumbersAndFallback) {
  // The last rows take the fallback: 0 has no text of its own, and both ends of the 16-bit range
  // must print in full.
  const struct {
    int16_t number;
    const char* text;
  } cases[] = {
      {52, "file name is quil"},
      {53, "file not found"},
      {57, "I/O device error"},
      {58, "file already exists"},
      {62, "input past end"},
      {64, "illegal file name"},
      {67, "too many files"},
      {68, "device not availabe"},
      {70, "access denied"},
      {71, "harddisk/floppy not ready"},
      {72, "data carrier error"},
      {75, "path/file access error"},
      {76, "path not found"},
      {0, "nr. 0"},
      {5, "nr. 5"},
      {6, "nr. 6"},
      {-1, "nr.-1"},
      {32767, "nr. 32767"},
      {-32768, "nr.-32768"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorText(c.number), c.text) << c.number;
}

}  // namespace
}  // namespace quil
