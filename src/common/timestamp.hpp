#pragma once

#include <chrono>
#include <string>

namespace pelorant::host {

/// RFC 3339 in UTC with milliseconds and the suffix Z: "2026-03-07T14:05:09.123Z".
std::string utcTimestamp(std::chrono::system_clock::time_point when);

}  // namespace pelorant::host
