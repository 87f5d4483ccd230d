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
      {"9999-12-31T23:59:59Z", WallTime{seconds{253'402'300'799}}},
      {"0001-01-01T00:00:00Z", kEarliestDate},
      {"0001-01-01T00:00:00+00:01", std::nullopt},
      {"0000-12-31T23:59:59Z", std::nullopt},
      {"9999-12-31T23:59:59-00:01", std::nullopt},
      {"+2026-03-01T08:05:09Z", std::nullopt},
      {"2026-3-01T08:05:09Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIso8601Seconds(c.text), c.expected) << c.text;
}

TEST(DateFormsTest, ReadsTheThreeHttpDateFormsExactly) {
  struct Case {
    std::string_view text;
    std::optional<WallTime> expected;
  };
  const Case cases[] = {
      {"Sun, 01 Mar 2026 08:05:09 GMT", kMarch2026},
      {"Thu, 29 Feb 2024 00:00:00 GMT", WallTime{seconds{1'709'164'800}}},
      {"Sun, 01 Mar 2026 08:05:09 UTC", std::nullopt},
      {"Sun, 1 Mar 2026 08:05:09 GMT", std::nullopt},
      {"Sunday, 01-Mar-26 08:05:09 GMT", kMarch2026},
      {"Sun Mar  1 08:05:09 2026", kMarch2026},
      {"Thursday, 29-Feb-24 00:00:00 GMT", WallTime{seconds{1'709'164'800}}},
      {"Thu Feb 29 00:00:00 2024", WallTime{seconds{1'709'164'800}}},
      // Two digits more than 50 years ahead stand for the century before.
      {"Saturday, 01-Mar-80 08:05:09 GMT", WallTime{seconds{320'745'909}}},
      {"Sun, 01-Mar-26 08:05:09 GMT", std::nullopt},
      {"Sunday, 01 Mar 2026 08:05:09 GMT", std::nullopt},
      {"Sunday, 01-Mar-26 08:05:09 UTC", std::nullopt},
      {"Sun Mar 01 08:05:09 2026", kMarch2026},
      {"Sun Mar 1 08:05:09 2026", std::nullopt},
      {"Sun Mar  1 08:05:09 26", std::nullopt},
      {"Sun, Mar  1 08:05:09 2026", std::nullopt},
      {"Xyz, 01 Mar 2026 08:05:09 GMT", std::nullopt},
      {"Sun, 01 Mrz 2026 08:05:09 GMT", std::nullopt},
      {"Wed, 29 Feb 2023 00:00:00 GMT", std::nullopt},
      {"Sun, 01 Mar 2026 24:00:00 GMT", std::nullopt},
      {"Sun, 01 Mar 2026 08:05:09 GMT ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseHttpDate(c.text, kMarch2026), c.expected) << c.text;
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

TEST(DateFormsTest, NumbersReadToTheNearestMicrosecond) {
  struct Case {
    double seconds;
    microseconds sinceReference;
  };
  const Case cases[] = {
      {794'045'109.1234567, microseconds{794'045'109'123'457}},
      {0.1, microseconds{100'000}},
      {-0.3, microseconds{-300'000}},
      {1e-9, microseconds{0}},
      {-0.000001, microseconds{-1}},
      {794'045'109.9999999, microseconds{794'045'110'000'000}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dateFromReferenceSeconds(c.seconds), kReferenceDate + c.sinceReference) << c.seconds;
  }
}

TEST(DateFormsTest, TheFirstAndTheLastDateSurviveBothForms) {
  struct Case {
    WallTime date;
    std::string_view iso;
  };
  const Case cases[] = {{kEarliestDate, "0001-01-01T00:00:00Z"},
                        {WallTime{seconds{253'402'300'799}}, "9999-12-31T23:59:59Z"}};
  for (const auto& c : cases) {
    EXPECT_EQ(formatIso8601Seconds(c.date), c.iso);
    EXPECT_EQ(parseIso8601Seconds(c.iso), c.date) << c.iso;
    EXPECT_EQ(dateFromReferenceSeconds(referenceSecondsFromDate(c.date)), c.date) << c.iso;
  }
  EXPECT_EQ(formatIso8601Milliseconds(kLatestDate), "9999-12-31T23:59:59.999Z");
}

TEST(DateFormsTest, RefusesNumbersOutsideTheRange) {
  const double earliest = referenceSecondsFromDate(kEarliestDate);
  const double latest = referenceSecondsFromDate(WallTime{seconds{253'402'300'799}});
  for (double seconds : {earliest - 1, latest + 1, 1e12, -1e12, 1e300, -1e300,
                         std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(dateFromReferenceSeconds(seconds), std::nullopt) << seconds;
  }
  EXPECT_NE(dateFromReferenceSeconds(1e10), std::nullopt) << "the year 2317";
}

}  // namespace
}  // namespace tavrin::foundation
