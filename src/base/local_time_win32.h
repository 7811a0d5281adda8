// Local time by the zone's rules in force at each date, for the _win32.cc
// files.

#ifndef QUIL_BASE_LOCAL_TIME_WIN32_H_
#define QUIL_BASE_LOCAL_TIME_WIN32_H_

#include <windows.h>

#include "base/local_time.h"

namespace quil {

LocalTime FromSystemTime(const SYSTEMTIME& st);

// A file time as local time by the rules in force at that date, as
// localtime() does on other systems.
bool FileTimeToLocal(const FILETIME& utc, SYSTEMTIME* local);

// The file time of a local time, as mktime() reads it on other systems.
bool LocalToFileTime(const SYSTEMTIME& local, FILETIME* utc);

}  // namespace quil

#endif  // QUIL_BASE_LOCAL_TIME_WIN32_H_
