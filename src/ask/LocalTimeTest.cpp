#include "ask/LocalTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "ask/SipHash.h"

namespace tavrin::ask {
namespace {

TEST(LocalTimeTest, TheZoneNameComesFromTZThenTheLocaltimeLinkThenEtcTimezone) {
  struct Case {
    std::optional<std::string_view> tz, link, etc;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {":Europe/Berlin", "/usr/share/zoneinfo/Asia/Tokyo", "UTC", "Europe/Berlin"},
      {"America/New_York", std::nullopt, std::nullopt, "America/New_York"},
      {":/usr/share/zoneinfo/Europe/Paris", std::nullopt, std::nullopt, "Europe/Paris"},
      {"", "../usr/share/zoneinfo/Asia/Tokyo", std::nullopt, "Asia/Tokyo"},
      {std::nullopt, "/usr/share/zoneinfo/posix/Europe/Oslo", std::nullopt, "Europe/Oslo"},
      {std::nullopt, "/etc/other", "Europe/Rome\n", "Europe/Rome"},
      {std::nullopt, std::nullopt, "  \n", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      // A POSIX rule is no zone name: the link names the zone, or nothing does.
      {"CET-1CEST,M3.5.0,M10.5.0/3", "/usr/share/zoneinfo/Europe/Berlin", std::nullopt, "Europe/Berlin"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", std::nullopt, std::nullopt, std::nullopt},
      {"EST5EDT", std::nullopt, std::nullopt, "EST5EDT"},
      {std::nullopt, "/etc/other", "Mars/Olympus\n", std::nullopt},
  };
  const std::set<std::string, std::less<>> zones = {"Europe/Berlin", "America/New_York", "Europe/Rome", "UTC",
                                                    "EST5EDT"};
  const auto isZone = [&zones](std::string_view name) { return zones.contains(name); };
  for (const auto& c : cases)
    EXPECT_EQ(timeZoneIdentifier(c.tz, c.link, c.etc, isZone), c.expected)
        << c.tz.value_or("-") << c.link.value_or("-");
}

TEST(LocalTimeTest, DatesCarryTheOffsetWithAColonOrZ) {
  EXPECT_EQ(iso8601DateTime(1'765'589'405, 0), "2025-12-13T01:30:05Z");
  EXPECT_EQ(iso8601DateTime(1'765'589'405 + 3600, 3600), "2025-12-13T02:30:05+01:00");
  EXPECT_EQ(iso8601DateTime(1'765'589'405 - 16200, -16200), "2025-12-12T21:00:05-04:30");
  EXPECT_EQ(iso8601DateTime(0, 0), "1970-01-01T00:00:00Z");
}

TEST(LocalTimeTest, TheSystemZoneFollowsTZ) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  ::setenv("TZ", ":Asia/Kolkata", 1);
  ::tzset();
  EXPECT_EQ(currentTimeZoneIdentifier(), std::optional<std::string>("Asia/Kolkata"));
  EXPECT_EQ(localDateTime(std::chrono::system_clock::time_point(std::chrono::seconds(1'765'589'405))),
            "2025-12-13T07:00:05+05:30");
  if (saved)
    ::setenv("TZ", previous.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(SipHashTest, MatchesTheReferenceVectors) {
  const SipHashKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  std::string message;
  for (char i = 0; i < 15; ++i) message.push_back(i);
  EXPECT_EQ(sipHash24(key, ""), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(sipHash24(key, message.substr(0, 1)), 0x74f839c593dc67fdULL);
  EXPECT_EQ(sipHash24(key, message.substr(0, 8)), 0x93f5f5799a932462ULL);
  EXPECT_EQ(sipHash24(key, message), 0xa129ca6149be45e5ULL);
}

}  // namespace
}  // namespace tavrin::ask
