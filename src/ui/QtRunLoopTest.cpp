#include "ui/QtRunLoop.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/Sleep.h"
#include "runtime/Spawn.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::ui {
namespace {

using namespace std::chrono_literals;

class QtRunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::qtTestApplication(); }

  // Runs Qt's loop until `done` or two seconds pass.
  template <class Predicate>
  bool runUntil(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!done() && std::chrono::steady_clock::now() < deadline) loop.pumpFor(5ms);
    return done();
  }

  QtRunLoop loop;
};

TEST_F(QtRunLoopTest, JobsFromAnyThreadRunInPostingOrderOnTheGuiThread) {
  std::vector<int> order;
  std::atomic<bool> allOnLoopThread = true;
  for (int i = 0; i < 3; ++i)
    loop.post([&, i] {
      order.push_back(i);
      allOnLoopThread = allOnLoopThread && loop.isCurrent();
    });
  std::thread other([&] {
    EXPECT_FALSE(loop.isCurrent());
    for (int i = 3; i < 6; ++i) loop.post([&, i] { order.push_back(i); });
  });
  other.join();
  ASSERT_TRUE(runUntil([&] { return order.size() == 6; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(allOnLoopThread);
  EXPECT_TRUE(loop.isCurrent());
}

TEST_F(QtRunLoopTest, DelayedJobsFireInDueOrderAndNotEarly) {
  std::vector<int> order;
  const auto start = loop.clock().monotonicNow();
  runtime::MonotonicTime firedAt{};
  loop.postAfter(40ms, [&] {
    order.push_back(40);
    firedAt = loop.clock().monotonicNow();
  });
  loop.postAfter(10ms, [&] { order.push_back(10); });
  runtime::Timer cancelled = loop.postAfter(20ms, [&] { order.push_back(20); });
  cancelled.invalidate();
  ASSERT_TRUE(runUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{10, 40}));
  EXPECT_GE(firedAt - start, 40ms);
  loop.pumpFor(30ms);
  EXPECT_EQ(order.size(), 2u);
}

TEST_F(QtRunLoopTest, AJobThatKeepsPostingDoesNotStarveQtEvents) {
  std::atomic<bool> stop = false;
  std::function<void()> again = [&] {
    if (!stop) loop.post(again);
  };
  loop.post(again);
  bool qtTimerFired = false;
  QTimer::singleShot(0, [&] { qtTimerFired = true; });
  EXPECT_TRUE(runUntil([&] { return qtTimerFired; }));
  stop = true;
  loop.pumpFor(5ms);
}

TEST_F(QtRunLoopTest, TasksSleepOnItAndCancellationEndsTheirPump) {
  std::atomic<int> stage = 0;
  runtime::spawn(loop, [&]() -> runtime::Task<void> {
    co_await runtime::sleep(15ms);
    stage = 1;
  });
  ASSERT_TRUE(runUntil([&] { return stage == 1; }));

  // The task's pump nests inside the test's: another thread cancels the task meanwhile.
  std::atomic<bool> pumpResult = true;
  std::chrono::steady_clock::time_point cancelledAt;
  auto pumping = runtime::spawn(loop, [&]() -> runtime::Task<void> {
    stage = 2;
    pumpResult = loop.pumpFor(10s);
    stage = 3;
    co_return;
  });
  std::thread canceller([&] {
    while (stage != 2) std::this_thread::yield();
    cancelledAt = std::chrono::steady_clock::now();
    pumping.cancel();
  });
  ASSERT_TRUE(runUntil([&] { return stage == 3; }));
  canceller.join();
  EXPECT_FALSE(pumpResult);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 2s);
}

// Once Qt's display connection has broken, the quit pumps the loop without Qt's events: its
// own jobs run, immediate and delayed, and none of Qt's.
TEST_F(QtRunLoopTest, WithoutQtEventsItsPumpRunsItsOwnJobsAndNoneOfQts) {
  loop.stopTakingQtEvents();
  QObject context;
  bool qtTimerFired = false;
  QTimer::singleShot(0, &context, [&] { qtTimerFired = true; });
  std::vector<int> order;
  loop.postAfter(10ms, [&] { order.push_back(2); });
  loop.post([&] { order.push_back(1); });
  ASSERT_TRUE(runUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(qtTimerFired);
}

}  // namespace
}  // namespace tavrin::ui
