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

std::optional<WallTime> parseHttpDate(std::string_view text) {
  static constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return std::nullopt;
  if (std::find(std::begin(kDays), std::end(kDays), text.substr(0, 3)) == std::end(kDays))
    return std::nullopt;
  const auto monthAt = std::find(std::begin(kMonths), std::end(kMonths), text.substr(8, 3));
  const auto dayValue = digits(text, 5, 2);
  const auto yearValue = digits(text, 12, 4);
  const auto hour = digits(text, 17, 2);
  const auto minute = digits(text, 20, 2);
  const auto second = digits(text, 23, 2);
  if (monthAt == std::end(kMonths) || !dayValue || !yearValue || !hour || !minute || !second ||
      !expect(text, 7, ' ') || !expect(text, 11, ' ') || !expect(text, 16, ' ') || !expect(text, 19, ':') ||
      !expect(text, 22, ':') || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  const auto monthValue = static_cast<unsigned>(monthAt - std::begin(kMonths) + 1);
  const year_month_day ymd{year{*yearValue}, month{monthValue}, day{static_cast<unsigned>(*dayValue)}};
  if (!ymd.ok()) return std::nullopt;
  // A leap second is read as the second after it.
  const std::int64_t unixSeconds =
      sys_days{ymd}.time_since_epoch().count() * 86'400 + *hour * 3600 + *minute * 60 + *second;
  const WallTime date{seconds{unixSeconds}};
  if (!inRange(date)) return std::nullopt;
  return date;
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
