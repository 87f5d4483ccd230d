#include "app/startup/AppTermination.h"

#include <gtest/gtest.h>

#include "runtime/Sleep.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;

// A managed local server that stops after `stopTime`, or never.
struct TerminationFixture {
  AppTermination::Hooks hooks() {
    AppTermination::Hooks made;
    made.restoreMutedOutput = [this] {
      ++restores;
      return stateExists;
    };
    made.isManagedLocalRuntimeActive = [this] { return serverRunning; };
    made.stopManagedLocalRuntime = [this]() -> runtime::Task<> { return stopAfter(stopTime); };
    made.openURL = [this](const std::string& url) { opened.push_back(url); };
    return made;
  }
  static runtime::Task<> stopAfter(std::optional<runtime::Duration> time) {
    co_await runtime::sleep(time.value_or(std::chrono::hours(1)));
  }

  runtime::VirtualExecutor main;
  bool stateExists = true;
  bool serverRunning = false;
  std::optional<runtime::Duration> stopTime;
  int restores = 0;
  std::vector<std::string> opened;
};

TEST(AppTerminationTest, QuitsAtOnceUnlessTheLocalServerRuns) {
  struct Case {
    bool enabled;
    bool stateExists;
    bool serverRunning;
    AppTermination::Reply reply;
    int restores;
  };
  const Case cases[] = {{false, true, true, AppTermination::Reply::terminateNow, 0},
                        {true, false, true, AppTermination::Reply::terminateNow, 1},
                        {true, true, false, AppTermination::Reply::terminateNow, 1},
                        {true, true, true, AppTermination::Reply::terminateLater, 1}};
  for (const auto& c : cases) {
    TerminationFixture f;
    f.stateExists = c.stateExists;
    f.serverRunning = c.serverRunning;
    {
      AppTermination termination(f.main, f.hooks(), c.enabled);
      EXPECT_EQ(termination.handleTermination([] {}), c.reply);
      EXPECT_EQ(f.restores, c.restores);
    }
    // A deferred quit cancelled with its owner ends on the loop.
    f.main.runUntilIdle();
  }
}

TEST(AppTerminationTest, ADeferredQuitWaitsForTheServerAtMostThreeSeconds) {
  struct Case {
    std::optional<runtime::Duration> stopTime;
    runtime::Duration quitsAfter;
  };
  const Case cases[] = {{500ms, 500ms}, {std::nullopt, 3s}};
  for (const auto& c : cases) {
    TerminationFixture f;
    f.serverRunning = true;
    f.stopTime = c.stopTime;
    AppTermination termination(f.main, f.hooks(), true);
    int quits = 0;
    ASSERT_EQ(termination.handleTermination([&] { ++quits; }), AppTermination::Reply::terminateLater);
    EXPECT_EQ(termination.handleTermination([&] { ++quits; }), AppTermination::Reply::terminateLater);
    EXPECT_EQ(f.restores, 1) << "a second request restores nothing again";
    f.main.advance(c.quitsAfter - 1ms);
    EXPECT_EQ(quits, 0);
    f.main.advance(1ms);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(termination.isDeferring());
  }
}

TEST(AppTerminationTest, URLsReachTheAppStateInOrder) {
  TerminationFixture f;
  AppTermination termination(f.main, f.hooks(), true);
  termination.handleOpenURLs({"tavrin://auth/callback?code=1", "tavrin://auth/logout"});
  EXPECT_EQ(f.opened, (std::vector<std::string>{"tavrin://auth/callback?code=1", "tavrin://auth/logout"}));
}

}  // namespace
}  // namespace tavrin::app
