#pragma once
// The local time an Ask request states: the IANA name of the time zone and the moment in
// ISO 8601 with the zone's offset. The name and the offset come from the system (see
// currentLocalTime); the rules that read them are pure. Any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::ask {

// The offset from UTC, in seconds, of a named zone of the zone database at the moment asked
// about; none when no zone of the database has that name.
using ZoneOffsetAt = std::function<std::optional<std::int64_t>(std::string_view name)>;

// The zone database's name of the zone: from the TZ variable (a leading ':' removed; a path
// names the zone under a zoneinfo folder), else from the target of the /etc/localtime link
// (the part after "zoneinfo/"), else from the first line of /etc/timezone. A set TZ, even an
// empty one, overrides the system's zone: every name then counts only when it is a zone whose
// offset is `localOffsetSeconds`, the offset the local time is sent with, so a POSIX rule such
// as "CET-1CEST,M3.5.0,M10.5.0/3" is never sent as a name, nor beside the system's other zone.
// Without TZ, a name from /etc/timezone counts only when it is a zone. None when none names one.
std::optional<std::string> timeZoneIdentifier(std::optional<std::string_view> tzVariable,
                                              std::optional<std::string_view> localtimeLinkTarget,
                                              std::optional<std::string_view> etcTimezone,
                                              const ZoneOffsetAt& zoneOffset,
                                              std::int64_t localOffsetSeconds);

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

// The local time an Ask request states, read once from the system for one moment: the zone's
// name and the moment in that zone, with the offset both agree on.
struct LocalTime {
  std::optional<std::string> timeZone;
  std::string dateTime;
};
LocalTime currentLocalTime(std::chrono::system_clock::time_point moment);

}  // namespace tavrin::ask
