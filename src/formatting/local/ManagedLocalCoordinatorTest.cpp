#include "formatting/local/ManagedLocalCoordinator.h"

#include <gtest/gtest.h>

#include <map>

#include "formatting/local/ManagedLocalLLMDaemon.h"
#include "formatting/local/ManagedLocalTestRig.h"
#include "formatting/local/WendleLocalAssetManager.h"
#include "runtime/Spawn.h"

namespace tavrin::formatting {
namespace {

using cleanup::LLMProvider;
using Lifecycle = ManagedLocalLifecycleState;
using Phase = WendleLocalInstallPhase;
using Reason = ManagedLocalDegradedReason;
using Level = foundation::SystemPressureMonitor::Level;
using testing::descriptor;
using testing::FakeAssets;
using testing::FakeServer;
using testing::Rig;

class ManagedLocalCoordinatorTest : public ::testing::Test, public Rig {};

TEST_F(ManagedLocalCoordinatorTest, EveryTransitionLeadsWhereTheTableSays) {
  using Arrange = std::function<void(Rig&)>;
  enum class Operation { refresh, ensureReady, setup, reconcile };
  struct Case {
    std::string name;
    Arrange arrange;
    Operation operation;
    Lifecycle lifecycle;
    std::optional<Reason> reason;
    Phase phase;
    std::optional<WendleLocalInstallFailureReason> failure = std::nullopt;
  };
  const auto withFailure = [](Reason reason, bool lastKnownGood) {
    return [=](Rig& t) {
      WendleLocalInstallationRecord record;
      if (lastKnownGood) record.lastKnownGoodAssetVersion = record.activeAssetVersion = "v0";
      record.lastActivationFailure =
          WendleLocalActivationFailure{reason, "it broke", foundation::kReferenceDate};
      t.assets.record = record;
    };
  };
  using F = WendleLocalInstallFailureReason;
  const Case cases[] = {
      {"nothing installed",
       [](auto&) {},
       Operation::refresh,
       Lifecycle::notInstalled,
       {},
       Phase::notInstalled},
      {"installed, recommended is installed",
       [](auto& t) { t.install("v1"); },
       Operation::refresh,
       Lifecycle::installedInactive,
       {},
       Phase::ready},
      {"installed, newer fitting version",
       [](auto& t) {
         t.install("v1");
         t.assets.recommended.asset = descriptor("v2");
       },
       Operation::refresh,
       Lifecycle::installedInactive,
       {},
       Phase::updateAvailable},
      {"installed, the fallback is never an update",
       [](auto& t) {
         t.install("v1");
         t.assets.recommended = {
             WendleLocalAssetDescriptor::fallback(ManagedLocalModelProfile::defaultProfile()),
             WendleLocalManifestSource::remote};
         t.assets.recommended.asset.compatibleAppVersionRange.minimumVersion = "0.0.1";
       },
       Operation::refresh,
       Lifecycle::installedInactive,
       {},
       Phase::ready},
      {"recorded failure with last known good", withFailure(Reason::warmupFailed, true), Operation::refresh,
       Lifecycle::degraded, Reason::warmupFailed, Phase::failed, F::runtimeUnavailable},
      {"recorded failure without", withFailure(Reason::manifestInvalid, false), Operation::refresh,
       Lifecycle::failed, Reason::manifestInvalid, Phase::failed, F::downloadFailed},
      {"interrupted download",
       [](auto& t) {
         t.store.updateManagedLocalRuntimeConfig([](auto& c) { c.installState.phase = Phase::downloading; });
       },
       Operation::refresh, Lifecycle::failed, Reason::unknown, Phase::failed, F::setupInterrupted},
      {"activation launches",
       [](auto& t) { t.install("v1"); },
       Operation::ensureReady,
       Lifecycle::readyCold,
       {},
       Phase::ready},
      {"activation reuses",
       [](auto& t) {
         t.install("v1");
         t.server.reuse = true;
       },
       Operation::ensureReady,
       Lifecycle::readyWarm,
       {},
       Phase::ready},
      {"active model files gone",
       [](auto& t) {
         t.install("v1");
         t.assets.installed.clear();
       },
       Operation::ensureReady, Lifecycle::degraded, Reason::missingModel, Phase::failed, F::missingModel},
      {"server missing",
       [](auto& t) {
         t.install("v1");
         t.server.error = std::make_exception_ptr(ManagedLocalLLMDaemon::DaemonError::missingBinary());
       },
       Operation::ensureReady, Lifecycle::degraded, Reason::helperMissing, Phase::failed,
       F::runtimeUnavailable},
      {"setup without disk space", [](auto& t) { t.files.free = 1000; }, Operation::setup, Lifecycle::failed,
       Reason::downloadFailed, Phase::failed, F::downloadFailed},
      {"update with a wrong digest",
       [](auto& t) {
         t.install("v0");
         t.assets.installError =
             std::make_exception_ptr(WendleLocalAssetManager::AssetError::checksumMismatch());
       },
       Operation::setup, Lifecycle::degraded, Reason::verificationFailed, Phase::failed,
       F::verificationFailed},
      {"first setup", [](auto&) {}, Operation::setup, Lifecycle::readyCold, {}, Phase::ready},
      {"first setup whose server never answers",
       [](auto& t) {
         t.server.error =
             std::make_exception_ptr(ManagedLocalLLMDaemon::DaemonError::healthCheckTimedOut("log"));
       },
       Operation::setup, Lifecycle::failed, Reason::healthTimeout, Phase::failed, F::runtimeUnavailable},
      {"reconcile after a crash",
       [](auto& t) { t.store.updateManagedLocalRuntimeConfig([](auto& c) { c.runtimePid = 77; }); },
       Operation::reconcile, Lifecycle::notInstalled, Reason::staleStateRecovered, Phase::notInstalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig t;
    c.arrange(t);
    switch (c.operation) {
      case Operation::refresh:
        t.run(t.coordinator.refresh("test"));
        break;
      case Operation::ensureReady:
        t.run(t.coordinator.ensureReady("test"));
        break;
      case Operation::setup:
        t.run(t.coordinator.runSetup("wendle_local_setup"));
        break;
      case Operation::reconcile:
        t.run(t.coordinator.reconcilePersistedRuntimeState());
        break;
    }
    EXPECT_EQ(t.coordinator.lifecycleState(), c.lifecycle);
    EXPECT_EQ(t.coordinator.degradedReason(), c.reason);
    const auto stored = t.config();
    EXPECT_EQ(stored.installState.phase, c.phase);
    EXPECT_EQ(stored.installState.failureReason, c.failure);
  }
}

TEST_F(ManagedLocalCoordinatorTest, ACommittedUpdateKeepsThePreviousVersionAndAFailedOneRollsBack) {
  install("v1");
  assets.recommended.asset = descriptor("v2");
  EXPECT_TRUE(run(coordinator.runSetup("wendle_local_setup")));
  EXPECT_EQ(assets.record->activeAssetVersion, "v2");
  EXPECT_EQ(assets.record->lastKnownGoodAssetVersion, "v2");
  EXPECT_EQ(assets.record->previousKnownGoodAssetVersion, "v1");
  EXPECT_FALSE(assets.record->candidateAssetVersion);
  EXPECT_EQ(assets.kept, (std::set<std::string>{"v1", "v2"}));
  EXPECT_EQ(config().activeAssetVersion, "v2");
  EXPECT_EQ(config().runtimePid, 4242);

  assets.recommended.asset = descriptor("v3");
  server.error =
      std::make_exception_ptr(ManagedLocalLLMDaemon::DaemonError::healthCheckTimedOut(std::nullopt));
  EXPECT_FALSE(run(coordinator.runSetup("wendle_local_setup")));
  EXPECT_EQ(coordinator.lifecycleState(), Lifecycle::degraded);
  EXPECT_EQ(assets.record->activeAssetVersion, "v2");
  EXPECT_EQ(assets.record->candidateAssetVersion, "v3");
  EXPECT_EQ(assets.record->lastActivationFailure->reason, Reason::healthTimeout);
  EXPECT_EQ(config().activeAssetVersion, "v2") << "the runtime configuration is back on the former version";
  EXPECT_EQ(store.configs().at(LLMProvider::managedLocal).lastError,
            "Tavrin Local did not become healthy in time.");
  const auto messages = log.messages();
  EXPECT_NE(
      std::find(messages.begin(), messages.end(),
                "managed_local_setup_failed source=wendle_local_setup reason=healthTimeout message=Tavrin "
                "Local did not become healthy in time."),
      messages.end());

  server.error = nullptr;
  EXPECT_TRUE(run(coordinator.ensureReady("test")));
  EXPECT_EQ(server.started.back(), "v2") << "the next readiness check starts the last known good model";
}

TEST_F(ManagedLocalCoordinatorTest, FormattingConfigurationPointsAtTheReadyServer) {
  EXPECT_FALSE(run(coordinator.formattingConfig(true, 30)));
  EXPECT_TRUE(server.started.empty()) << "no managed local provider, no server";
  install("v1");
  store.setActiveProvider(LLMProvider::managedLocal);
  EXPECT_FALSE(run(coordinator.formattingConfig(false, 30)));
  EXPECT_TRUE(server.started.empty());
  const auto formatting = run(coordinator.formattingConfig(true, 30));
  ASSERT_TRUE(formatting);
  EXPECT_EQ(formatting->baseURL, "http://127.0.0.1:8095/v1");
  EXPECT_EQ(formatting->apiKey, "runtime-key");
  EXPECT_EQ(formatting->modelName, "model.gguf");
  EXPECT_EQ(formatting->authHeaderPrefix, "Bearer");
  EXPECT_EQ(formatting->provider, LLMProvider::managedLocal);
  EXPECT_EQ(formatting->timeoutSeconds, 30);
  EXPECT_EQ(server.warmed, (std::vector<bool>{false}));
  EXPECT_TRUE(run(coordinator.prewarm("test")));
  EXPECT_EQ(server.warmed.back(), true);
}

TEST_F(ManagedLocalCoordinatorTest, SetupNeedsRoomForTheModelAndSaysSoInFileSizes) {
  files.free = 3'000'000'000;
  EXPECT_FALSE(run(coordinator.runSetup("wendle_local_setup")));
  EXPECT_EQ(config().installState.failureMessage,
            "Not enough disk space. 3.02 GB needed, 3.00 GB available.");
  files.free =
      ManagedLocalModelProfile::defaultProfile().bytes + ManagedLocalCoordinator::kSetupHeadroomBytes;
  EXPECT_TRUE(run(coordinator.runSetup("wendle_local_setup"))) << "exactly enough passes";
}

TEST_F(ManagedLocalCoordinatorTest, ReconcileClearsLeasesAndTheRecordedRuntime) {
  install("v1");
  store.updateManagedLocalRuntimeConfig([](auto& c) {
    c.daemonState = ManagedLocalDaemonState::ready;
    c.runtimePid = 77;
    c.runtimeSessionID = "OLD";
  });
  run(coordinator.reconcilePersistedRuntimeState());
  EXPECT_EQ(server.cleanUps, 1);
  EXPECT_EQ(server.rotations, 1);
  EXPECT_FALSE(config().runtimePid || config().runtimeSessionID);
  EXPECT_EQ(config().daemonState, ManagedLocalDaemonState::stopped);
  EXPECT_TRUE(server.started.empty()) << "no server of the earlier session is adopted";
}

TEST(ManagedLocalCoordinatorPolicyTest, PrewarmIsAllowedOnlyForAnActiveLocalProviderWithoutCriticalPressure) {
  struct Case {
    std::optional<LLMProvider> provider;
    Level pressure;
    bool enabled;
    bool allowed;
  };
  const Case cases[] = {
      {LLMProvider::managedLocal, Level::normal, true, true},
      {LLMProvider::managedLocal, Level::warning, true, true},
      {LLMProvider::managedLocal, Level::critical, true, false},
      {std::nullopt, Level::normal, true, false},
      {LLMProvider::openai, Level::normal, true, false},
      {LLMProvider::managedLocal, Level::normal, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ManagedLocalCoordinator::allowsPrewarm(c.provider, c.pressure, true, c.enabled), c.allowed);
  }
}

}  // namespace
}  // namespace tavrin::formatting
