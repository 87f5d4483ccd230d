// Formatting's side of the managed local formatter: the coordinator and the runtime
// policy made on first use over the injected (or the real) asset manager and server, the
// launch task, the published lifecycle fields, the keep-alive, the stops (one within a time
// limit at quit), the formatting configuration of a dictation and the diagnostics report.
// Main executor.
#include <algorithm>
#include <cmath>

#include "app/formatting/Formatting.h"
#include "formatting/local/ManagedLocalDiagnosticsReport.h"
#include "formatting/local/ManagedLocalLLMDaemon.h"
#include "formatting/local/WendleLocalAssetManager.h"
#include "foundation/ProcessEnvironment.h"
#include "runtime/Race.h"

namespace tavrin::app {
namespace {

runtime::Task<> awaitEnd(runtime::TaskHandle<> task) { co_await task; }

}  // namespace

formatting::ManagedLocalCoordinator& Formatting::managedLocalCoordinator() {
  if (!managedLocalAssets_)
    managedLocalAssets_ = std::make_shared<formatting::WendleLocalAssetManager>(background_, *http_);
  if (!managedLocalServer_)
    managedLocalServer_ = std::make_shared<formatting::ManagedLocalLLMDaemon>(background_, *http_);
  if (!managedLocalCoordinator_)
    managedLocalCoordinator_ = std::make_unique<formatting::ManagedLocalCoordinator>(
        formatting::ManagedLocalCoordinator::Services{.store = *llmProviderStore_,
                                                      .assets = *managedLocalAssets_,
                                                      .server = *managedLocalServer_,
                                                      .main = main_,
                                                      .profile = {}});
  return *managedLocalCoordinator_;
}

formatting::ManagedLocalRuntimePolicy& Formatting::managedLocalRuntimePolicy() {
  if (managedLocalPolicy_) return *managedLocalPolicy_;
  auto& coordinator = managedLocalCoordinator();
  std::weak_ptr<Formatting> weak = weak_from_this();
  managedLocalPolicy_ =
      std::make_unique<formatting::ManagedLocalRuntimePolicy>(formatting::ManagedLocalRuntimePolicy::Services{
          main_, *llmProviderStore_, coordinator, *managedLocalServer_, environment_->diagnosticLog(),
          [weak] {
            auto self = weak.lock();
            if (!self) return formatting::ManagedLocalRuntimePolicy::Inputs{};
            return formatting::ManagedLocalRuntimePolicy::Inputs{self->neighbours_->isCaptureRunning(),
                                                                 self->neighbours_->memoryPressureLevel(),
                                                                 self->llmPostProcessingEnabled_.get()};
          },
          [weak] {
            auto self = weak.lock();
            return self ? self->formattingDiagnosticsMetadata(formatting::LLMProvider::managedLocal)
                        : foundation::DiagnosticLog::Metadata{};
          },
          [weak] {
            if (auto self = weak.lock()) self->syncManagedLocalPublishedState();
          }});
  return *managedLocalPolicy_;
}

void Formatting::startManagedLocalLaunchTask() {
  if (foundation::isHostedByTestRunner()) return;
  track(runtime::spawnWeak(main_, weak_from_this(), [](Formatting& self) -> runtime::Task<> {
    auto reconciling = self.reconcileManagedLocalRuntimeForNewSession();
    co_await reconciling;
    auto refreshing = self.refreshManagedLocalAvailability("app_init");
    co_await refreshing;
    auto prewarming = self.prewarmManagedLocalIfNeeded("app_init");
    co_await prewarming;
  }));
}

runtime::Task<> Formatting::reconcileManagedLocalRuntimeForNewSession() {
  auto reconciling = managedLocalRuntimePolicy().reconcileForNewSession();
  co_await reconciling;
  syncManagedLocalPublishedState();
}

runtime::Task<> Formatting::refreshManagedLocalAvailability(std::string trigger) {
  auto refreshing = managedLocalRuntimePolicy().refreshAvailability(std::move(trigger));
  co_await refreshing;
  syncManagedLocalPublishedState();
}

runtime::Task<> Formatting::prewarmManagedLocalIfNeeded(std::string trigger) {
  auto prewarming = managedLocalRuntimePolicy().prewarmIfNeeded(std::move(trigger));
  co_await prewarming;
  syncManagedLocalPublishedState();
}

runtime::Task<> Formatting::prewarmManagedLocalAfterSetup(std::string trigger) {
  auto prewarming = managedLocalRuntimePolicy().prewarmAfterSetup(std::move(trigger));
  co_await prewarming;
  syncManagedLocalPublishedState();
}

void Formatting::syncManagedLocalPublishedState() {
  auto& coordinator = managedLocalCoordinator();
  managedLocalLifecycleState_ = coordinator.lifecycleState();
  managedLocalDegradedReason_ = coordinator.degradedReason();
  managedLocalLastManifestSource_ = coordinator.lastManifestSource();
  const auto provider = llmProviderStore_->activeProvider();
  const auto lifecycle = coordinator.lifecycleState();
  const bool ready = lifecycle == formatting::ManagedLocalLifecycleState::readyCold ||
                     lifecycle == formatting::ManagedLocalLifecycleState::readyWarm;
  llmPostProcessingRuntimeDisabled_ = provider == formatting::LLMProvider::managedLocal && !ready;
  if (managedLocalPolicy_) {
    managedLocalDaemonLastActivityAt_ = managedLocalPolicy_->lastActivityAt();
    managedLocalDaemonScheduledStopAt_ = managedLocalPolicy_->scheduledStopAt();
    managedLocalDaemonScheduledStopReason_ = managedLocalPolicy_->scheduledStopReason();
  }
}

void Formatting::armManagedLocalKeepAliveTimer(std::string reason, std::optional<double> timeoutSeconds) {
  std::optional<std::chrono::milliseconds> timeout;
  if (timeoutSeconds) timeout = std::chrono::milliseconds(std::llround(*timeoutSeconds * 1000));
  managedLocalRuntimePolicy().armKeepAlive(std::move(reason), timeout);
  managedLocalDaemonScheduledStopAt_ = managedLocalPolicy_->scheduledStopAt();
  managedLocalDaemonScheduledStopReason_ = managedLocalPolicy_->scheduledStopReason();
}

void Formatting::cancelManagedLocalKeepAliveTimer() {
  managedLocalRuntimePolicy().cancelKeepAlive();
  managedLocalDaemonScheduledStopAt_.reset();
  managedLocalDaemonScheduledStopReason_.reset();
}

bool Formatting::isManagedLocalRuntimeActive() const {
  const auto config = llmProviderStore_->managedLocalRuntimeConfig();
  return config.daemonState != formatting::ManagedLocalDaemonState::stopped || config.runtimePid ||
         config.runtimeSessionID || config.runtimeLockPath;
}

void Formatting::stopManagedLocalDaemon(std::string_view reason) {
  track(runtime::spawnWeak(main_, weak_from_this(),
                           [reason = std::string(reason)](Formatting& self) -> runtime::Task<> {
                             auto stopping = self.awaitManagedLocalDaemonStop(reason);
                             co_await stopping;
                           }));
}

void Formatting::stopManagedLocalDaemonUnlessActive(std::string_view reason) {
  const auto provider = llmProviderStore_->activeProvider();
  if ((!provider || *provider != formatting::LLMProvider::managedLocal) && isManagedLocalRuntimeActive())
    stopManagedLocalDaemon(reason);
}

runtime::Task<bool> Formatting::awaitManagedLocalDaemonStop(std::string reason) {
  auto stopping = managedLocalRuntimePolicy().stop(std::move(reason));
  const bool stopped = co_await stopping;
  syncManagedLocalPublishedState();
  co_return stopped;
}

runtime::Task<> Formatting::stopManagedLocalRuntimeForTermination(std::chrono::milliseconds limit) {
  auto stopping = managedLocalRuntimePolicy().stopForTermination(limit);
  co_await stopping;
}

runtime::Task<std::optional<formatting::LLMPostProcessorConfig>> Formatting::managedLocalFormattingConfig(
    double timeoutSeconds) {
  cancelManagedLocalKeepAliveTimer();
  // The server's cold start runs in a task of its own: a dictation waits for it only within
  // its formatting budget and goes out unformatted after that, while the start goes on for
  // the next one.
  auto answer = std::make_shared<std::optional<formatting::LLMPostProcessorConfig>>();
  const auto asking = runtime::spawnWeak(
      main_, weak_from_this(), [timeoutSeconds, answer](Formatting& self) -> runtime::Task<> {
        auto config = self.managedLocalCoordinator().formattingConfig(true, timeoutSeconds);
        *answer = co_await config;
        self.syncManagedLocalPublishedState();
      });
  track(asking);
  const auto budget = std::chrono::milliseconds(std::llround(std::max(timeoutSeconds, 0.0) * 1000));
  try {
    auto waiting = runtime::withTimeout(budget, awaitEnd(asking));
    co_await waiting;
  } catch (const runtime::TimeoutError&) {
    log_.warning("wendle_local.formatting.start_pending",
                 "Tavrin Local is still starting; this dictation is not formatted", "formatting",
                 {{"timeoutSeconds", std::to_string(std::llround(timeoutSeconds))}});
    co_return std::nullopt;
  }
  const auto config = *answer;
  if (config) {
    managedLocalRuntimePolicy().noteActivity();
    managedLocalDaemonLastActivityAt_ = managedLocalPolicy_->lastActivityAt();
    managedLocalDaemonScheduledStopAt_.reset();
  }
  co_return config;
}

std::string Formatting::managedLocalDiagnosticsText() const {
  formatting::ManagedLocalDiagnosticsInputs inputs;
  inputs.config = llmProviderStore_->managedLocalRuntimeConfig();
  inputs.lifecycleState = managedLocalLifecycleState_.get();
  inputs.degradedReason = managedLocalDegradedReason_.get();
  inputs.lastManifestSource = managedLocalLastManifestSource_.get();
  // The server's runtime folder, made when missing, so the path the report names exists.
  inputs.runtimeFolder = formatting::ManagedLocalLLMDaemon::runtimeLogDirectory();
  return formatting::managedLocalDiagnosticsText(inputs);
}

}  // namespace tavrin::app
