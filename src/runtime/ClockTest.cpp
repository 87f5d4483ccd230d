#include "runtime/Clock.h"

#include <gtest/gtest.h>

namespace tavrin::runtime {
namespace {

using namespace std::chrono_literals;

TEST(ManualClockTest, AdvancesWallAndMonotonicTogether) {
  ManualClock clock;
  const auto wall = clock.now();
  const auto mono = clock.monotonicNow();
  clock.advance(1500ms);
  EXPECT_EQ(clock.now() - wall, 1500ms);
  EXPECT_EQ(clock.monotonicNow() - mono, 1500ms);
}

TEST(ManualClockTest, SettingWallTimeLeavesMonotonicTimeAlone) {
  ManualClock clock;
  clock.advance(10s);
  const auto mono = clock.monotonicNow();
  const WallTime target{std::chrono::seconds{978'307'200}};  // 2001-01-01T00:00:00Z
  clock.setWall(target);
  EXPECT_EQ(clock.now(), target);
  EXPECT_EQ(clock.monotonicNow(), mono);
  clock.advance(2s);
  EXPECT_EQ(clock.now(), target + 2s);
}

}  // namespace
}  // namespace tavrin::runtime
