#include "localTime.h"

namespace {

// A FILETIME counts 100-nanosecond intervals from 1601-01-01 UTC.
constexpr std::int64_t kIntervalsPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

}  // namespace

bool localSystemTime(std::int64_t secondsSinceEpoch, SYSTEMTIME& local) {
  local = SYSTEMTIME{};
  // FileTimeToSystemTime takes less than 2^63 intervals; nothing before 1601 has a FILETIME.
  if (secondsSinceEpoch < -kSecondsFrom1601To1970 ||
      secondsSinceEpoch > INT64_MAX / kIntervalsPerSecond - kSecondsFrom1601To1970) {
    return false;
  }
  const auto intervals = static_cast<std::uint64_t>((secondsSinceEpoch + kSecondsFrom1601To1970) * kIntervalsPerSecond);
  const FILETIME utcFile{static_cast<DWORD>(intervals & 0xFFFFFFFFu), static_cast<DWORD>(intervals >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME converted{};
  // Not FileTimeToLocalFileTime: it applies the offset of today, so a summer date read in winter
  // would be an hour off. Null asks for the zone active now with its rule for that date.
  if (!FileTimeToSystemTime(&utcFile, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &converted)) {
    return false;
  }
  local = converted;
  return true;
}
