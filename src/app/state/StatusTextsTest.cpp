#include <gtest/gtest.h>

#include "app/state/HotkeyProtectionState.h"
#include "app/state/ModelWarmupStatus.h"

namespace tavrin::app {
namespace {

TEST(StatusTextsTest, ResumeDescriptionSaysSecondsBelowNinetyAndRoundedMinutesAbove) {
  struct Case {
    std::optional<double> delay;
    std::string_view expected;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {45, " in about 45 seconds"},
      {89.9, " in about 89 seconds"},
      {90, " in about 2 minutes"},
      {149, " in about 2 minutes"},
      {150, " in about 3 minutes"},
      {600, " in about 10 minutes"},
  };
  for (const auto& c : cases) {
    HotkeyProtectionState state{.reason = "stall", .autoResumeDelay = c.delay};
    EXPECT_EQ(state.resumeDescription(), c.expected) << c.delay.value_or(-1);
  }
}

TEST(StatusTextsTest, PercentTextRoundsHalvesAwayFromZero) {
  struct Case {
    std::optional<double> fraction;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {0.125, "13%"}, {0.004, "0%"}, {0.005, "1%"}, {1.0, "100%"}, {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ModelWarmupProgress progress{.fractionCompleted = c.fraction};
    EXPECT_EQ(progress.percentText(), c.expected) << c.fraction.value_or(-1);
  }
}

}  // namespace
}  // namespace tavrin::app
