#pragma once
// Timestamps as the server writes them: ISO 8601 in UTC with milliseconds and a "Z"
// ("2026-01-01T00:00:00.000Z"), which survives being put into a query unencoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorant::service {

/// Milliseconds since 1970-01-01T00:00:00Z, now.
std::int64_t nowMs();

/// The ISO 8601 text of a time.
std::string formatTime(std::int64_t ms);

/// A date ("2026-01-01", read as UTC) or date and time ("2026-01-01T10:00", seconds and
/// fractions optional, "T" or a space between) with a zone of "Z", "+01:00", "+0100" or none
/// (read as UTC). A zone whose "+" arrived as a space, as it does from an unencoded query,
/// is read as "+". Nothing when the text is none of these or names no real date.
std::optional<std::int64_t> parseTime(std::string_view text);

}  // namespace pelorant::service
