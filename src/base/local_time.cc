/*
 * Formats a LocalTime as zero-padded text, packs its hour into a number, reads the text back, and
 * shifts a time by minutes. ParseDateTime relies on the fixed positions that the padding gives.
 * AddMinutes turns the date into a day count through DaysFromCivil, adds in minutes and converts
 * back, so month ends and leap days need no carrying.
 */
#include "base/local_time.h"

#include <cstdio>

#include "base/numbers.h"

namespace quil {

namespace {

std::string TwoDigits(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(v));
  return buf;
}

std::string FourDigits(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(v));
  return buf;
}

bool IsLeapYear(int32_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int32_t DaysInMonth(int32_t y, int32_t m) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30,
                                      31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// The caller must have checked that `count` characters exist from `pos`; `*v` is written only when
// all are digits.
bool ReadDigits(std::string_view text, size_t pos, size_t count, int32_t* v) {
  int32_t value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  *v = value;
  return true;
}

}  // namespace

std::string FormatDate(const LocalTime& t) {
  return FourDigits(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day);
}

std::string FormatTime(const LocalTime& t) {
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" +
         TwoDigits(t.second);
}

std::string FormatDateTime(const LocalTime& t) {
  return FormatDate(t) + " " + FormatTime(t);
}

int32_t HourStamp(const LocalTime& t) {
  // Widened first: 2148 * 1000000 is already past 32 bits, and ToInt32 has to see the true value
  // to raise overflow.
  const int64_t stamp = static_cast<int64_t>(t.year) * 1000000 +
                        t.month * 10000 + t.day * 100 + t.hour;
  return ToInt32(stamp);
}

bool ParseDateTime(std::string_view text, LocalTime* t) {
  // yyyy-mm-dd hh:mm:ss
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' ||
      text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return false;
  }
  LocalTime r;
  if (!ReadDigits(text, 0, 4, &r.year) || !ReadDigits(text, 5, 2, &r.month) ||
      !ReadDigits(text, 8, 2, &r.day) || !ReadDigits(text, 11, 2, &r.hour) ||
      !ReadDigits(text, 14, 2, &r.minute) ||
      !ReadDigits(text, 17, 2, &r.second)) {
    return false;
  }
  // The month is tested before DaysInMonth indexes its table with it. Digits alone cannot be
  // negative, so the clock fields need only upper limits.
  if (r.month < 1 || r.month > 12 || r.day < 1 ||
      r.day > DaysInMonth(r.year, r.month) || r.hour > 23 || r.minute > 59 ||
      r.second > 59) {
    return false;
  }
  *t = r;
  return true;
}

// Days from 1970-01-01 to a date of the Gregorian calendar.
namespace {

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

LocalTime AddMinutes(const LocalTime& t, int32_t minutes) {
  int64_t total = DaysFromCivil(t.year, t.month, t.day) * 1440 + t.hour * 60 +
                  t.minute + minutes;
  // Division rounded down, not toward zero: a total of -1 gives day -1 and minute 1439.
  int64_t days = total >= 0 ? total / 1440 : (total - 1439) / 1440;
  const int64_t minute_of_day = total - days * 1440;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  // Takes the leap days out of the day number before dividing by 365; the last term keeps day
  // 146096, the era's last, in year 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  LocalTime r = t;
  r.year = static_cast<int32_t>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  r.month = static_cast<int32_t>(month);
  r.day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  r.hour = static_cast<int32_t>(minute_of_day / 60);
  r.minute = static_cast<int32_t>(minute_of_day % 60);
  return r;
}

}  // namespace quil
