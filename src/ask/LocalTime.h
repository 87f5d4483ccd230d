#pragma once
// The local time an Ask request states: the IANA name of the time zone and the moment in
// ISO 8601 with the zone's offset. The name and the offset come from the system (see
// currentTimeZoneIdentifier and localDateTime); the rules that read them are pure. Any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::ask {

// The zone database's name of the zone: from the TZ variable (a leading ':' removed; a path
// names the zone under a zoneinfo folder), else from the target of the /etc/localtime link
// (the part after "zoneinfo/"), else from the first line of /etc/timezone. A name from TZ or
// /etc/timezone counts only when `isZoneName` knows it, so a POSIX rule such as
// "CET-1CEST,M3.5.0,M10.5.0/3" is never sent as a name. None when none names one.
std::optional<std::string> timeZoneIdentifier(std::optional<std::string_view> tzVariable,
                                              std::optional<std::string_view> localtimeLinkTarget,
                                              std::optional<std::string_view> etcTimezone,
                                              const std::function<bool(std::string_view)>& isZoneName);

// The calendar date and wall time of a count of seconds since 1970-01-01T00:00:00.
struct CivilTime {
  int year = 1970;
  unsigned month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};
CivilTime civilTime(std::int64_t seconds);

// "2026-12-13T01:30:05+01:00"; "Z" for an offset of zero. `localSeconds` is the moment's
// local wall time as seconds since 1970-01-01T00:00:00 of that wall clock.
std::string iso8601DateTime(std::int64_t localSeconds, std::int64_t offsetSeconds);

// The system's zone name from the zone database; none when nothing names one.
std::optional<std::string> currentTimeZoneIdentifier();
// The moment in the system's local time zone.
std::string localDateTime(std::chrono::system_clock::time_point moment);

}  // namespace tavrin::ask
