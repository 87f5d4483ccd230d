#include "app/speech/SpeechModel.h"
#include "app/startup/AppTermination.h"

#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/formatting/Formatting.h"
#include "formatting/local/ManagedLocalTestRig.h"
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
    made.cancelSpeechModelWarmups = [this] { ++warmupCancels; };
    made.isManagedLocalRuntimeActive = [this] { return serverRunning; };
    made.stopManagedLocalRuntime = [this](runtime::Duration) -> runtime::Task<> {
      return stopAfter(stopTime);
    };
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
  int warmupCancels = 0;
  std::vector<std::string> opened;
};

TEST(AppTerminationTest, QuitsAtOnceUnlessTheLocalServerRuns) {
  struct Case {
    bool enabled;
    bool stateExists;
    bool serverRunning;
    AppTermination::Reply reply;
    int restores;
    int warmupCancels;
  };
  const Case cases[] = {{false, true, true, AppTermination::Reply::terminateNow, 0, 0},
                        {true, false, true, AppTermination::Reply::terminateNow, 1, 0},
                        {true, true, false, AppTermination::Reply::terminateNow, 1, 1},
                        {true, true, true, AppTermination::Reply::terminateLater, 1, 1}};
  for (const auto& c : cases) {
    TerminationFixture f;
    f.stateExists = c.stateExists;
    f.serverRunning = c.serverRunning;
    {
      AppTermination termination(f.main, f.hooks(), c.enabled);
      EXPECT_EQ(termination.handleTermination([] {}), c.reply);
      EXPECT_EQ(f.restores, c.restores);
      EXPECT_EQ(f.warmupCancels, c.warmupCancels);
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
    EXPECT_EQ(f.warmupCancels, 1);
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

// A speech engine whose warm-up waits (on virtual time) until it is cancelled, as a model
// download does.
class EndlessWarmupEngine final : public pipeline::TranscriptionProviding {
 public:
  pipeline::TranscriptionEngineID engineID() const override {
    return pipeline::TranscriptionEngineID::parakeetV3;
  }
  const std::string& backendName() const override { return name_; }
  bool isReady() const override { return false; }
  std::optional<float> lastConfidence() const override { return std::nullopt; }
  runtime::Task<> warmUp(ProgressHandler) override {
    ++started;
    try {
      co_await runtime::sleep(std::chrono::hours(1));
    } catch (const runtime::CancellationError&) {
      ++cancelled;
      throw;
    }
  }
  runtime::Task<std::string> transcribe(std::vector<float>, std::vector<std::string>) override {
    co_return "";
  }
  int started = 0;
  int cancelled = 0;

 private:
  std::string name_ = "Parakeet v3";
};

// The quit path on the real app state: the warm-up ends at once and nothing keeps the app
// state alive; a running local server gets its 3 s and an overrun is logged.
TEST(AppTerminationTest, QuitEndsTheWarmupAndGivesTheLocalServerItsLimit) {
  testing::AppStateKit kit;
  kit.useLogOnVirtualClock();
  auto engine = std::make_shared<EndlessWarmupEngine>();
  auto server = std::make_shared<formatting::testing::FakeServer>();
  server->stopDelay = 5s;
  kit.services.transcriber = engine;
  kit.services.managedLocalAssets = std::make_shared<formatting::testing::FakeAssets>();
  kit.services.managedLocalServer = server;
  auto state = kit.make();
  state->formatting().llmProviderStore().updateManagedLocalRuntimeConfig(
      [](formatting::ManagedLocalRuntimeConfig& config) {
        config.daemonState = formatting::ManagedLocalDaemonState::ready;
      });
  ASSERT_TRUE(state->speechModel().startSpeechModelWarmupIfNeeded("test"));
  kit.main.advance(1s);
  ASSERT_EQ(engine->started, 1);

  int quits = 0;
  {
    AppTermination termination(kit.main, AppTermination::forAppState(state), true);
    ASSERT_EQ(termination.handleTermination([&] { ++quits; }), AppTermination::Reply::terminateLater);
    kit.main.advance(10ms);
    EXPECT_EQ(engine->cancelled, 1);
    EXPECT_FALSE(state->speechModel().activeModelWarmupTask);
    EXPECT_EQ(server->stops, 1);
    kit.main.advance(3s - 10ms);
    EXPECT_EQ(quits, 1);
  }
  const auto timeouts = kit.records("wendle_local.daemon.stop_timeout");
  ASSERT_EQ(timeouts.size(), 1U);
  EXPECT_EQ(timeouts[0].metadata.at("timeoutSeconds"), "3.0");
  EXPECT_TRUE(kit.records("model.warmup.failed").empty()) << "a cancelled warm-up is not a failure";

  std::weak_ptr<AppState> released = state;
  state.reset();
  kit.main.runUntilIdle();
  EXPECT_TRUE(released.expired());
}

}  // namespace
}  // namespace tavrin::app
