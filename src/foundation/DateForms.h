#pragma once
// The two textual forms in which stored and sent records carry dates:
// ISO 8601 UTC text in whole seconds ("2026-03-01T08:05:09Z"), and a number of
// seconds since 2001-01-01T00:00:00Z with fraction. Both read every date from
// 0001-01-01T00:00:00Z to 9999-12-31T23:59:59.999999Z. Also the date forms of HTTP
// headers. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/Clock.h"

namespace tavrin::foundation {

using runtime::WallTime;

// 2001-01-01T00:00:00Z, the origin of the numeric form.
inline constexpr WallTime kReferenceDate{std::chrono::seconds{978'307'200}};
// The first and the last date the forms carry: 0001-01-01T00:00:00Z and
// 9999-12-31T23:59:59.999999Z.
inline constexpr WallTime kEarliestDate{std::chrono::seconds{-62'135'596'800}};
inline constexpr WallTime kLatestDate{std::chrono::seconds{253'402'300'800} - std::chrono::microseconds{1}};

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; a fraction of a second is dropped (rounded down).
std::string formatIso8601Seconds(WallTime date);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, milliseconds rounded down.
std::string formatIso8601Milliseconds(WallTime date);

// Reads an internet date-time in whole seconds: "YYYY-MM-DDTHH:MM:SS" followed by
// "Z" or a "+HH:MM"/"-HH:MM" offset. A fraction of a second, a missing zone, an
// impossible calendar date or a date outside the years 0001-9999 gives nothing.
std::optional<WallTime> parseIso8601Seconds(std::string_view text);

// Reads an HTTP date exactly, in each of the three forms servers send: the current one
// ("Sun, 01 Mar 2026 08:05:09 GMT") and the two obsolete ones ("Sunday, 01-Mar-26
// 08:05:09 GMT" and "Sun Mar  1 08:05:09 2026"); anything else gives nothing. A two-digit
// year is the latest one not more than 50 years after `now`.
std::optional<WallTime> parseHttpDate(std::string_view text, WallTime now);

// Seconds since the reference date, as the double nearest to the date.
double referenceSecondsFromDate(WallTime date);

// The date a number of seconds since the reference date stands for, to the nearest
// microsecond (so dates in whole microseconds come back exactly). Nothing for a
// number that is not finite or lies outside the years 0001-9999.
std::optional<WallTime> dateFromReferenceSeconds(double seconds);

}  // namespace tavrin::foundation
