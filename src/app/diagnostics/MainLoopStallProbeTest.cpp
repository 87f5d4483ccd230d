#include "app/diagnostics/MainLoopStallProbe.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "runtime/VirtualExecutor.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;

TEST(MainLoopStallProbeTest, ReportsOnlyTheGapsOfAJobThatHeldTheLoopPastTheThreshold) {
  runtime::VirtualExecutor main;
  std::vector<runtime::Duration> gaps;
  {
    MainLoopStallProbe probe(main, 100ms, [&](runtime::Duration gap) { gaps.push_back(gap); });
    main.advance(1s);
    EXPECT_TRUE(gaps.empty()) << "a loop that answers every tick reports nothing";
    // Jobs that hold the loop 80 ms and 250 ms, as a blocking call would.
    for (const auto held : {80ms, 250ms}) {
      main.post([&main, held] { main.manualClock().advance(held); });
      main.advance(100ms);
    }
  }
  ASSERT_EQ(gaps.size(), 1U);
  EXPECT_GE(gaps.front(), 250ms);
  EXPECT_LT(gaps.front(), 250ms + 2 * MainLoopStallProbe::kInterval);
  const auto reported = gaps.size();
  main.advance(1s);
  EXPECT_EQ(gaps.size(), reported) << "a gone probe ticks no more";
}

TEST(MainLoopStallProbeTest, TakesItsThresholdInWholeMillisecondsFromTheEnvironment) {
  struct Case {
    const char* value;
    std::optional<runtime::Duration> expected;
  };
  for (const Case& row : {Case{"150", 150ms}, Case{"", std::nullopt}, Case{"0", std::nullopt},
                          Case{"-5", std::nullopt}, Case{"15ms", std::nullopt}}) {
    SCOPED_TRACE(row.value);
    ::setenv("TAVRIN_TEST_MAIN_LOOP_STALL_MS", row.value, 1);
    EXPECT_EQ(MainLoopStallProbe::thresholdFromEnvironment(), row.expected);
  }
  ::unsetenv("TAVRIN_TEST_MAIN_LOOP_STALL_MS");
  EXPECT_EQ(MainLoopStallProbe::thresholdFromEnvironment(), std::nullopt);
}

}  // namespace
}  // namespace tavrin::app
