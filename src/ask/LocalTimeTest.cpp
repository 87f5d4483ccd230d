#include "ask/LocalTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "ask/SipHash.h"

namespace tavrin::ask {
namespace {

TEST(LocalTimeTest, TheZoneNameComesFromTZThenTheLocaltimeLinkThenEtcTimezone) {
  constexpr std::int64_t kCet = 3600;
  constexpr std::int64_t kEst = -5 * 3600;
  constexpr std::string_view kCetRule = "CET-1CEST,M3.5.0,M10.5.0/3";
  struct Case {
    std::optional<std::string_view> tz, link, etc;
    std::int64_t localOffset;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {":Europe/Berlin", "/usr/share/zoneinfo/Asia/Tokyo", "UTC", kCet, "Europe/Berlin"},
      {"America/New_York", std::nullopt, std::nullopt, kEst, "America/New_York"},
      {":/usr/share/zoneinfo/Europe/Paris", std::nullopt, std::nullopt, kCet, "Europe/Paris"},
      {std::nullopt, "../usr/share/zoneinfo/Asia/Tokyo", std::nullopt, 9 * 3600, "Asia/Tokyo"},
      {std::nullopt, "/usr/share/zoneinfo/posix/Europe/Oslo", std::nullopt, kCet, "Europe/Oslo"},
      {std::nullopt, "/etc/other", "Europe/Rome\n", kCet, "Europe/Rome"},
      {std::nullopt, std::nullopt, "  \n", 0, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt},
      {std::nullopt, "/etc/other", "Mars/Olympus\n", 0, std::nullopt},
      {"EST5EDT", std::nullopt, std::nullopt, kEst, "EST5EDT"},
      // A POSIX rule is no zone name; the system's zone is named only when it keeps the
      // rule's offset.
      {kCetRule, "/usr/share/zoneinfo/Europe/Berlin", std::nullopt, kCet, "Europe/Berlin"},
      {kCetRule, "/usr/share/zoneinfo/Etc/UTC", "Etc/UTC", kCet, std::nullopt},
      {kCetRule, std::nullopt, "Europe/Rome\n", kCet, "Europe/Rome"},
      {kCetRule, std::nullopt, std::nullopt, kCet, std::nullopt},
      // An empty TZ is UTC, not the system's zone.
      {"", "../usr/share/zoneinfo/Asia/Tokyo", std::nullopt, 0, std::nullopt},
      // A table of the zone database is no zone; local time is then UTC.
      {"zone.tab", std::nullopt, std::nullopt, 0, std::nullopt},
      {"zone.tab", "/usr/share/zoneinfo/Etc/UTC", std::nullopt, 0, "Etc/UTC"},
      // A zone TZ names that the local time does not follow is not sent.
      {"Europe/Berlin", "/usr/share/zoneinfo/Asia/Tokyo", std::nullopt, 0, std::nullopt},
  };
  const std::map<std::string, std::int64_t, std::less<>> zones = {
      {"Europe/Berlin", kCet}, {"Europe/Paris", kCet},
      {"Europe/Rome", kCet},   {"America/New_York", kEst},
      {"EST5EDT", kEst},       {"UTC", 0},
      {"Etc/UTC", 0},          {"Asia/Tokyo", 9 * 3600}};
  const auto offsetOf = [&zones](std::string_view name) -> std::optional<std::int64_t> {
    const auto found = zones.find(name);
    if (found == zones.end()) return std::nullopt;
    return found->second;
  };
  for (const auto& c : cases)
    EXPECT_EQ(timeZoneIdentifier(c.tz, c.link, c.etc, offsetOf, c.localOffset), c.expected)
        << c.tz.value_or("-") << " " << c.link.value_or("-") << " " << c.etc.value_or("-");
}

TEST(LocalTimeTest, DatesCarryTheOffsetWithAColonOrZ) {
  EXPECT_EQ(iso8601DateTime(1'765'589'405, 0), "2025-12-13T01:30:05Z");
  EXPECT_EQ(iso8601DateTime(1'765'589'405 + 3600, 3600), "2025-12-13T02:30:05+01:00");
  EXPECT_EQ(iso8601DateTime(1'765'589'405 - 16200, -16200), "2025-12-12T21:00:05-04:30");
  EXPECT_EQ(iso8601DateTime(0, 0), "1970-01-01T00:00:00Z");
}

// Sets TZ for the test's scope and puts back what was there.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* value) {
    if (const char* saved = std::getenv("TZ")) previous_ = saved;
    ::setenv("TZ", value, 1);
    ::tzset();
  }
  ~ScopedTZ() {
    if (previous_)
      ::setenv("TZ", previous_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(LocalTimeTest, TheSystemZoneNameAgreesWithTheOffsetSent) {
  const auto moment = std::chrono::system_clock::time_point(std::chrono::seconds(1'765'589'405));
  struct Case {
    const char* tz;
    std::string dateTime;
    std::optional<std::string> zone;  // none: any zone sent must keep the date's offset
  };
  const Case cases[] = {
      {":Asia/Kolkata", "2025-12-13T07:00:05+05:30", "Asia/Kolkata"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2025-12-13T02:30:05+01:00", std::nullopt},
      {"zone.tab", "2025-12-13T01:30:05Z", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    std::optional<LocalTime> local;
    {
      ScopedTZ tz(c.tz);
      local = currentLocalTime(moment);
    }
    EXPECT_EQ(local->dateTime, c.dateTime);
    if (c.zone) {
      EXPECT_EQ(local->timeZone, c.zone);
    } else if (local->timeZone) {
      // The system's own zone (/etc/localtime) is sent only where it keeps the same offset.
      ScopedTZ named((":" + *local->timeZone).c_str());
      EXPECT_EQ(currentLocalTime(moment).dateTime, c.dateTime) << *local->timeZone;
    }
    EXPECT_NE(local->timeZone, std::optional<std::string>(c.tz));
  }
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
