// A calendar date and time of day in local time, to the second, and the
// texts made from it.

#ifndef QUIL_BASE_LOCAL_TIME_H_
#define QUIL_BASE_LOCAL_TIME_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quil {

struct LocalTime {
  int32_t year = 0;
  int32_t month = 0;   // 1..12
  int32_t day = 0;     // 1..31
  int32_t hour = 0;    // 0..23
  int32_t minute = 0;  // 0..59
  int32_t second = 0;  // 0..59

  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// "yyyy-mm-dd"
std::string FormatDate(const LocalTime& t);
// "hh:nn:ss", 24-hour clock
std::string FormatTime(const LocalTime& t);
// "yyyy-mm-dd hh:nn:ss"
std::string FormatDateTime(const LocalTime& t);

// The ten digits yyyymmddhh read as a signed 32-bit number, the stamp that
// keys the database cipher. A year of 2148 or later does not fit and raises
// RunTimeError 6.
int32_t HourStamp(const LocalTime& t);

// `t` with `minutes` added to its date and clock reading as they are
// written, whatever a zone's rules: the result is a text, and whether it
// exists as a local time somewhere is not asked.
LocalTime AddMinutes(const LocalTime& t, int32_t minutes);

// Parses "yyyy-mm-dd hh:mm:ss" strictly, with a real calendar date. False
// when the text is malformed.
bool ParseDateTime(std::string_view text, LocalTime* t);

}  // namespace quil

#endif  // QUIL_BASE_LOCAL_TIME_H_
