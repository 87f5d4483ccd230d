#include "runtime/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/ThreadPool.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::runtime {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueueTest, RunsJobsInSubmissionOrderOnTheTarget) {
  VirtualExecutor target;
  SerialQueue queue(target);
  std::vector<int> order;
  for (int i = 0; i < 200; ++i) queue.post([&, i] { order.push_back(i); });
  EXPECT_TRUE(order.empty());
  target.runUntilIdle();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueueTest, SyncSeesEverythingSubmittedBeforeIt) {
  VirtualExecutor target;
  SerialQueue queue(target);
  std::vector<int> entries;
  queue.post([&] { entries.push_back(1); });
  queue.post([&] { entries.push_back(2); });
  const auto seen = queue.sync([&] { return entries; });  // the target never ran
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(SerialQueueTest, SyncFromItsOwnQueueIsDetected) {
  VirtualExecutor target;
  SerialQueue queue(target);
  bool detected = false;
  queue.post([&] {
    try {
      queue.sync([] {});
    } catch (const std::logic_error&) {
      detected = true;
    }
  });
  target.runUntilIdle();
  EXPECT_TRUE(detected);
}

TEST(SerialQueueTest, IsCurrentInsideItsJobsAndSyncOnly) {
  VirtualExecutor target;
  SerialQueue queue(target);
  SerialQueue other(target);
  bool insideJob = false, otherInsideJob = true, insideSync = false;
  queue.post([&] {
    insideJob = queue.isCurrent();
    otherInsideJob = other.isCurrent();
  });
  target.runUntilIdle();
  queue.sync([&] { insideSync = queue.isCurrent(); });
  EXPECT_TRUE(insideJob);
  EXPECT_FALSE(otherInsideJob);
  EXPECT_TRUE(insideSync);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, DelayedJobsRunOnTheQueue) {
  VirtualExecutor target;
  SerialQueue queue(target);
  bool onQueue = false;
  queue.postAfter(2s, [&] { onQueue = queue.isCurrent(); });
  target.advance(1s);
  EXPECT_FALSE(onQueue);
  target.advance(1s);
  EXPECT_TRUE(onQueue);
}

TEST(SerialQueueTest, DestructionDropsJobsNotYetStarted) {
  VirtualExecutor target;
  bool ran = false;
  {
    SerialQueue queue(target);
    queue.post([&] { ran = true; });
  }
  target.runUntilIdle();
  EXPECT_FALSE(ran);
}

TEST(SerialQueueTest, NeverRunsTwoJobsAtOnceOnAPool) {
  ThreadPool pool(4);
  SerialQueue queue(pool);
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  int counter = 0;  // only touched on the queue
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        queue.post([&] {
          if (running.fetch_add(1, std::memory_order_acq_rel) != 0)
            overlapped.store(true, std::memory_order_release);
          ++counter;
          running.fetch_sub(1, std::memory_order_acq_rel);
        });
      }
    });
  }
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(queue.sync([&] { return counter; }), 2000);
  EXPECT_FALSE(overlapped.load());
}

}  // namespace
}  // namespace tavrin::runtime
