#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "runtime/VirtualExecutor.h"

namespace tavrin::runtime {
namespace {

using namespace std::chrono_literals;

TEST(TimerTest, RepeatingSixtySecondHeartbeatFiresOncePerIntervalOnVirtualTime) {
  VirtualExecutor executor;
  const MonotonicTime start = executor.clock().monotonicNow();
  std::vector<Duration> firedAt;
  Timer heartbeat = executor.scheduleRepeating(
      60s, [&](Timer&) { firedAt.push_back(executor.clock().monotonicNow() - start); });

  executor.advance(59s);
  EXPECT_TRUE(firedAt.empty());
  executor.advance(1s);
  executor.advance(10min);
  EXPECT_EQ(firedAt,
            (std::vector<Duration>{60s, 120s, 180s, 240s, 300s, 360s, 420s, 480s, 540s, 600s, 660s}));
  EXPECT_TRUE(heartbeat.isValid());

  heartbeat.invalidate();
  executor.advance(1h);
  EXPECT_EQ(firedAt.size(), 11u);
  EXPECT_FALSE(heartbeat.isValid());
}

TEST(TimerTest, ARepeatingTimerWithoutAPositiveIntervalStillLetsTimeMoveOn) {
  struct Case {
    const char* name;
    Duration interval;                      // at creation
    std::optional<Duration> rescheduledTo;  // after the first firing
  };
  const Case cases[] = {
      {"zero interval", 0s, std::nullopt},
      {"negative interval", -1s, std::nullopt},
      {"rescheduled to zero", 1us, 0s},
      {"rescheduled below zero", 1us, -5ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualExecutor executor;
    int fired = 0;
    Timer timer = executor.scheduleRepeating(c.interval, [&](Timer& self) {
      if (++fired == 1 && c.rescheduledTo) self.reschedule(*c.rescheduledTo);
    });
    executor.advance(1ms);  // must not spin inside the first firing
    EXPECT_GT(fired, 1);
    EXPECT_LE(fired, 12);
    timer.invalidate();
  }
}

TEST(TimerTest, ThirtySecondWatchdogFiresOnlyWhenNotCancelledInTime) {
  struct Case {
    const char* name;
    Duration cancelAfter;  // zero: never cancelled
    bool expectFired;
  };
  const Case cases[] = {
      {"cancelled early", 5s, false},
      {"cancelled just before", 29'999ms, false},
      {"never cancelled", 0s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualExecutor executor;
    int fired = 0;
    Timer watchdog = executor.postAfter(30s, [&] { ++fired; });
    if (c.cancelAfter > 0s) {
      executor.advance(c.cancelAfter);
      watchdog.invalidate();
    }
    executor.advance(2min);
    EXPECT_EQ(fired, c.expectFired ? 1 : 0);
    EXPECT_FALSE(watchdog.isValid());
  }
}

TEST(TimerTest, InvalidatingFromInsideOwnCallbackStopsFurtherFirings) {
  VirtualExecutor executor;
  int ticks = 0;
  Timer timer = executor.scheduleRepeating(1s, [&](Timer& self) {
    if (++ticks == 3) self.invalidate();
  });
  executor.advance(10s);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(timer.isValid());
}

TEST(TimerTest, RescheduleChangesTheIntervalOfARepeatingTimer) {
  VirtualExecutor executor;
  const MonotonicTime start = executor.clock().monotonicNow();
  std::vector<Duration> firedAt;
  Timer preview = executor.scheduleRepeating(
      400ms, [&](Timer&) { firedAt.push_back(executor.clock().monotonicNow() - start); });
  executor.advance(1s);  // 0.4, 0.8
  preview.reschedule(800ms);
  executor.advance(2s);  // 1.8, 2.6
  EXPECT_EQ(firedAt, (std::vector<Duration>{400ms, 800ms, 1800ms, 2600ms}));
}

TEST(TimerTest, OneShotRescheduledFromItsCallbackFiresAgainThenEnds) {
  VirtualExecutor executor;
  int fired = 0;
  Timer timer = executor.scheduleOnce(1s, [&](Timer& self) {
    if (++fired == 1) self.reschedule(5s);
  });
  executor.advance(1s);
  EXPECT_TRUE(timer.isValid());
  executor.advance(5s);
  EXPECT_EQ(fired, 2);
  EXPECT_FALSE(timer.isValid());
}

TEST(TimerTest, DueTimersAndDelayedPostsRunInTimeOrderWithTheClockAtTheirDueTime) {
  VirtualExecutor executor;
  const MonotonicTime start = executor.clock().monotonicNow();
  std::vector<std::pair<int, Duration>> runs;
  auto record = [&](int id) {
    return [&, id] { runs.emplace_back(id, executor.clock().monotonicNow() - start); };
  };
  executor.postAfter(3s, record(3));
  executor.postAfter(1s, record(1));
  executor.postAfter(2s, record(2));
  executor.postAfter(1s, record(11));  // same due time: posting order
  executor.post(record(0));
  executor.advance(5s);
  EXPECT_EQ(runs, (std::vector<std::pair<int, Duration>>{{0, 0s}, {1, 1s}, {11, 1s}, {2, 2s}, {3, 3s}}));
  EXPECT_EQ(executor.clock().monotonicNow() - start, 5s);
}

TEST(TimerTest, ReleasesTheCallbackOnInvalidate) {
  VirtualExecutor executor;
  auto payload = std::make_shared<int>(7);
  std::weak_ptr<int> weak = payload;
  Timer timer = executor.postAfter(1h, [payload = std::move(payload)] {});
  timer.invalidate();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace tavrin::runtime
