#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "runtime/BoundedCallPool.h"
#include "runtime/EventLoop.h"
#include "runtime/SerialQueue.h"
#include "runtime/Sleep.h"
#include "runtime/Spawn.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::runtime {
namespace {

using namespace std::chrono_literals;

TEST(PumpForTest, RunsDueWorkForTheDurationOnVirtualTime) {
  VirtualExecutor main;
  std::vector<int> ran;
  main.postAfter(3ms, [&] { ran.push_back(3); });
  main.postAfter(8ms, [&] { ran.push_back(8); });
  bool completed = false;
  main.post([&] { completed = main.pumpFor(5ms); });  // nested inside a job, as insertion does
  main.runUntilIdle();
  EXPECT_TRUE(completed);
  EXPECT_EQ(ran, (std::vector<int>{3}));
  EXPECT_EQ(main.clock().monotonicNow(), MonotonicTime{} + 5ms);
}

TEST(PumpForTest, StopsEarlyWhenTheCurrentTaskIsCancelledDuringThePump) {
  VirtualExecutor main;
  std::vector<bool> pumps;
  TaskHandle<> insertion = spawn(main, [&]() -> Task<> {
    for (int slice = 0; slice < 10; ++slice) {
      const bool whole = main.pumpFor(5ms);
      pumps.push_back(whole);
      if (!whole) break;
    }
    co_return;
  });
  main.postAfter(12ms, [&] { insertion.cancel(); });
  main.runUntilIdle();
  EXPECT_EQ(pumps, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(main.clock().monotonicNow(), MonotonicTime{} + 12ms);
}

TEST(PumpForTest, RealLoopPumpSeesCancellationFromAnotherThread) {
  EventLoop main;
  ThreadPool other(1);
  bool whole = true;
  auto handle = spawn(main, [&]() -> Task<> {
    whole = main.pumpFor(10min);  // would hang the test if cancellation were missed
    main.stop();
    co_return;
  });
  other.postAfter(5ms, [handle] { handle.cancel(); });
  main.run();
  EXPECT_FALSE(whole);
}

Task<> longPoll(std::vector<std::string>& log) {
  log.push_back("ensureRunning waits for health");
  co_await sleep(30s);
  log.push_back("ensureRunning resumed");
}

TEST(ActorTest, OperationsInterleaveAtSuspensionPointsAndReadersSeeEarlierWork) {
  // A model-server actor: stop must run while ensureRunning waits for its health check.
  VirtualExecutor background;
  SerialQueue actor(background);
  std::vector<std::string> log;
  bool running = true;
  auto ensureRunning = spawn(background, [&]() -> Task<> {
    co_await switchTo(actor);
    auto poll = longPoll(log);
    co_await poll;
  });
  auto stop = spawn(background, [&]() -> Task<> {
    co_await switchTo(actor);
    log.push_back(actor.isCurrent() ? "stop on actor" : "stop elsewhere");
    running = false;
    co_return;
  });
  background.runUntilIdle();
  EXPECT_TRUE(stop.isDone());
  EXPECT_FALSE(ensureRunning.isDone());
  EXPECT_FALSE(actor.sync([&] { return running; }));
  background.advance(30s);
  EXPECT_EQ(log, (std::vector<std::string>{"ensureRunning waits for health", "stop on actor",
                                           "ensureRunning resumed"}));
}

TEST(ActorTest, ACallerResumesOffTheActorAfterAnOperationReturns) {
  VirtualExecutor main;
  SerialQueue actor(main);
  int counter = 0;  // actor state
  auto increment = [&]() -> Task<int> {
    co_await switchTo(actor);
    co_return ++counter;
  };
  bool onActorAfterwards = true;
  int readBack = 0;
  spawn(main, [&]() -> Task<> {
    auto operation = increment();
    co_await operation;
    onActorAfterwards = actor.isCurrent();
    readBack = actor.sync([&] { return counter; });  // would throw if still inside the actor
  });
  main.runUntilIdle();
  EXPECT_FALSE(onActorAfterwards);
  EXPECT_EQ(readBack, 1);
}

TEST(BoundedCallPoolTest, ReturnsResultsInTimeAndDropsLateOnes) {
  BoundedCallPool pool(2);
  EXPECT_EQ(pool.callWithin(10s, [] { return 5; }), 5);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const std::optional<int> abandoned = pool.callWithin(20ms, [released] {
    released.wait();  // a target application that does not answer
    return 1;
  });
  EXPECT_FALSE(abandoned.has_value());
  EXPECT_EQ(pool.callWithin(10s, [] { return 6; }), 6);  // the other worker still serves
  release.set_value();
}

// Hangs the pool's only worker. On a loaded machine the worker may not pick a call up within
// its caller's limit, and such a call never runs: offer the hanging call until one started.
void hangTheOnlyWorker(BoundedCallPool& pool, const std::shared_future<void>& released) {
  std::atomic<bool> started{false};
  while (!started) {
    EXPECT_FALSE(pool.callWithin(10ms, [released, &started] {
      started = true;
      released.wait();
      return 1;
    }));
  }
}

TEST(BoundedCallPoolTest, CallerStaysBoundedWhenEveryWorkerHangs) {
  BoundedCallPool pool(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  hangTheOnlyWorker(pool, released);
  EXPECT_FALSE(pool.callWithin(10ms, [] { return 2; }));  // queued behind the hung call
  release.set_value();
}

TEST(BoundedCallPoolTest, ACallItsCallerGaveUpOnBeforeItStartedNeverRuns) {
  BoundedCallPool pool(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  hangTheOnlyWorker(pool, released);
  std::atomic<bool> ran{false};
  // The caller is told the call did not happen (a write it then does another way).
  EXPECT_FALSE(pool.callWithin(10ms, [&ran] {
    ran = true;
    return 2;
  }));
  release.set_value();
  EXPECT_EQ(pool.callWithin(10s, [] { return 3; }), 3);  // the worker is past the abandoned call
  EXPECT_FALSE(ran);
}

TEST(BoundedCallPoolTest, ErrorsOfTheCallReachTheCaller) {
  BoundedCallPool pool(1);
  EXPECT_THROW(pool.callWithin(10s, []() -> int { throw std::runtime_error("no element"); }),
               std::runtime_error);
}

}  // namespace
}  // namespace tavrin::runtime
