#include <gtest/gtest.h>

#include <algorithm>

#include "shortcuts/HotkeyTestHarness.h"

namespace tavrin::shortcuts {
namespace {

using namespace std::chrono_literals;
using B = ShortcutBinding;

class HotkeyStallWatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.manager->startListening({{HotkeyAction::dictate, B::modifierOnly(54)}}));
    codes();
  }

  std::vector<std::string> codes() {
    rig.notices.clear();
    return rig.takeLogCodes();
  }

  HotkeyTestHarness rig;
};

TEST_F(HotkeyStallWatchdogTest, StartOnTheMainExecutorRegistersItsThreadForSampling) {
  EXPECT_TRUE(rig.sampler->registered);
}

TEST_F(HotkeyStallWatchdogTest, HealthyMainThreadNeverTouchesTheListener) {
  rig.advance(20s);
  EXPECT_TRUE(codes().empty());
  EXPECT_TRUE(rig.tap().isEnabled());
}

TEST_F(HotkeyStallWatchdogTest, StallDisablesTheListenerUntilTheMainThreadAnswers) {
  rig.advance(1s);
  rig.advance(6s, true);
  EXPECT_EQ(codes(),
            (std::vector<std::string>{"hotkey.tap.stall_backtrace", "hotkey.tap.stall_backtrace",
                                      "hotkey.tap.stall_backtrace", "hotkey.tap.stall_watchdog_disabled"}));
  EXPECT_FALSE(rig.tap().isEnabled());
  rig.advance(10s, true);
  EXPECT_TRUE(codes().empty());
  rig.advance(3s);
  EXPECT_EQ(rig.takeNotices(), "log:hotkey.tap.stall_watchdog_reenabled stallRecovery");
  EXPECT_TRUE(rig.tap().isEnabled());
  rig.advance(10s);
  EXPECT_EQ(rig.takeNotices(), "");
}

TEST_F(HotkeyStallWatchdogTest, BacktraceRecordsNumberTheirSamples) {
  rig.advance(1s);
  rig.advance(6s, true);
  std::vector<std::string> indices;
  for (const auto& record : rig.records) {
    if (record.eventCode == "hotkey.tap.stall_backtrace")
      indices.push_back(record.metadata.at("sampleIndex"));
  }
  EXPECT_EQ(indices, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
  EXPECT_EQ(rig.records.front().metadata.at("frames"), "0 tavrin frame + 4");
  EXPECT_EQ(rig.records.front().metadata.at("frameCount"), "1");
}

TEST_F(HotkeyStallWatchdogTest, SecondStallWithinFiveMinutesPauses) {
  struct Case {
    runtime::Duration gap;
    bool pauses;
  };
  for (const auto& c : {Case{290s, true}, Case{310s, false}}) {
    HotkeyTestHarness rig;
    ASSERT_TRUE(rig.manager->startListening({{HotkeyAction::dictate, B::modifierOnly(54)}}));
    rig.advance(1s);
    rig.advance(6s, true);
    rig.advance(c.gap);
    rig.advance(6s, true);
    auto pause = rig.manager->protectiveDisableInfo();
    EXPECT_EQ(pause.has_value(), c.pauses);
    if (pause) {
      EXPECT_EQ(pause->reason, "main_thread_stall_repeated");
    }
    EXPECT_FALSE(rig.tap().isEnabled());
  }
}

TEST_F(HotkeyStallWatchdogTest, AnsweredPingsOfferTheAutomaticResume) {
  rig.manager->enterProtectiveDisable("memory_pressure_critical", false, false);
  codes();
  rig.advance(28s);
  EXPECT_EQ(rig.takeNotices(), "");
  rig.advance(4s);
  EXPECT_EQ(rig.takeNotices(), "log:hotkey.tap.auto_resume_ready autoResume");
  codes();
  rig.advance(1s);
  rig.advance(6s, true);
  EXPECT_EQ(codes(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrin::shortcuts
