#include "shortcuts/TapLatencyBuckets.h"

#include <gtest/gtest.h>

#include "shortcuts/HotkeyTestHarness.h"

namespace tavrin::shortcuts {
namespace {

using namespace std::chrono_literals;
using Level = foundation::DiagnosticLog::Level;

TEST(TapLatencyBucketsTest, EdgesBelongToTheUpperBucket) {
  struct Case {
    double ms;
    TapLatencyBuckets expected;
  };
  const Case cases[] = {
      {0.5, {1, 0, 0, 0, 0, 0, 0.5}},   {1.0, {0, 1, 0, 0, 0, 0, 1.0}},   {5.0, {0, 0, 1, 0, 0, 0, 5.0}},
      {20.0, {0, 0, 0, 1, 0, 0, 20.0}}, {50.0, {0, 0, 0, 0, 1, 0, 50.0}}, {200.0, {0, 0, 0, 0, 0, 1, 200.0}},
  };
  for (const auto& c : cases) {
    TapLatencyBuckets buckets;
    buckets.record(c.ms);
    EXPECT_EQ(buckets, c.expected) << c.ms;
  }
}

TEST(TapLatencyBucketsTest, RecordOfAFlush) {
  TapLatencyBuckets buckets;
  for (double ms : {0.5, 5.0, 250.0}) buckets.record(ms);
  EXPECT_EQ(buckets.level(), Level::warning);
  EXPECT_EQ(buckets.metadata("periodic"), (foundation::DiagnosticLog::Metadata{{"reason", "periodic"},
                                                                               {"total", "3"},
                                                                               {"lt1ms", "1"},
                                                                               {"ms1to5", "0"},
                                                                               {"ms5to20", "1"},
                                                                               {"ms20to50", "0"},
                                                                               {"ms50to200", "0"},
                                                                               {"gt200ms", "1"},
                                                                               {"maxMs", "250.0"}}));
  TapLatencyBuckets quick;
  quick.record(49.9);
  EXPECT_EQ(quick.level(), Level::info);
}

TEST(TapLatencyBucketsTest, PeriodicFlushLogsOnlyPeriodsWithEvents) {
  HotkeyTestHarness rig;
  ASSERT_TRUE(rig.manager->startListening({{HotkeyAction::dictate, ShortcutBinding::modifierOnly(54)}}));
  rig.manager->startLatencyFlushTimer();
  rig.takeLogCodes();
  TestKeyboard keys;
  rig.tap().send(keys.press(54));
  rig.tap().send(keys.release(54));
  rig.advance(30s);
  ASSERT_EQ(rig.records.size(), 1u);
  EXPECT_EQ(rig.records[0].eventCode, "hotkey.tap.latency_histogram");
  EXPECT_EQ(rig.records[0].metadata.at("total"), "2");
  EXPECT_EQ(rig.records[0].metadata.at("reason"), "periodic");
  rig.takeLogCodes();
  rig.advance(30s);
  EXPECT_TRUE(rig.takeLogCodes().empty());
}

}  // namespace
}  // namespace tavrin::shortcuts
