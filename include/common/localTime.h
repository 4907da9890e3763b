// A moment as the user's calendar shows it, through Windows' own conversions. Free of shared
// state: any thread.
#pragma once

#include <cstdint>

#include "windows.h"

// The local calendar fields of `secondsSinceEpoch` (seconds since 1970-01-01 00:00 UTC, the C
// library's count) in the time zone active now, with the daylight saving that zone has on that
// date. False, with every field 0, for a moment Windows cannot express: before 1601 or from
// 30828 on.
bool localSystemTime(std::int64_t secondsSinceEpoch, SYSTEMTIME& local);
