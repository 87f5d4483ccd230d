#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "runtime/EventLoop.h"
#include "runtime/ThreadPool.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::runtime {
namespace {

using namespace std::chrono_literals;

TEST(VirtualExecutorTest, RunUntilIdleRunsJobsPostedByJobsInOrder) {
  VirtualExecutor executor;
  std::vector<int> order;
  executor.post([&] {
    order.push_back(1);
    executor.post([&] { order.push_back(3); });
  });
  executor.post([&] { order.push_back(2); });
  EXPECT_EQ(executor.runUntilIdle(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(VirtualExecutorTest, NothingRunsBeforeTheTestDrivesIt) {
  VirtualExecutor executor;
  bool ran = false;
  executor.post([&] { ran = true; });
  executor.postAfter(0s, [&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(executor.pendingDelayedCount(), 1u);
  executor.advance(0s);
  EXPECT_TRUE(ran);
}

TEST(VirtualExecutorTest, SharesItsManualClockWithOtherComponents) {
  ManualClock clock;
  VirtualExecutor executor(clock);
  const WallTime wall = clock.now();
  executor.advance(90s);
  EXPECT_EQ(clock.now() - wall, 90s);
}

TEST(EventLoopTest, RunsJobsPostedFromOtherThreadsInOrderUntilStopped) {
  EventLoop loop;
  std::vector<int> order;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) loop.post([&, i] { order.push_back(i); });
    loop.post([&] { loop.stop(); });
  });
  loop.run();
  poster.join();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(EventLoopTest, StopBeforeRunIsNotLost) {
  EventLoop loop;
  loop.stop();
  loop.run();  // returns at once
  SUCCEED();
}

TEST(EventLoopTest, IsCurrentOnlyOnTheLoopThread) {
  EventLoop loop;
  EXPECT_TRUE(loop.isCurrent());
  bool otherThreadSeesCurrent = true;
  std::thread([&] { otherThreadSeesCurrent = loop.isCurrent(); }).join();
  EXPECT_FALSE(otherThreadSeesCurrent);
}

TEST(EventLoopTest, PumpForRunsDueWorkAndReturnsAfterTheDuration) {
  EventLoop loop;
  int ran = 0;
  loop.post([&] { ++ran; });
  loop.postAfter(1ms, [&] { ++ran; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop.pumpFor(20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_EQ(ran, 2);
}

TEST(ThreadPoolTest, RunsEveryJobAndKnowsItsOwnThreads) {
  std::atomic<int> ran{0};
  std::atomic<int> onPool{0};
  {
    ThreadPool pool(3);
    EXPECT_FALSE(pool.isCurrent());
    for (int i = 0; i < 200; ++i) {
      pool.post([&] {
        ran.fetch_add(1, std::memory_order_relaxed);
        if (pool.isCurrent()) onPool.fetch_add(1, std::memory_order_relaxed);
      });
    }
  }  // destruction runs what was posted
  EXPECT_EQ(ran.load(), 200);
  EXPECT_EQ(onPool.load(), 200);
}

TEST(ThreadPoolTest, DelayedJobRunsOnThePool) {
  ThreadPool pool(1);
  std::promise<bool> ranOnPool;
  pool.postAfter(1ms, [&] { ranOnPool.set_value(pool.isCurrent()); });
  EXPECT_TRUE(ranOnPool.get_future().get());
}

}  // namespace
}  // namespace tavrin::runtime
