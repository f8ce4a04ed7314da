/*
 * Splits a clock value into whole seconds and milliseconds and formats the seconds as UTC.
 */
#include "common/timestamp.hpp"

#include <cstdio>
#include <ctime>

namespace pelorant::host {

std::string utcTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto millis = floor<milliseconds>(when).time_since_epoch().count();
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  long rest = static_cast<long>(millis % 1000);
  // Division truncates toward zero, so times before 1970 leave a negative rest: -1 ms becomes
  // second -1 with rest 999, printed as 1969-12-31T23:59:59.999Z.
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, rest);
  return text;
}

}  // namespace pelorant::host
