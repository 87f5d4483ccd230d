#include "formatting/local/ManagedLocalRuntimePolicy.h"

#include <gtest/gtest.h>

#include "formatting/FormattingTestSupport.h"
#include "formatting/local/ManagedLocalTestRig.h"

namespace tavrin::formatting {
namespace {

using namespace std::chrono_literals;
using cleanup::LLMProvider;
using Level = foundation::SystemPressureMonitor::Level;
using Entry = foundation::DiagnosticLog::Entry;

class ManagedLocalRuntimePolicyTest : public ::testing::Test, public testing::Rig {
 protected:
  void SetUp() override {
    store.setActiveProvider(LLMProvider::managedLocal);
    install("v1");
  }

  std::vector<Entry> entries(std::string_view code) {
    std::vector<Entry> found;
    for (auto& entry : log->recentEntries(1000)) {
      if (entry.eventCode == code) found.push_back(entry);
    }
    return found;
  }
  void markServer(ManagedLocalDaemonState state) {
    store.updateManagedLocalRuntimeConfig([&](ManagedLocalRuntimeConfig& config) {
      config.daemonState = state;
      if (state != ManagedLocalDaemonState::stopped) config.runtimePid = 4242;
    });
  }

  foundation::CapturingLogSink sink;
  std::shared_ptr<foundation::DiagnosticLog> log = testing::memoryLog(sink);
  ManagedLocalRuntimePolicy::Inputs inputs{false, Level::normal, true};
  int syncs = 0;
  ManagedLocalRuntimePolicy policy{
      {fixture.main, store, coordinator, server, *log, [this] { return inputs; },
       [] {
         return foundation::DiagnosticLog::Metadata{{"llmRuntimeKind", "managedLlamaCpp"}};
       },
       [this] { ++syncs; }}};
};

TEST_F(ManagedLocalRuntimePolicyTest, PrewarmRunsOnlyPastEveryGate) {
  struct Case {
    std::string name;
    bool enabled;
    std::optional<LLMProvider> provider;
    Level pressure;
    bool started;
    bool blocked;
  };
  const Case cases[] = {
      {"all gates open", true, LLMProvider::managedLocal, Level::normal, true, false},
      {"warning pressure", true, LLMProvider::managedLocal, Level::warning, true, false},
      {"critical pressure", true, LLMProvider::managedLocal, Level::critical, false, true},
      {"formatting off", false, LLMProvider::managedLocal, Level::normal, false, false},
      {"another provider", true, LLMProvider::openai, Level::normal, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto startsBefore = server.started.size();
    const auto blockedBefore = entries("wendle_local.prewarm.blocked").size();
    inputs = {false, c.pressure, c.enabled};
    store.setActiveProvider(c.provider);
    markServer(ManagedLocalDaemonState::stopped);
    run(policy.refreshAvailability("app_init"));
    EXPECT_EQ(server.started.size() > startsBefore, c.started);
    EXPECT_EQ(entries("wendle_local.prewarm.blocked").size() > blockedBefore, c.blocked);
  }
  const auto armed = entries("wendle_local.daemon.shutdown_scheduled");
  ASSERT_FALSE(armed.empty());
  EXPECT_EQ(armed.front().metadata.at("reason"), "app_init_prewarm");
  EXPECT_EQ(armed.front().metadata.at("timeoutSeconds"), "120");
  EXPECT_EQ(armed.front().metadata.at("stopAfterMs"), "120000");
}

TEST_F(ManagedLocalRuntimePolicyTest, KeepAliveStopsAnIdleServerButNeverDuringACapture) {
  markServer(ManagedLocalDaemonState::warming);
  policy.armKeepAlive("post_capture");
  EXPECT_FALSE(policy.scheduledStopAt()) << "not armed while warming";

  markServer(ManagedLocalDaemonState::ready);
  policy.armKeepAlive("post_capture");
  ASSERT_TRUE(policy.scheduledStopAt());
  EXPECT_EQ(entries("wendle_local.daemon.shutdown_scheduled").back().metadata.at("stopAfterMs"), "600000");
  inputs.capturing = true;
  fixture.main.advance(601s);
  EXPECT_EQ(server.stops, 0) << "a transcription keeps the server";
  EXPECT_TRUE(policy.scheduledStopAt()) << "the fields stay until the next arming";

  inputs.capturing = false;
  policy.armKeepAlive("post_capture");
  fixture.main.advance(599s);
  EXPECT_EQ(server.stops, 0);
  fixture.main.advance(2s);
  EXPECT_EQ(server.stops, 1);
  EXPECT_EQ(entries("wendle_local.daemon.idle_shutdown").back().metadata.at("stopReason"), "post_capture");
  EXPECT_EQ(config().daemonState, ManagedLocalDaemonState::stopped);
  EXPECT_FALSE(config().runtimePid);
  EXPECT_FALSE(policy.scheduledStopAt());

  markServer(ManagedLocalDaemonState::starting);
  policy.armKeepAlive("post_capture", 120s);
  markServer(ManagedLocalDaemonState::failed);
  fixture.main.advance(121s);
  EXPECT_EQ(server.stops, 1) << "a failed server is not stopped by the keep-alive";
  EXPECT_FALSE(policy.scheduledStopAt());
}

TEST_F(ManagedLocalRuntimePolicyTest, MemoryPressureStopsTheServerAndAnIncompleteStopKeepsItsBookkeeping) {
  EXPECT_TRUE(run(policy.stop("memory_pressure_critical")));
  EXPECT_EQ(server.stops, 0) << "nothing runs: nothing to stop";
  markServer(ManagedLocalDaemonState::ready);
  server.stopResult = false;
  EXPECT_FALSE(run(policy.stop("memory_pressure_critical")));
  EXPECT_EQ(entries("wendle_local.daemon.stop_incomplete").back().metadata.at("stopReason"),
            "memory_pressure_critical");
  EXPECT_TRUE(policy.isRuntimeActive());
  server.stopResult = true;
  EXPECT_TRUE(run(policy.stop("memory_pressure_warning")));
  EXPECT_FALSE(policy.isRuntimeActive());
}

TEST_F(ManagedLocalRuntimePolicyTest, TerminationGivesUpAfterItsLimit) {
  markServer(ManagedLocalDaemonState::stopped);
  store.updateManagedLocalRuntimeConfig([](auto& config) { config.runtimeLockPath = "/leftover.json"; });
  server.stopDelay = 5s;
  bool finished = false;
  auto handle = runtime::spawn(fixture.main, [&]() -> runtime::Task<> {
    auto stopping = policy.stopForTermination(3s);
    co_await stopping;
    finished = true;
  });
  fixture.main.runUntilIdle();
  fixture.main.advance(2999ms);
  EXPECT_FALSE(finished);
  fixture.main.advance(2ms);
  EXPECT_TRUE(finished);
  EXPECT_EQ(server.stops, 1) << "a leftover lock path counts as a running server";
  const auto timedOut = entries("wendle_local.daemon.stop_timeout");
  ASSERT_EQ(timedOut.size(), 1u);
  EXPECT_EQ(timedOut.front().metadata.at("timeoutSeconds"), "3.0");
  EXPECT_EQ(timedOut.front().metadata.at("stopReason"), "app_terminate");
}

TEST_F(ManagedLocalRuntimePolicyTest, ReconcilingACrashedSessionLogsWhatItReset) {
  markServer(ManagedLocalDaemonState::ready);
  run(policy.reconcileForNewSession());
  const auto reconciled = entries("wendle_local.session_reconciled");
  ASSERT_EQ(reconciled.size(), 1u);
  EXPECT_EQ(reconciled.front().metadata.at("previousDaemonState"), "ready");
  EXPECT_EQ(reconciled.front().metadata.at("previousPid"), "4242");
  EXPECT_FALSE(config().runtimePid);
  EXPECT_GE(syncs, 1);
}

TEST_F(ManagedLocalRuntimePolicyTest, AFirstDownloadWaitsForConfirmationOnlyWithoutAModel) {
  store.updateManagedLocalRuntimeConfig([](ManagedLocalRuntimeConfig& config) {
    config.installState.phase = WendleLocalInstallPhase::failed;
    config.installState.installedAssetVersion = "v0";
    config.installState.failureMessage = "it broke";
    config.lastLaunchError = "it broke";
  });
  policy.askForSetupConfirmation();
  EXPECT_EQ(config().installState.phase, WendleLocalInstallPhase::awaitingConfirmation);
  EXPECT_EQ(config().installState.installedAssetVersion, "v0");
  EXPECT_FALSE(config().installState.failureMessage || config().lastLaunchError);

  store.updateManagedLocalRuntimeConfig(
      [](ManagedLocalRuntimeConfig& config) { config.installState.phase = WendleLocalInstallPhase::ready; });
  policy.askForSetupConfirmation();
  EXPECT_EQ(config().installState.phase, WendleLocalInstallPhase::ready);
}

}  // namespace
}  // namespace tavrin::formatting
