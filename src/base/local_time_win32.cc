// Local time by the zone's rules in force at each date, for the Win32 file
// seam.

#include "base/local_time_win32.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/function_cast_win32.h"

namespace quil {

namespace {
constexpr int64_t kTicksPerMinute = int64_t{60} * 10000000;

int64_t Ticks(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) |
                              ft.dwLowDateTime);
}

FILETIME FromTicks(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

bool SameToTheSecond(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay &&
         a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// The zone's rules for `year`, with their history where the system keeps it.
// GetTimeZoneInformationForYear is looked up because systems before Vista
// lack it; they get the rules of today.
bool ZoneRulesForYear(WORD year, TIME_ZONE_INFORMATION* zone) {
  using ForYearFunction = BOOL(WINAPI*)(USHORT, DYNAMIC_TIME_ZONE_INFORMATION*,
                                        TIME_ZONE_INFORMATION*);
  static const ForYearFunction for_year =
      FunctionCast<ForYearFunction>(::GetProcAddress(
          ::GetModuleHandleA("kernel32.dll"), "GetTimeZoneInformationForYear"));
  if (for_year != nullptr && for_year(year, nullptr, zone)) return true;
  return ::GetTimeZoneInformation(zone) != TIME_ZONE_ID_INVALID;
}

}  // namespace

LocalTime FromSystemTime(const SYSTEMTIME& st) {
  LocalTime r;
  r.year = st.wYear;
  r.month = st.wMonth;
  r.day = st.wDay;
  r.hour = st.wHour;
  r.minute = st.wMinute;
  r.second = st.wSecond;
  return r;
}

// A file time as local time by the rules in force at that date, as
// localtime() does on other systems. FileTimeToLocalFileTime would take
// today's daylight-saving offset, so that half of all times read an hour
// off.
bool FileTimeToLocal(const FILETIME& utc, SYSTEMTIME* local) {
  SYSTEMTIME utc_st;
  TIME_ZONE_INFORMATION zone;
  return ::FileTimeToSystemTime(&utc, &utc_st) &&
         ZoneRulesForYear(utc_st.wYear, &zone) &&
         ::SystemTimeToTzSpecificLocalTime(&zone, &utc_st, local);
}

// The file time of a local time, as mktime() reads it on other systems. Of
// an hour that occurs twice when the clocks go back, the earlier instant is
// taken (both read back alike). An hour that the clocks skip is read with
// the offset in force before the change, so it reads back that much later
// and callers can tell.
bool LocalToFileTime(const SYSTEMTIME& local, FILETIME* utc) {
  TIME_ZONE_INFORMATION zone;
  FILETIME wall;
  if (!::SystemTimeToFileTime(&local, &wall) ||
      !ZoneRulesForYear(local.wYear, &zone)) {
    return false;
  }
  const int64_t candidates[] = {
      Ticks(wall) + (zone.Bias + zone.DaylightBias) * kTicksPerMinute,
      Ticks(wall) + (zone.Bias + zone.StandardBias) * kTicksPerMinute};
  std::optional<int64_t> exact;
  for (const int64_t candidate : candidates) {
    const FILETIME ft = FromTicks(candidate);
    SYSTEMTIME utc_st, back;
    if (!::FileTimeToSystemTime(&ft, &utc_st) ||
        !::SystemTimeToTzSpecificLocalTime(&zone, &utc_st, &back)) {
      return false;
    }
    if (SameToTheSecond(back, local) && (!exact || candidate < *exact)) {
      exact = candidate;
    }
  }
  *utc = FromTicks(exact ? *exact : std::max(candidates[0], candidates[1]));
  return true;
}
}  // namespace quil
