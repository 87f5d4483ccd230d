#include "foundation/DateForms.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tavrin::foundation {
namespace {

using namespace std::chrono;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

bool inRange(WallTime date) { return date >= kEarliestDate && date <= kLatestDate; }

std::string format(WallTime date, bool milliseconds) {
  const auto secondsPoint = floor<seconds>(date);
  const auto dayPoint = floor<days>(secondsPoint);
  const year_month_day ymd{dayPoint};
  const hh_mm_ss<seconds> time{secondsPoint - dayPoint};
  char buffer[40];
  int length =
      std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                    static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                    static_cast<int>(time.seconds().count()));
  if (milliseconds) {
    const auto millis = floor<std::chrono::milliseconds>(date - secondsPoint).count();
    length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length), ".%03d",
                            static_cast<int>(millis));
  }
  return std::string{buffer, static_cast<std::size_t>(length)} + "Z";
}

// Reads exactly `width` decimal digits at `position`.
std::optional<int> digits(std::string_view text, std::size_t position, std::size_t width) {
  if (position + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = position; i < position + width; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool expect(std::string_view text, std::size_t position, char c) {
  return position < text.size() && text[position] == c;
}

// The double nearest to `whole` seconds plus `micros` microseconds, where both have
// the same sign and |micros| < 1e6.
double toSeconds(std::int64_t whole, std::int64_t micros) {
  return static_cast<double>(whole) + static_cast<double>(micros) / static_cast<double>(kMicrosPerSecond);
}

// The date of a day, a month's name ("Jan" ... "Dec") and a time "HH:MM:SS", when all
// of them are one; a leap second is read as the second after it.
std::optional<WallTime> dateOf(std::optional<int> yearValue, std::string_view monthName,
                               std::optional<int> dayValue, std::string_view time) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto monthAt = std::find(std::begin(kMonths), std::end(kMonths), monthName);
  const auto hour = digits(time, 0, 2);
  const auto minute = digits(time, 3, 2);
  const auto second = digits(time, 6, 2);
  if (monthAt == std::end(kMonths) || !yearValue || !dayValue || !hour || !minute || !second ||
      !expect(time, 2, ':') || !expect(time, 5, ':') || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  const auto monthValue = static_cast<unsigned>(monthAt - std::begin(kMonths) + 1);
  const year_month_day ymd{year{*yearValue}, month{monthValue}, day{static_cast<unsigned>(*dayValue)}};
  if (!ymd.ok()) return std::nullopt;
  const std::int64_t unixSeconds =
      sys_days{ymd}.time_since_epoch().count() * 86'400 + *hour * 3600 + *minute * 60 + *second;
  const WallTime date{seconds{unixSeconds}};
  if (!inRange(date)) return std::nullopt;
  return date;
}

}  // namespace

std::string formatIso8601Seconds(WallTime date) { return format(date, false); }

std::string formatIso8601Milliseconds(WallTime date) { return format(date, true); }

std::optional<WallTime> parseIso8601Seconds(std::string_view text) {
  const auto yearValue = digits(text, 0, 4);
  const auto monthValue = digits(text, 5, 2);
  const auto dayValue = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  if (!yearValue || !monthValue || !dayValue || !hour || !minute || !second || !expect(text, 4, '-') ||
      !expect(text, 7, '-') || !expect(text, 10, 'T') || !expect(text, 13, ':') || !expect(text, 16, ':')) {
    return std::nullopt;
  }
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const year_month_day ymd{year{*yearValue}, month{static_cast<unsigned>(*monthValue)},
                           day{static_cast<unsigned>(*dayValue)}};
  if (!ymd.ok()) return std::nullopt;

  std::int64_t offsetSeconds = 0;
  const std::string_view zone = text.substr(19);
  if (zone != "Z") {
    const auto offsetHours = digits(zone, 1, 2);
    const auto offsetMinutes = digits(zone, 4, 2);
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !offsetHours ||
        !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) {
      return std::nullopt;
    }
    offsetSeconds = (*offsetHours * 3600 + *offsetMinutes * 60) * (zone[0] == '-' ? -1 : 1);
  }
  const std::int64_t unixSeconds = sys_days{ymd}.time_since_epoch().count() * 86'400 + *hour * 3600 +
                                   *minute * 60 + *second - offsetSeconds;
  const WallTime date{seconds{unixSeconds}};
  if (!inRange(date)) return std::nullopt;
  return date;
}

std::optional<WallTime> parseHttpDate(std::string_view text, WallTime now) {
  static constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::string_view kLongDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                   "Friday", "Saturday", "Sunday"};
  const auto known = [](const auto& names, std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
  };
  // "Sun, 01 Mar 2026 08:05:09 GMT"
  if (text.size() == 29 && text.substr(3, 2) == ", " && text.substr(25) == " GMT" &&
      known(kDays, text.substr(0, 3)) && expect(text, 7, ' ') && expect(text, 11, ' ') &&
      expect(text, 16, ' ')) {
    return dateOf(digits(text, 12, 4), text.substr(8, 3), digits(text, 5, 2), text.substr(17, 8));
  }
  // "Sun Mar  1 08:05:09 2026", the day padded with a space.
  if (text.size() == 24 && known(kDays, text.substr(0, 3)) && expect(text, 3, ' ') && expect(text, 7, ' ') &&
      expect(text, 10, ' ') && expect(text, 19, ' ')) {
    const auto day = text[8] == ' ' ? digits(text, 9, 1) : digits(text, 8, 2);
    return dateOf(digits(text, 20, 4), text.substr(4, 3), day, text.substr(11, 8));
  }
  // "Sunday, 01-Mar-26 08:05:09 GMT": the century is the one that puts the date no more
  // than 50 years after `now`.
  const auto comma = text.find(", ");
  if (comma == std::string_view::npos || !known(kLongDays, text.substr(0, comma))) return std::nullopt;
  const std::string_view rest = text.substr(comma + 2);
  const auto shortYear = digits(rest, 7, 2);
  if (rest.size() != 22 || rest.substr(18) != " GMT" || !expect(rest, 2, '-') || !expect(rest, 6, '-') ||
      !expect(rest, 9, ' ') || !shortYear) {
    return std::nullopt;
  }
  const int thisYear = static_cast<int>(year_month_day{floor<days>(now)}.year());
  int fullYear = thisYear - thisYear % 100 + *shortYear;
  if (fullYear > thisYear + 50) fullYear -= 100;
  return dateOf(fullYear, rest.substr(3, 3), digits(rest, 0, 2), rest.substr(10, 8));
}

double referenceSecondsFromDate(WallTime date) {
  const std::int64_t micros = (date - kReferenceDate).count();
  return toSeconds(micros / kMicrosPerSecond, micros % kMicrosPerSecond);
}

std::optional<WallTime> dateFromReferenceSeconds(double seconds) {
  // Checked in doubles first, so the conversions below cannot overflow.
  const double earliest = referenceSecondsFromDate(kEarliestDate) - 1;
  const double latest = referenceSecondsFromDate(kLatestDate) + 1;
  if (!std::isfinite(seconds) || seconds < earliest || seconds > latest) return std::nullopt;
  // Whole and fraction share the sign, so both parts are exact.
  const double wholePart = std::trunc(seconds);
  const auto whole = static_cast<std::int64_t>(wholePart);
  const std::int64_t micros = std::llround((seconds - wholePart) * 1e6);
  const WallTime date = kReferenceDate + std::chrono::seconds{whole} + microseconds{micros};
  if (!inRange(date)) return std::nullopt;
  return date;
}

}  // namespace tavrin::foundation
