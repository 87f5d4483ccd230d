// Cross-thread load on the serial queue, the stream and task wake-ups; run under ThreadSanitizer
// in CI. Sized by work counts, not by time, to stay within a few seconds there.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/AsyncStream.h"
#include "runtime/EventLoop.h"
#include "runtime/SerialQueue.h"
#include "runtime/Sleep.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadPool.h"

namespace tavrin::runtime {
namespace {

using namespace std::chrono_literals;

constexpr int kProducers = 4;
constexpr int kItemsPerProducer = 20000;

TEST(StressTest, SerialQueueUnderConcurrentPostsAndSyncReaders) {
  ThreadPool pool(4);
  SerialQueue queue(pool);
  std::vector<int> lastSeen(kProducers, -1);  // only touched on the queue
  std::atomic<bool> outOfOrder{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kItemsPerProducer; ++i) {
        queue.post([&, p, i] {
          if (lastSeen[p] != i - 1) outOfOrder.store(true, std::memory_order_release);
          lastSeen[p] = i;
        });
        if (i % 2000 == 0) {
          const int seen = queue.sync([&] { return lastSeen[p]; });
          if (seen != i) outOfOrder.store(true, std::memory_order_release);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto final = queue.sync([&] { return lastSeen; });
  EXPECT_EQ(final, std::vector<int>(kProducers, kItemsPerProducer - 1));
  EXPECT_FALSE(outOfOrder.load(std::memory_order_acquire));
}

TEST(StressTest, AsyncStreamWithManyProducersAndOneConsumerTask) {
  EventLoop main;
  auto [stream, producer] = AsyncStream<int>::make();
  std::vector<int> lastSeen(kProducers, -1);
  long long received = 0;
  bool inOrder = true;
  spawn(main, [&]() -> Task<> {
    for (;;) {
      auto next = stream.next();
      const std::optional<int> value = co_await next;
      if (!value) break;
      const int p = *value / kItemsPerProducer, i = *value % kItemsPerProducer;
      inOrder = inOrder && lastSeen[p] == i - 1;
      lastSeen[p] = i;
      ++received;
    }
    main.stop();
  });
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([p, continuation = producer] {
      for (int i = 0; i < kItemsPerProducer; ++i) continuation.yield(p * kItemsPerProducer + i);
    });
  }
  std::thread finisher([&threads, continuation = std::move(producer)] {
    for (auto& thread : threads) thread.join();
    continuation.finish();
  });
  main.run();
  finisher.join();
  EXPECT_EQ(received, kProducers * kItemsPerProducer);
  EXPECT_TRUE(inOrder);
}

TEST(StressTest, CancellationRacesWithWakeUpsAcrossThreads) {
  ThreadPool pool(4);
  std::atomic<int> ended{0};
  std::vector<TaskHandle<>> handles;
  constexpr int kTasks = 400;
  for (int t = 0; t < kTasks; ++t) {
    handles.push_back(spawn(pool, [&ended, t]() -> Task<> {
      try {
        auto pause = sleep(std::chrono::microseconds(t % 7));
        co_await pause;
      } catch (const CancellationError&) {
      }
      ended.fetch_add(1, std::memory_order_acq_rel);
    }));
  }
  for (auto& handle : handles) handle.cancel();
  while (ended.load(std::memory_order_acquire) < kTasks) std::this_thread::yield();
  SUCCEED();
}

}  // namespace
}  // namespace tavrin::runtime
