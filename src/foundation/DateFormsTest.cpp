#include "foundation/DateForms.h"

#include <gtest/gtest.h>

namespace tavrin::foundation {
namespace {

using namespace std::chrono;

constexpr WallTime kMarch2026{seconds{1'772'352'309}};  // 2026-03-01T08:05:09Z

TEST(DateFormsTest, FormatsIsoInWholeSecondsUtc) {
  struct Case {
    WallTime date;
    std::string_view expected;
  };
  const Case cases[] = {
      {kMarch2026, "2026-03-01T08:05:09Z"},     {kMarch2026 + milliseconds{999}, "2026-03-01T08:05:09Z"},
      {WallTime{}, "1970-01-01T00:00:00Z"},     {WallTime{} - milliseconds{1}, "1969-12-31T23:59:59Z"},
      {kReferenceDate, "2001-01-01T00:00:00Z"}, {WallTime{seconds{951'782'400}}, "2000-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatIso8601Seconds(c.date), c.expected);
  EXPECT_EQ(formatIso8601Milliseconds(kMarch2026 + microseconds{789'999}), "2026-03-01T08:05:09.789Z");
  EXPECT_EQ(formatIso8601Milliseconds(kMarch2026), "2026-03-01T08:05:09.000Z");
}

TEST(DateFormsTest, ReadsIsoStrictlyInWholeSeconds) {
  struct Case {
    std::string_view text;
    std::optional<WallTime> expected;
  };
  const Case cases[] = {
      {"2026-03-01T08:05:09Z", kMarch2026},
      {"2026-03-01T10:05:09+02:00", kMarch2026},
      {"2026-03-01T07:35:09-00:30", kMarch2026},
      {"2024-02-29T00:00:00Z", WallTime{seconds{1'709'164'800}}},
      {"2026-03-01T08:05:09.5Z", std::nullopt},
      {"2026-03-01T08:05:09.000Z", std::nullopt},
      {"2026-03-01T08:05:09", std::nullopt},
      {"2026-03-01t08:05:09Z", std::nullopt},
      {"2026-03-01T08:05:09z", std::nullopt},
      {"2026-03-01 08:05:09Z", std::nullopt},
      {"2026-03-01T08:05:09Zx", std::nullopt},
      {"2026-03-01T08:05:09+0200", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T08:60:00Z", std::nullopt},
      {"2026-03-01T08:05:60Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"+2026-03-01T08:05:09Z", std::nullopt},
      {"2026-3-01T08:05:09Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIso8601Seconds(c.text), c.expected) << c.text;
}

TEST(DateFormsTest, ReferenceSecondsCountFrom2001) {
  EXPECT_EQ(referenceSecondsFromDate(kReferenceDate), 0.0);
  EXPECT_EQ(referenceSecondsFromDate(kMarch2026), 794'045'109.0);
  EXPECT_EQ(referenceSecondsFromDate(kMarch2026 + milliseconds{250}), 794'045'109.25);
  EXPECT_EQ(referenceSecondsFromDate(kReferenceDate - milliseconds{500}), -0.5);
}

TEST(DateFormsTest, MicrosecondDatesSurviveTheNumberExactly) {
  for (auto offset : {microseconds{0}, microseconds{1}, microseconds{123'456}, microseconds{999'999},
                      -microseconds{1'234'567}, microseconds{-1}}) {
    for (WallTime base : {kMarch2026, kReferenceDate, WallTime{seconds{4'000'000'000}}, WallTime{}}) {
      const WallTime date = base + offset;
      EXPECT_EQ(dateFromReferenceSeconds(referenceSecondsFromDate(date)), date) << offset.count();
    }
  }
}

TEST(DateFormsTest, EveryNumberSurvivesTheDateExactly) {
  for (double seconds : {794'045'109.1234567, 794'045'109.123456789, 0.1, -0.3, 1e-9, 123.000000001,
                         794'045'109.9999999, -794'045'109.1234567, -0.000001}) {
    const auto date = dateFromReferenceSeconds(seconds);
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(referenceSecondsFromDate(*date), seconds) << seconds;
  }
}

TEST(DateFormsTest, RefusesNumbersOutsideTheRange) {
  EXPECT_EQ(dateFromReferenceSeconds(1e10), std::nullopt);
  EXPECT_EQ(dateFromReferenceSeconds(-1e10), std::nullopt);
  EXPECT_EQ(dateFromReferenceSeconds(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(dateFromReferenceSeconds(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

}  // namespace
}  // namespace tavrin::foundation
