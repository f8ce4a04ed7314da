/*
 * Converts between milliseconds since 1970 in UTC and ISO 8601 text. Parsing moves a Reader over
 * the text from left to right, and the first piece that does not fit ends the parse with nothing.
 * The date becomes a day count by plain arithmetic, so the machine's time zone plays no part.
 * Formatting goes through gmtime_r and writes exactly three millisecond digits.
 */
#include "service/time.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace pelorant::service {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last in its year.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the shifted year is 1969, era 4, year of era 369, day of year 306 and day of
  // era 135080; 4 * 146097 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysIn(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool done() const { return at_ == text_.size(); }
  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }
  // Exactly `width` digits.
  std::optional<int> digits(std::size_t width) {
    if (at_ + width > text_.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const char c = text_[at_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    // The cursor moves after all digits have passed, so a failed read leaves it where it was.
    at_ += width;
    return value;
  }
  // A fraction of a second after the point, in milliseconds (further digits are dropped).
  std::optional<int> fraction() {
    int ms = 0;
    std::size_t count = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      if (count < 3) ms = ms * 10 + (text_[at_] - '0');
      ++count;
      ++at_;
    }
    if (count == 0) return std::nullopt;
    // A short fraction is scaled up: ".5" is read as 5 and becomes 500, while ".1239" has already
    // stopped at 123.
    for (; count < 3; ++count) ms *= 10;
    return ms;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string formatTime(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  std::int64_t millis = ms % 1000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. For -1 this
  // gives second -1 and 999 ms, the last millisecond of 1969.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  const auto t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis));
  return text;
}

std::optional<std::int64_t> parseTime(std::string_view text) {
  Reader r(text);
  const auto year = r.digits(4);
  if (!year || !r.take('-')) return std::nullopt;
  const auto month = r.digits(2);
  if (!month || !r.take('-')) return std::nullopt;
  const auto day = r.digits(2);
  // The month range is tested before daysIn, which uses the month as an array index.
  if (!day || *month < 1 || *month > 12 || *day < 1 || static_cast<unsigned>(*day) > daysIn(*year, *month)) {
    return std::nullopt;
  }
  std::int64_t ms = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86'400'000;
  if (r.done()) return ms;
  if (!r.take('T') && !r.take(' ')) return std::nullopt;
  const auto hour = r.digits(2);
  if (!hour || !r.take(':')) return std::nullopt;
  const auto minute = r.digits(2);
  if (!minute || *hour > 23 || *minute > 59) return std::nullopt;
  int second = 0, millis = 0;
  if (r.take(':')) {
    const auto s = r.digits(2);
    if (!s || *s > 59) return std::nullopt;
    second = *s;
    if (r.take('.')) {
      const auto f = r.fraction();
      if (!f) return std::nullopt;
      millis = *f;
    }
  }
  ms += ((*hour * 60 + *minute) * 60 + second) * 1000LL + millis;
  if (r.done() || (r.take('Z') && r.done())) return ms;
  int sign = 0;
  if (r.take('+') || r.take(' ')) {
    sign = 1;
  } else if (r.take('-')) {
    sign = -1;
  } else {
    return std::nullopt;
  }
  const auto offsetHours = r.digits(2);
  if (!offsetHours) return std::nullopt;
  // The colon is optional, so the result of take is ignored.
  r.take(':');
  const auto offsetMinutes = r.digits(2);
  if (!offsetMinutes || !r.done() || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
  // Subtracting the offset turns local time into UTC: 10:00+01:00 is 09:00Z, and 10:00-02:00 is
  // 12:00Z.
  return ms - sign * (*offsetHours * 60 + *offsetMinutes) * 60'000LL;
}

}  // namespace pelorant::service
