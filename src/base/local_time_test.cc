/*
 * Checks the texts, the hour stamp at the edge of 32 bits, and that parsing accepts a leap day but
 * refuses malformed or impossible dates.
 */
#include "base/local_time.h"

#include "base/run_time_error.h"
#include "gtest/gtest.h"

namespace quil {
namespace {

TEST(LocalTimeTest, FormatsDatesAndTimes) {
  const LocalTime t{2002, 10, 28, 14, 35, 7};
  EXPECT_EQ(FormatDate(t), "2002-10-28");
  EXPECT_EQ(FormatTime(t), "14:35:07");
  EXPECT_EQ(FormatDateTime(t), "2002-10-28 14:35:07");
  EXPECT_EQ(FormatDateTime({999, 1, 2, 3, 4, 5}), "0999-01-02 03:04:05");
}

TEST(LocalTimeTest, HourStampIsTenDigits) {
  EXPECT_EQ(HourStamp({2002, 10, 28, 14, 35, 7}), 2002102814);
  // Minutes and seconds do not reach the stamp, so it holds for the whole hour.
  EXPECT_EQ(HourStamp({2002, 10, 28, 14, 0, 0}), 2002102814);
  EXPECT_EQ(HourStamp({2147, 12, 31, 23, 59, 59}), 2147123123);
  try {
    HourStamp({2148, 1, 1, 0, 0, 0});
    // Reached only when nothing was thrown, which would otherwise pass unnoticed.
    ADD_FAILURE() << "the year 2148 must overflow";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), err::kOverflow);
  }
}

TEST(LocalTimeTest, ParsesOnlyRealDateTimes) {
  LocalTime t;
  ASSERT_TRUE(ParseDateTime("2024-02-29 23:59:59", &t));
  EXPECT_EQ(t, (LocalTime{2024, 2, 29, 23, 59, 59}));
  // One defect per text, such as February 29 in a common year, a one-digit month or a trailing
  // space.
  for (const char* bad :
       {"2023-02-29 00:00:00", "2024-13-01 00:00:00", "2024-00-10 00:00:00",
        "2024-01-01 24:00:00", "2024-01-01 00:60:00", "2024-01-01 00:00:60",
        "2024-01-01T00:00:00", "2024-1-01 00:00:00", "2024-01-01 00:00:00 ", "",
        "abcd-ef-gh ij:kl:mn"}) {
    EXPECT_FALSE(ParseDateTime(bad, &t)) << bad;
  }
}

}  // namespace
}  // namespace quil
