// FILETIME and SYSTEMTIME conversions. The zone active now is the C library's (TZ, else the
// system's); its rules come from the zone database, so earlier years keep the offsets they had.
#include <cstdint>
#include <ctime>

#include "windows.h"

namespace {

constexpr std::uint64_t kIntervalsPerSecond = 10'000'000;
constexpr std::uint64_t kIntervalsPerMillisecond = 10'000;
// From 1601-01-01 to 1970-01-01, where the C library counts from.
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

SYSTEMTIME fields(const std::tm& calendar, WORD milliseconds) {
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(calendar.tm_year + 1900);
  time.wMonth = static_cast<WORD>(calendar.tm_mon + 1);
  time.wDayOfWeek = static_cast<WORD>(calendar.tm_wday);
  time.wDay = static_cast<WORD>(calendar.tm_mday);
  time.wHour = static_cast<WORD>(calendar.tm_hour);
  time.wMinute = static_cast<WORD>(calendar.tm_min);
  time.wSecond = static_cast<WORD>(calendar.tm_sec);
  time.wMilliseconds = milliseconds;
  return time;
}

BOOL invalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

extern "C" {

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (fileTime == nullptr || systemTime == nullptr) return invalid();
  const std::uint64_t intervals =
      (static_cast<std::uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
  if (intervals >= (std::uint64_t{1} << 63)) return invalid();
  const std::time_t seconds =
      static_cast<std::time_t>(static_cast<std::int64_t>(intervals / kIntervalsPerSecond) - kSecondsFrom1601To1970);
  std::tm utc{};
  if (gmtime_r(&seconds, &utc) == nullptr) return invalid();
  *systemTime = fields(utc, static_cast<WORD>(intervals / kIntervalsPerMillisecond % 1000));
  return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* universalTime,
                                     LPSYSTEMTIME localTime) {
  if (universalTime == nullptr || localTime == nullptr) return invalid();
  if (timeZone != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const SYSTEMTIME& in = *universalTime;
  if (in.wYear < kFirstYear || in.wYear > kLastYear || in.wMilliseconds > 999) return invalid();
  std::tm utc{};
  utc.tm_year = in.wYear - 1900;
  utc.tm_mon = in.wMonth - 1;
  utc.tm_mday = in.wDay;
  utc.tm_hour = in.wHour;
  utc.tm_min = in.wMinute;
  utc.tm_sec = in.wSecond;
  const std::tm asGiven = utc;
  const std::time_t seconds = timegm(&utc);
  // timegm carries fields out of range into the next ones (30 February becomes 2 March): fields it
  // changed named no moment.
  if (utc.tm_year != asGiven.tm_year || utc.tm_mon != asGiven.tm_mon || utc.tm_mday != asGiven.tm_mday ||
      utc.tm_hour != asGiven.tm_hour || utc.tm_min != asGiven.tm_min || utc.tm_sec != asGiven.tm_sec) {
    return invalid();
  }
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return invalid();
  *localTime = fields(local, in.wMilliseconds);
  return TRUE;
}

}  // extern "C"
