#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/DestroyedOn.h"
#include "runtime/Locked.h"
#include "runtime/NotificationCenter.h"
#include "runtime/Published.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::runtime {
namespace {

using Change = std::pair<std::string, std::string>;

TEST(PublishedTest, SubscribersGetOldAndNewValuesOnTheMainExecutorAfterEveryAssignment) {
  VirtualExecutor main;
  Published<std::string> status(main, "idle");
  std::vector<Change> changes;
  bool allOnMain = true;
  Subscription subscription = status.subscribe([&](const std::string& old, const std::string& now) {
    allOnMain = allOnMain && main.isCurrent();
    changes.emplace_back(old, now);
  });
  status = "recording";
  status = "recording";  // equal values are still reported
  status = "transcribing";
  EXPECT_TRUE(changes.empty());  // delivered later, not inside the assignment
  EXPECT_EQ(status.get(), "transcribing");
  main.runUntilIdle();
  EXPECT_EQ(changes, (std::vector<Change>{
                         {"idle", "recording"}, {"recording", "recording"}, {"recording", "transcribing"}}));
  EXPECT_TRUE(allOnMain);
}

TEST(PublishedTest, CancelledSubscriptionGetsNothingMoreEvenForPendingChanges) {
  VirtualExecutor main;
  Published<int> level(main, 0);
  std::vector<int> seen;
  Subscription subscription = level.subscribe([&](const int&, const int& now) { seen.push_back(now); });
  level = 1;
  main.runUntilIdle();
  level = 2;
  subscription.cancel();
  main.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<int>{1}));
}

TEST(PublishedTest, ASubscriberCanUnsubscribeItselfFromItsCallback) {
  VirtualExecutor main;
  Published<int> value(main, 0);
  int calls = 0;
  Subscription subscription;
  subscription = value.subscribe([&](const int&, const int&) {
    ++calls;
    subscription.cancel();
  });
  value = 1;
  value = 2;
  main.runUntilIdle();
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTest, DeliversSynchronouslyToObserversOfTheNameOnThePostingThread) {
  NotificationCenter center;
  std::vector<std::string> seen;
  std::thread::id deliveredOn;
  Subscription snippets = center.addObserver("SnippetStore.didChange", [&](const Notification& n) {
    seen.push_back(n.name + ":" + n.userInfo.at("count"));
    deliveredOn = std::this_thread::get_id();
  });
  Subscription vocabulary = center.addObserver("CustomVocabulary.didChange",
                                               [&](const Notification& n) { seen.push_back(n.name); });
  std::thread poster([&] { center.post(Notification{"SnippetStore.didChange", nullptr, {{"count", "3"}}}); });
  const std::thread::id posterId = poster.get_id();
  poster.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"SnippetStore.didChange:3"}));
  EXPECT_EQ(deliveredOn, posterId);
}

TEST(NotificationCenterTest, RemovedObserversAndOtherSendersAreNotCalled) {
  NotificationCenter center;
  int window = 0, anyWindow = 0, removed = 0;
  const int mainWindow = 0, otherWindow = 0;
  Subscription own = center.addObserver(
      "windowWillClose", [&](const Notification&) { ++window; }, &mainWindow);
  Subscription any = center.addObserver("windowWillClose", [&](const Notification&) { ++anyWindow; });
  Subscription gone = center.addObserver("windowWillClose", [&](const Notification&) { ++removed; });
  gone.cancel();
  center.post("windowWillClose", &otherWindow);
  center.post("windowWillClose", &mainWindow);
  EXPECT_EQ(window, 1);
  EXPECT_EQ(anyWindow, 2);
  EXPECT_EQ(removed, 0);
  EXPECT_FALSE(gone.isActive());
}

TEST(NotificationCenterTest, PostsToTheDefaultCenterReachObserversOfItFromAnyThread) {
  int heard = 0;
  Subscription observer = NotificationCenter::defaultCenter().addObserver(
      "ObservationTest.defaultCenter", [&](const Notification&) { ++heard; });
  std::thread poster(
      [] { NotificationCenter::defaultCenter().post("ObservationTest.defaultCenter", nullptr); });
  poster.join();
  EXPECT_EQ(heard, 1);
}

TEST(LockedTest, UpdatesFromManyThreadsAreNotLost) {
  Locked<int> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) counter.withLock([](int& value) { ++value; });
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter.get(), 4000);
}

TEST(DestroyedOnTest, TheLastReferenceDroppedOnAnotherThreadDestroysOnTheExecutor) {
  struct Owner {
    VirtualExecutor& main;
    bool& destroyedOnMain;
    ~Owner() { destroyedOnMain = main.isCurrent(); }
  };
  VirtualExecutor main;
  bool destroyedOnMain = false;
  auto owner = makeSharedDestroyedOn<Owner>(main, main, destroyedOnMain);
  std::thread([owner = std::move(owner)]() mutable { owner.reset(); }).join();
  EXPECT_FALSE(destroyedOnMain);
  main.runUntilIdle();
  EXPECT_TRUE(destroyedOnMain);
}

}  // namespace
}  // namespace tavrin::runtime
