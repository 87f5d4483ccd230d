#include "foundation/SystemPressureMonitor.h"

#include <gtest/gtest.h>

#include "foundation/PressureTracker.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::foundation {
namespace {

using Level = SystemPressureMonitor::Level;
using Flag = MemoryPressureFlag;

TEST(SystemPressureMonitorTest, LevelFollowsTheStrongestFlag) {
  struct Case {
    MemoryPressureFlags flags;
    Level expected;
  };
  const Case cases[] = {
      {Flag::warning | Flag::critical, Level::critical},
      {static_cast<MemoryPressureFlags>(Flag::critical), Level::critical},
      {static_cast<MemoryPressureFlags>(Flag::warning), Level::warning},
      {Flag::normal | Flag::warning, Level::warning},
      {static_cast<MemoryPressureFlags>(Flag::normal), Level::normal},
      {0, Level::normal},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemPressureMonitor::levelFor(c.flags), c.expected) << int(c.flags);
}

TEST(SystemPressureMonitorTest, LevelsReadOnlyTheirExactRawValues) {
  for (const auto level : {Level::normal, Level::warning, Level::critical}) {
    EXPECT_EQ(SystemPressureMonitor::levelFromRawValue(SystemPressureMonitor::rawValue(level)), level);
  }
  for (const std::string_view text : {"Normal", "CRITICAL", "high", ""}) {
    EXPECT_FALSE(SystemPressureMonitor::levelFromRawValue(text)) << text;
  }
}

class FakeSource final : public MemoryPressureSource {
 public:
  int starts = 0;
  int cancels = 0;
  Deliver deliver;
  void start(Deliver d) override {
    ++starts;
    deliver = std::move(d);
  }
  void cancel() override { ++cancels; }
};

TEST(SystemPressureMonitorTest, EventsReachTheHandlerOnItsQueueAndStartIsOnce) {
  runtime::VirtualExecutor queue;
  std::vector<Level> seen;
  auto source = std::make_unique<FakeSource>();
  auto& fake = *source;
  {
    SystemPressureMonitor monitor(
        queue, [&](Level level) { seen.push_back(level); }, std::move(source));
    monitor.start();
    monitor.start();
    EXPECT_EQ(fake.starts, 1);
    fake.deliver(static_cast<MemoryPressureFlags>(Flag::warning));
    fake.deliver(static_cast<MemoryPressureFlags>(Flag::warning));
    fake.deliver(Flag::warning | Flag::critical);
    EXPECT_TRUE(seen.empty());
    queue.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<Level>{Level::warning, Level::warning, Level::critical}));
    EXPECT_EQ(fake.cancels, 0);
  }
}

TEST(PressureTrackerTest, RisesAtOnceAndFallsAfterTheAllClearWindow) {
  using std::chrono::seconds;
  const runtime::MonotonicTime t0{seconds{100}};
  struct Step {
    int atSeconds;
    bool some, full;
    std::optional<Level> reported;
  };
  const Step steps[] = {
      {0, false, false, std::nullopt},    {2, true, false, Level::warning},
      {4, true, false, std::nullopt},     {6, true, true, Level::critical},
      {8, false, false, std::nullopt},    {14, true, false, std::nullopt},
      {16, false, false, Level::warning}, {22, false, false, std::nullopt},
      {24, false, false, Level::normal},  {26, false, true, Level::critical},
      {36, false, false, Level::normal},
  };
  PressureTracker tracker;
  for (const auto& step : steps) {
    EXPECT_EQ(tracker.observe(t0 + seconds{step.atSeconds}, step.some, step.full), step.reported)
        << "at " << step.atSeconds << " s";
  }
}

}  // namespace
}  // namespace tavrin::foundation
