#include "itn/taggers/Time.h"

#include <gtest/gtest.h>

#include "itn/TaggerCase.h"

namespace tavrin::itn {
namespace {

TEST(TimeTest, WritesWholeClockTimes) {
  const TaggerCase cases[] = {
      {"seven thirty p m", "07:30 p.m."},
      {"quarter to one", "12:45"},
      {"ten to six in the evening", "05:50 p.m."},
      {"three thirty P S T", "03:30 PST"},
      {"seven thirty", "07:30"},
      {"three fifteen", "03:15"},
      {"seven five", "07:05"},
      {"seven oh five", "07:05"},
      {"seven o five", "07:05"},
      {"seven oh fifteen", std::nullopt},
      {"seven forty five p m", "07:45 p.m."},
      {"seven forty five PM", "07:45 P.M."},
      {"seven forty five P m", "07:45 p.m."},
      {"seven in the morning", "07:00 a.m."},
      {"four in the afternoon", "04:00 p.m."},
      {"seven in the evening", "07:00 p.m."},
      {"seven", std::nullopt},
      {"seven p m", "07:00 p.m."},
      {"fourteen g m t", "14:00 gmt"},
      {"twenty five p m", std::nullopt},
      {"seven thirty p m e s t", "07:30 p.m. est"},
      {"SEVEN THIRTY AM EST", "07:30 A.M. EST"},
      {"quarter past five", "05:15"},
      {"half past ten", "10:30"},
      {"quarter past thirteen", "13:15"},
      {"seven o'clock", "07:00"},
      {"seven oclock", "07:00"},
      {"ten to six", "05:50"},
      {"five minutes to twelve", "11:55"},
      {"ten fifteen", std::nullopt},
      {"ten oh five", "10:05"},
      {"ten fifteen p m", "10:15 p.m."},
      {"eleven thirty", std::nullopt},
      {"eleven thirty a m", "11:30 a.m."},
      {"twelve oh five", "12:05"},
      {"nine ten", "09:10"},
      {"seven thirty five five", std::nullopt},
      {"seven west", std::nullopt},
      {"e s t", std::nullopt},
      {"p m", std::nullopt},
  };
  expectTaggerCases(tagTime, cases);
}

TEST(TimeTest, FormatsTheFourShapes) {
  EXPECT_EQ(formatClockTime(7, 5, "", ""), "07:05");
  EXPECT_EQ(formatClockTime(12, 0, "p.m.", ""), "12:00 p.m.");
  EXPECT_EQ(formatClockTime(-1, 45, "", "gmt"), "-1:45 gmt");
  EXPECT_EQ(formatClockTime(3, 30, "a.m.", "PST"), "03:30 a.m. PST");
}

TEST(TimeTest, CutsATypedZoneAtCharacterBoundaries) {
  EXPECT_EQ(tagTime("SEVEN İ PST"), std::nullopt);
  EXPECT_EQ(tagTime("seven thirty ẞ"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::itn
