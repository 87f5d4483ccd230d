#include "runtime/Race.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/VirtualExecutor.h"

namespace tavrin::runtime {
namespace {

using namespace std::chrono_literals;

// A child that records whether it was cancelled and when it ended.
Task<std::string> worker(std::string name, Duration takes, std::vector<std::string>& log) {
  try {
    auto work = sleep(takes);
    co_await work;
  } catch (const CancellationError&) {
    log.push_back(name + " cancelled");
    throw;
  }
  log.push_back(name + " done");
  co_return name;
}

TEST(RaceTest, FirstResultWinsAndTheLoserIsCancelledAndAwaited) {
  VirtualExecutor executor;
  std::vector<std::string> log;
  std::string winner;
  spawn(executor, [&]() -> Task<> {
    auto fast = worker("fast", 1s, log);
    auto slow = worker("slow", 5s, log);
    auto raced = race(std::move(slow), std::move(fast));
    winner = co_await raced;
    log.push_back("race returned");
  });
  executor.advance(1s);
  EXPECT_EQ(winner, "fast");
  EXPECT_EQ(log, (std::vector<std::string>{"fast done", "slow cancelled", "race returned"}));
}

TEST(RaceTest, WithTimeoutThrowsTimeoutErrorAfterTheLimit) {
  struct Case {
    const char* name;
    Duration takes;
    bool expectTimeout;
  };
  const Case cases[] = {{"in time", 29s, false}, {"too slow", 31s, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualExecutor executor;
    const MonotonicTime start = executor.clock().monotonicNow();
    std::vector<std::string> log;
    bool timedOut = false;
    Duration endedAfter{};
    spawn(executor, [&]() -> Task<> {
      auto call = worker("call", c.takes, log);
      auto limited = withTimeout(30s, std::move(call));
      try {
        co_await limited;
      } catch (const TimeoutError& e) {
        timedOut = e.error() == TaskError::timedOut;
      }
      endedAfter = executor.clock().monotonicNow() - start;
    });
    executor.advance(1min);
    EXPECT_EQ(timedOut, c.expectTimeout);
    EXPECT_EQ(endedAfter, c.expectTimeout ? 30s : c.takes);
    EXPECT_EQ(log, (std::vector<std::string>{c.expectTimeout ? "call cancelled" : "call done"}));
  }
}

TEST(RaceTest, CancellingTheRacingTaskCancelsBothChildren) {
  VirtualExecutor executor;
  std::vector<std::string> log;
  bool cancelled = false;
  auto handle = spawn(executor, [&]() -> Task<> {
    auto a = worker("a", 10s, log);
    auto b = worker("b", 20s, log);
    auto raced = race(std::move(a), std::move(b));
    try {
      co_await raced;
    } catch (const CancellationError&) {
      cancelled = true;
    }
  });
  executor.advance(1s);
  handle.cancel();
  executor.runUntilIdle();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(executor.clock().monotonicNow() - MonotonicTime{}, 1s);
}

TEST(CompletionTest, AResultDeliveredBeforeAnyoneAwaitsIsKept) {
  VirtualExecutor executor;
  Completion<int> done;
  EXPECT_TRUE(done.resolve(3));
  EXPECT_FALSE(done.reject(std::make_exception_ptr(TimeoutError())));
  int value = 0;
  spawn(executor, [&, done]() -> Task<> { value = co_await done; });
  executor.runUntilIdle();
  EXPECT_EQ(value, 3);
}

TEST(CompletionTest, ExactlyOneOfResultTimeOutAndCancellationWins) {
  // The sign-in pattern: completion, time-out and user cancellation race to one outcome.
  struct Case {
    const char* name;
    Duration resultAfter, cancelAfter;
    const char* expected;
  };
  const Case cases[] = {
      {"result first", 1s, 3s, "value 1"},
      {"cancel first", 4s, 2s, "cancelled"},
      {"time-out first", 9s, 8s, "timed out"},  // the time-out fires at 5 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualExecutor executor;
    Completion<int> outcome;
    int deliveries = 0;
    auto deliver = [&](auto attempt) { deliveries += attempt() ? 1 : 0; };
    executor.postAfter(c.resultAfter, [&] { deliver([&] { return outcome.resolve(1); }); });
    executor.postAfter(c.cancelAfter, [&] {
      deliver([&] { return outcome.reject(std::make_exception_ptr(CancellationError())); });
    });
    executor.postAfter(
        5s, [&] { deliver([&] { return outcome.reject(std::make_exception_ptr(TimeoutError())); }); });
    std::string seen;
    spawn(executor, [&, outcome]() -> Task<> {
      try {
        seen = "value " + std::to_string(co_await outcome);
      } catch (const TaskException& e) {
        seen = e.error() == TaskError::cancelled ? "cancelled" : "timed out";
      }
    });
    executor.advance(10s);
    EXPECT_EQ(deliveries, 1);
    EXPECT_EQ(seen, c.expected);
  }
}

TEST(CompletionTest, RacingThreadsDeliverExactlyOnce) {
  for (int round = 0; round < 50; ++round) {
    Completion<int> outcome;
    std::atomic<int> winners{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 4; ++i) {
      racers.emplace_back([&, i] {
        if (outcome.resolve(i)) winners.fetch_add(1, std::memory_order_acq_rel);
      });
    }
    for (auto& racer : racers) racer.join();
    EXPECT_EQ(winners.load(), 1);
  }
}

}  // namespace
}  // namespace tavrin::runtime
