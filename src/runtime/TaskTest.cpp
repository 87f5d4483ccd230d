#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/EventLoop.h"
#include "runtime/KeptTasks.h"
#include "runtime/Sleep.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadPool.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::runtime {
namespace {

using namespace std::chrono_literals;

Task<int> answer() { co_return 42; }

Task<int> sleepThen(Duration duration, int value) {
  auto pause = sleep(duration);
  co_await pause;
  co_return value;
}

Task<std::string> failing() {
  co_await sleep(1s);
  throw std::runtime_error("broken");
}

TEST(TaskTest, SpawnStartsOnTheExecutorNotInline) {
  VirtualExecutor executor;
  bool started = false;
  bool onExecutor = false;
  auto handle = spawn(executor, [&]() -> Task<> {
    started = true;
    onExecutor = executor.isCurrent() && &currentExecutor() == &executor;
    co_return;
  });
  EXPECT_FALSE(started);
  executor.runUntilIdle();
  EXPECT_TRUE(started);
  EXPECT_TRUE(onExecutor);
  EXPECT_TRUE(handle.isDone());
}

TEST(TaskTest, ChildResultsAndErrorsReachTheAwaitingTask) {
  VirtualExecutor executor;
  int value = 0;
  std::string error;
  spawn(executor, [&]() -> Task<> {
    auto first = answer();
    auto second = sleepThen(5s, 8);
    value = co_await first;
    value += co_await second;
    try {
      auto broken = failing();
      co_await broken;
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
  });
  executor.advance(4s);
  EXPECT_EQ(value, 42);  // the second child is still asleep
  executor.advance(10s);
  EXPECT_EQ(value, 50);
  EXPECT_EQ(error, "broken");
}

TEST(TaskTest, CancellationDuringSleepWakesAtOnceWithCancellationError) {
  VirtualExecutor executor;
  const MonotonicTime start = executor.clock().monotonicNow();
  std::optional<Duration> wokeAfter;
  bool cancelled = false;
  auto handle = spawn(executor, [&]() -> Task<> {
    try {
      co_await sleep(1h);
    } catch (const CancellationError&) {
      cancelled = true;
    }
    wokeAfter = executor.clock().monotonicNow() - start;
  });
  executor.advance(750ms);
  handle.cancel();
  executor.runUntilIdle();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(wokeAfter, 750ms);
}

TEST(TaskTest, CancellationReachesChildrenAndTheirNextCheckThrows) {
  VirtualExecutor executor;
  std::vector<std::string> events;
  auto child = [&]() -> Task<> {
    events.push_back("child started");
    co_await sleep(10s);
    events.push_back("child slept");  // never reached
  };
  auto handle = spawn(executor, [&]() -> Task<> {
    auto inner = child();
    try {
      co_await inner;
    } catch (const CancellationError&) {
      events.push_back("child cancelled");
    }
    events.push_back(isCancelled() ? "parent sees cancellation" : "parent not cancelled");
    checkCancellation();
    events.push_back("after check");  // never reached
  });
  executor.advance(1s);
  handle.cancel();
  executor.advance(20s);
  EXPECT_EQ(events,
            (std::vector<std::string>{"child started", "child cancelled", "parent sees cancellation"}));
  EXPECT_TRUE(handle.isDone());
}

TEST(TaskTest, CancelledBeforeStartThrowsAtTheFirstWait) {
  VirtualExecutor executor;
  bool cancelled = false;
  auto handle = spawn(executor, [&]() -> Task<> {
    try {
      co_await sleep(1s);
    } catch (const CancellationError&) {
      cancelled = true;
    }
  });
  handle.cancel();
  executor.runUntilIdle();
  EXPECT_TRUE(cancelled);
}

TEST(TaskTest, NoCurrentTaskOutsideTasks) {
  VirtualExecutor executor;
  auto handle = spawn(executor, [&]() -> Task<> { co_await sleep(1s); });
  handle.cancel();
  executor.post([] { EXPECT_FALSE(isCancelled()); });
  executor.runUntilIdle();
  EXPECT_FALSE(isCancelled());
  EXPECT_NO_THROW(checkCancellation());
}

TEST(TaskTest, HopsBetweenMainLoopAndBackgroundPool) {
  EventLoop main;
  ThreadPool background(2);
  std::vector<bool> onMain, onBackground;
  auto heavy = [&]() -> Task<int> {
    co_await switchTo(background);
    onBackground.push_back(background.isCurrent());
    co_return 7;
  };
  spawn(main, [&]() -> Task<> {
    onMain.push_back(main.isCurrent());
    auto work = heavy();
    const int result = co_await work;  // the child ended on the pool; this task is back on main
    onMain.push_back(main.isCurrent() && result == 7);
    co_await switchTo(background);
    onBackground.push_back(background.isCurrent());
    co_await switchTo(main);
    onMain.push_back(main.isCurrent());
    main.stop();
  });
  main.run();
  EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(onBackground, (std::vector<bool>{true, true}));
}

struct Owner {
  int runs = 0;
};

TEST(TaskTest, WeakSpawnDoesNothingOnceTheOwnerIsGone) {
  VirtualExecutor executor;
  auto owner = std::make_shared<Owner>();
  std::weak_ptr<Owner> weak = owner;
  auto op = [](Owner& self) -> Task<> {
    ++self.runs;
    co_return;
  };
  spawnWeak(executor, weak, op);
  executor.runUntilIdle();
  EXPECT_EQ(owner->runs, 1);

  auto late = spawnWeak(executor, weak, op);
  owner.reset();
  executor.runUntilIdle();
  EXPECT_TRUE(late.isDone());
  EXPECT_TRUE(weak.expired());
}

TEST(TaskTest, WeakSpawnKeepsTheOwnerAliveOnlyWhileRunning) {
  VirtualExecutor executor;
  auto owner = std::make_shared<Owner>();
  std::weak_ptr<Owner> weak = owner;
  spawnWeak(executor, weak, [](Owner& self) -> Task<> {
    co_await sleep(3s);
    ++self.runs;
  });
  executor.runUntilIdle();
  owner.reset();
  EXPECT_FALSE(weak.expired());  // mid-run: the task still uses it
  executor.advance(3s);
  EXPECT_TRUE(weak.expired());
}

TEST(TaskTest, ASharedTaskRunsOnceForManyAwaiters) {
  VirtualExecutor executor;
  int runs = 0;
  auto refresh = spawn(executor, [&]() -> Task<int> {
    ++runs;
    co_await sleep(2s);
    co_return 5;
  });
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    spawn(executor, [&, refresh]() -> Task<> {
      const int value = co_await refresh;
      seen.push_back(value);
    });
  }
  executor.advance(2s);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, (std::vector<int>{5, 5, 5}));
}

TEST(TaskTest, CancellingOneAwaiterLeavesTheSharedRunAlone) {
  VirtualExecutor executor;
  auto shared = spawn(executor, [&]() -> Task<int> {
    co_await sleep(2s);
    co_return 9;
  });
  bool firstCancelled = false;
  int second = 0;
  auto first = spawn(executor, [&, shared]() -> Task<> {
    try {
      co_await shared;
    } catch (const CancellationError&) {
      firstCancelled = true;
    }
  });
  spawn(executor, [&, shared]() -> Task<> { second = co_await shared; });
  executor.advance(1s);
  first.cancel();
  executor.advance(1s);
  EXPECT_TRUE(firstCancelled);
  EXPECT_EQ(second, 9);
}

// An owner's kept tasks: a finished one is dropped when the next comes, and cancelling them
// all ends the ones still running.
TEST(TaskTest, KeptTasksDropTheFinishedAndCancelTheRunning) {
  VirtualExecutor executor;
  KeptTasks kept;
  kept.keep(spawn(executor, []() -> Task<> { co_return; }));
  executor.runUntilIdle();
  bool ended = false;
  bool cancelled = false;
  kept.keep(spawn(executor, [&]() -> Task<> {
    try {
      co_await sleep(1h);
      ended = true;
    } catch (const CancellationError&) {
      cancelled = true;
    }
  }));
  EXPECT_EQ(kept.size(), 1U);
  executor.runUntilIdle();
  kept.cancelAll();
  executor.runUntilIdle();
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(ended);
}

}  // namespace
}  // namespace tavrin::runtime
