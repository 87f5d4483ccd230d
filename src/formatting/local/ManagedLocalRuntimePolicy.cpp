#include "formatting/local/ManagedLocalRuntimePolicy.h"

#include "formatting/local/ManagedLocalDiagnosticsReport.h"
#include "runtime/Race.h"
#include "runtime/Sleep.h"
#include "runtime/Spawn.h"

namespace tavrin::formatting {
namespace {

using cleanup::LLMProvider;
using Level = foundation::DiagnosticLog::Level;
using Lifecycle = ManagedLocalLifecycleState;

bool allowsPrewarm(Lifecycle state) {
  switch (state) {
    case Lifecycle::installedInactive:
    case Lifecycle::activating:
    case Lifecycle::warming:
    case Lifecycle::readyCold:
    case Lifecycle::readyWarm:
    case Lifecycle::degraded:
      return true;
    default:
      return false;
  }
}

}  // namespace

ManagedLocalRuntimePolicy::ManagedLocalRuntimePolicy(Services services)
    : services_(std::move(services)), self_(std::make_shared<ManagedLocalRuntimePolicy*>(this)) {}

ManagedLocalRuntimePolicy::~ManagedLocalRuntimePolicy() { idleTimer_.invalidate(); }

bool ManagedLocalRuntimePolicy::providerIsLocal() const {
  return services_.store.activeProvider() == LLMProvider::managedLocal;
}

bool ManagedLocalRuntimePolicy::runtimeDisabled() const {
  return providerIsLocal() && !isReady(services_.coordinator.lifecycleState());
}

void ManagedLocalRuntimePolicy::sync() {
  if (services_.onCoordinatorChanged) services_.onCoordinatorChanged();
}

void ManagedLocalRuntimePolicy::noteActivity() { lastActivityAt_ = now(); }

void ManagedLocalRuntimePolicy::askForSetupConfirmation() {
  if (services_.store.managedLocalRuntimeConfig().installState.hasInstalledModel()) return;
  services_.store.updateManagedLocalRuntimeConfig([](ManagedLocalRuntimeConfig& config) {
    WendleLocalInstallState awaiting;
    awaiting.phase = WendleLocalInstallPhase::awaitingConfirmation;
    awaiting.installedAssetVersion = config.installState.installedAssetVersion;
    config.installState = awaiting;
    config.lastLaunchError.reset();
  });
}

bool ManagedLocalRuntimePolicy::isRuntimeActive() {
  const auto config = services_.store.managedLocalRuntimeConfig();
  return config.daemonState != ManagedLocalDaemonState::stopped || config.runtimePid ||
         config.runtimeSessionID || config.runtimeLockPath;
}

void ManagedLocalRuntimePolicy::clearSchedule() {
  idleTimer_.invalidate();
  scheduledStopAt_.reset();
  scheduledStopReason_.reset();
}

foundation::DiagnosticLog::Metadata ManagedLocalRuntimePolicy::diagnosticsWith(
    const std::string& stopReason) const {
  auto metadata = services_.formattingDiagnostics ? services_.formattingDiagnostics()
                                                  : foundation::DiagnosticLog::Metadata{};
  metadata["stopReason"] = stopReason;
  return metadata;
}

runtime::Task<> ManagedLocalRuntimePolicy::reconcileForNewSession() {
  if (!services_.store.configs().contains(LLMProvider::managedLocal)) co_return;
  const auto before = services_.store.managedLocalRuntimeConfig();
  const bool stale = before.daemonState != ManagedLocalDaemonState::stopped || before.runtimePid ||
                     before.runtimeSessionID || before.runtimeLockPath;
  auto reconciling = services_.coordinator.reconcilePersistedRuntimeState();
  co_await reconciling;
  sync();
  lastActivityAt_.reset();
  clearSchedule();
  if (!stale) co_return;
  foundation::DiagnosticLog::Metadata metadata{
      {"previousDaemonState", std::string(foundation::wireValue(before.daemonState))},
      {"daemonPort", std::to_string(before.daemonPort)}};
  if (before.runtimePid) metadata["previousPid"] = std::to_string(*before.runtimePid);
  if (before.runtimeSessionID) metadata["previousSessionID"] = *before.runtimeSessionID;
  if (before.runtimeLockPath) metadata["previousLockPath"] = *before.runtimeLockPath;
  services_.log.log("app", Level::info, "wendle_local.session_reconciled",
                    "Reset persisted Tavrin Local runtime state for a new app session", metadata);
}

runtime::Task<> ManagedLocalRuntimePolicy::refreshAvailability(std::string trigger) {
  auto refreshing = services_.coordinator.refresh(trigger);
  co_await refreshing;
  sync();
  const Lifecycle lifecycle = services_.coordinator.lifecycleState();
  if (!isReady(lifecycle) && services_.store.configs().contains(LLMProvider::managedLocal)) {
    auto configs = services_.store.configs();
    configs.at(LLMProvider::managedLocal).lastVerified.reset();
    services_.store.setConfigs(configs);
  }
  services_.log.log(
      "app", Level::info, "wendle_local.state_refreshed", "Refreshed Tavrin Local availability",
      {{"trigger", trigger},
       {"phase",
        std::string(foundation::wireValue(services_.store.managedLocalRuntimeConfig().installState.phase))},
       {"lifecycleState", std::string(foundation::wireValue(lifecycle))}});
  if (allowsPrewarm(lifecycle)) {
    auto prewarming = prewarmIfNeeded(trigger);
    co_await prewarming;
  }
}

runtime::Task<> ManagedLocalRuntimePolicy::prewarmIfNeeded(std::string trigger) {
  auto prewarming = prewarmWith(std::move(trigger), false);
  co_await prewarming;
}

runtime::Task<> ManagedLocalRuntimePolicy::prewarmAfterSetup(std::string trigger) {
  auto prewarming = prewarmWith(std::move(trigger), true);
  co_await prewarming;
}

runtime::Task<bool> ManagedLocalRuntimePolicy::prewarmWith(std::string trigger, bool afterSetup) {
  const Inputs inputs = services_.inputs ? services_.inputs() : Inputs{};
  if (!inputs.formattingEnabled || !providerIsLocal()) co_return false;
  const Lifecycle lifecycle = services_.coordinator.lifecycleState();
  if (afterSetup && !allowsPrewarm(lifecycle)) co_return false;
  if (!ManagedLocalCoordinator::allowsPrewarm(services_.store.activeProvider(), inputs.memoryPressure,
                                              inputs.capturing, inputs.formattingEnabled)) {
    services_.log.log("llm", Level::warning, "wendle_local.prewarm.blocked",
                      afterSetup ? "Managed local setup prewarm blocked by daemon policy"
                                 : "Managed local prewarm blocked by daemon policy",
                      {{"trigger", trigger},
                       {"memoryPressureLevel",
                        std::string(foundation::SystemPressureMonitor::rawValue(inputs.memoryPressure))}});
    co_return false;
  }
  const auto config = services_.store.managedLocalRuntimeConfig();
  if (!afterSetup && (!allowsPrewarm(lifecycle) || config.daemonState == ManagedLocalDaemonState::ready))
    co_return false;
  cancelKeepAlive();
  services_.log.log(
      "app", Level::info, "wendle_local.prewarm.start",
      afterSetup ? "Prewarming managed local daemon after setup" : "Prewarming managed local daemon",
      {{"trigger", trigger},
       {"daemonState", std::string(foundation::wireValue(config.daemonState))},
       {"daemonPort", std::to_string(config.daemonPort)}});
  auto prewarming = services_.coordinator.prewarm("managed_local_" + trigger);
  const bool warm = co_await prewarming;
  sync();
  if (warm) {
    noteActivity();
    armKeepAlive(afterSetup ? "post_setup" : trigger + "_prewarm", kPrewarmKeepAlive);
    services_.log.log(
        "app", Level::info, "wendle_local.prewarm",
        afterSetup ? "Prewarmed Tavrin Local after setup" : "Prewarmed Tavrin Local after state refresh",
        {{"trigger", trigger}, {"timeoutSeconds", std::to_string(kPrewarmKeepAlive.count())}});
  } else if (!afterSetup) {
    services_.log.log(
        "llm", Level::warning, "wendle_local.prewarm.failed",
        "Failed to prewarm Tavrin Local after state refresh",
        {{"trigger", trigger},
         {"lifecycleState", std::string(foundation::wireValue(services_.coordinator.lifecycleState()))}});
  }
  co_return warm;
}

void ManagedLocalRuntimePolicy::armKeepAlive(std::string reason,
                                             std::optional<std::chrono::milliseconds> timeout) {
  const auto config = services_.store.managedLocalRuntimeConfig();
  if (config.daemonState != ManagedLocalDaemonState::ready &&
      config.daemonState != ManagedLocalDaemonState::starting)
    return;
  idleTimer_.invalidate();
  const std::chrono::milliseconds after = timeout.value_or(kPostCaptureKeepAlive);
  scheduledStopAt_ = now() + after;
  scheduledStopReason_ = reason;
  const auto activityAge =
      lastActivityAt_
          ? std::max<std::int64_t>(
                0, std::chrono::round<std::chrono::milliseconds>(now() - *lastActivityAt_).count())
          : 0;
  services_.log.log(
      "app", Level::info, "wendle_local.daemon.shutdown_scheduled",
      "Armed managed local daemon keep-alive timeout",
      {{"reason", reason},
       {"timeoutSeconds", std::to_string(std::chrono::round<std::chrono::seconds>(after).count())},
       {"daemonState", std::string(foundation::wireValue(config.daemonState))},
       {"stopAfterMs", std::to_string(after.count())},
       {"lastActivityAgeMs", std::to_string(activityAge)}});
  const std::weak_ptr<ManagedLocalRuntimePolicy*> weakSelf = self_;
  runtime::Executor& main = services_.main;
  idleTimer_ = main.postAfter(after, [weakSelf, &main, reason] {
    runtime::spawn(main, [weakSelf, reason]() -> runtime::Task<> {
      const auto self = weakSelf.lock();
      if (!self) co_return;
      auto handling = (*self)->handleKeepAliveTimeout(reason);
      co_await handling;
    });
  });
}

void ManagedLocalRuntimePolicy::cancelKeepAlive() { clearSchedule(); }

runtime::Task<> ManagedLocalRuntimePolicy::handleKeepAliveTimeout(std::string reason) {
  const Inputs inputs = services_.inputs ? services_.inputs() : Inputs{};
  if (inputs.capturing) co_return;
  if (services_.store.managedLocalRuntimeConfig().daemonState == ManagedLocalDaemonState::ready) {
    services_.log.log("app", Level::info, "wendle_local.daemon.idle_shutdown",
                      "Stopping managed local daemon after keep-alive timeout", diagnosticsWith(reason));
    auto stopping = stop(reason);
    co_await stopping;
    co_return;
  }
  clearSchedule();
}

runtime::Task<bool> ManagedLocalRuntimePolicy::stop(std::string reason) {
  cancelKeepAlive();
  const auto config = services_.store.managedLocalRuntimeConfig();
  if (!isRuntimeActive()) co_return true;
  const auto metadata = diagnosticsWith(reason);
  services_.log.log("app", Level::info, "wendle_local.daemon.stop", "Stopping managed local daemon",
                    metadata);
  auto stopping = services_.server.stop(config);
  const bool stopped = co_await stopping;
  if (stopped) {
    services_.store.markManagedLocalDaemonStopped();
    lastActivityAt_.reset();
    clearSchedule();
  } else {
    services_.log.log("app", Level::warning, "wendle_local.daemon.stop_incomplete",
                      "Managed local daemon stop did not terminate every tracked runtime", metadata);
  }
  co_return stopped;
}

runtime::Task<> ManagedLocalRuntimePolicy::stopForTermination(std::chrono::milliseconds limit) {
  if (!isRuntimeActive()) co_return;
  const std::weak_ptr<ManagedLocalRuntimePolicy*> weakSelf = self_;
  const auto stopping = [weakSelf]() -> runtime::Task<bool> {
    const auto self = weakSelf.lock();
    if (!self) co_return true;
    auto ending = (*self)->stop("app_terminate");
    co_return co_await ending;
  };
  const auto waiting = [](std::chrono::milliseconds wait) -> runtime::Task<bool> {
    try {
      co_await runtime::sleep(std::max(wait, std::chrono::milliseconds{0}));
    } catch (const runtime::CancellationError&) {
    }
    co_return false;
  };
  auto raced = runtime::race(stopping(), waiting(limit));
  if (co_await raced) co_return;
  auto metadata = diagnosticsWith("app_terminate");
  metadata["timeoutSeconds"] = oneDecimalText(std::chrono::duration<double>(limit).count());
  services_.log.log("app", Level::warning, "wendle_local.daemon.stop_timeout",
                    "Managed local daemon did not stop before app termination", metadata);
}

}  // namespace tavrin::formatting
