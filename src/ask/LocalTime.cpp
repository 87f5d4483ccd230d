#include "ask/LocalTime.h"

#include <cstdio>
#include <cstdlib>

namespace tavrin::ask {
namespace {

std::optional<std::string> zoneAfterZoneinfo(std::string_view path) {
  constexpr std::string_view kFolder = "zoneinfo/";
  const auto at = path.find(kFolder);
  if (at == std::string_view::npos) return std::nullopt;
  path.remove_prefix(at + kFolder.size());
  // The right/ and posix/ trees hold the same zones with other leap-second rules.
  for (std::string_view tree : {"posix/", "right/"})
    if (path.starts_with(tree)) path.remove_prefix(tree.size());
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

}  // namespace

std::optional<std::string> timeZoneIdentifier(std::optional<std::string_view> tzVariable,
                                              std::optional<std::string_view> localtimeLinkTarget,
                                              std::optional<std::string_view> etcTimezone,
                                              const ZoneOffsetAt& zoneOffset,
                                              std::int64_t localOffsetSeconds) {
  const bool overridden = tzVariable.has_value();
  // With TZ set, the system's own zone may not be the one the local time is in.
  const auto counts = [&](std::string_view name) {
    const auto offset = zoneOffset(name);
    return offset && (!overridden || *offset == localOffsetSeconds);
  };
  if (tzVariable) {
    std::string_view tz = *tzVariable;
    if (tz.starts_with(':')) tz.remove_prefix(1);
    std::optional<std::string> named;
    if (tz.starts_with('/'))
      named = zoneAfterZoneinfo(tz);
    else if (!tz.empty())
      named = std::string(tz);
    if (named && counts(*named)) return named;
  }
  if (localtimeLinkTarget) {
    if (auto zone = zoneAfterZoneinfo(*localtimeLinkTarget); zone && (!overridden || counts(*zone)))
      return zone;
  }
  if (etcTimezone) {
    std::string_view text = *etcTimezone;
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t'))
      text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.empty() && counts(text)) return std::string(text);
  }
  return std::nullopt;
}

CivilTime civilTime(std::int64_t seconds) {
  const std::chrono::sys_seconds moment{std::chrono::seconds(seconds)};
  const auto day = std::chrono::floor<std::chrono::days>(moment);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{moment - day};
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

std::string iso8601DateTime(std::int64_t localSeconds, std::int64_t offsetSeconds) {
  const CivilTime t = civilTime(localSeconds);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::string result = text;
  if (offsetSeconds == 0) return result + "Z";
  const std::int64_t magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  std::snprintf(text, sizeof text, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+',
                static_cast<int>(magnitude / 3600), static_cast<int>(magnitude % 3600 / 60));
  return result + text;
}

}  // namespace tavrin::ask
