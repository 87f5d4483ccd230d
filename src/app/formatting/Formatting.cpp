// Formatting's settings and what a dictation asks of it: the mode and the AI clean-up switch
// with their stored keys, the configuration of a local formatting request, the failure limit
// that switches AI clean-up off until settings change, the one notice of an own provider that
// is not set up, and the managed local formatter's facts that formatting events carry.
// Main executor.
#include "app/formatting/Formatting.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/pipeline/PipelineNumberText.h"
#include "app/settings/SettingsKeys.h"
#include "formatting/LLMProviderTable.h"
#include "foundation/JsonEnum.h"

namespace tavrin::app {

namespace {

std::string formattingMillisecondsSinceEpoch(runtime::WallTime time) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

// Ages and delays are rounded (halves away from zero) and never negative: a stamp on the
// wrong side of now, after a clock step, reads as 0.
std::string roundedMillisecondsNotNegative(runtime::WallTime from, runtime::WallTime to) {
  const std::chrono::duration<double, std::milli> span = to - from;
  return std::to_string(static_cast<long long>(std::max(std::round(span.count()), 0.0)));
}

}  // namespace

Formatting::Formatting(Services services)
    : main_(services.main),
      background_(services.background),
      environment_(std::move(services.environment)),
      log_(foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog())),
      http_(std::move(services.http)),
      neighbours_(std::move(services.neighbours)),
      managedLocalAssets_(std::move(services.managedLocalAssets)),
      managedLocalServer_(std::move(services.managedLocalServer)) {
  // Keys are read on the main executor: the launch check must see the stored key, not a
  // read still in flight.
  const formatting::LLMProviderStore::Services storeServices{main_, environment_->defaults(),
                                                             environment_->credentialStore(), main_.clock()};
  llmProviderStore_ = services.llmProviderStore
                          ? std::move(services.llmProviderStore)
                          : std::make_shared<formatting::LLMProviderStore>(storeServices);
  commandLLMProviderStore_ =
      services.commandLLMProviderStore
          ? std::move(services.commandLLMProviderStore)
          : std::make_shared<formatting::LLMProviderStore>(storeServices, "commandMode", false);
}

Formatting::~Formatting() { cancelTasks(); }

void Formatting::setFormattingMode(FormattingMode mode) {
  formattingMode = mode;
  environment_->defaults().setString(settings_keys::kFormattingMode,
                                     mode == FormattingMode::local ? "local" : "cloud");
  if (!llmPostProcessingEnabled.get()) setLLMPostProcessingEnabled(true);
}

void Formatting::setLLMPostProcessingEnabled(bool enabled) {
  llmPostProcessingEnabled = enabled;
  environment_->defaults().setBool(settings_keys::kLLMPostProcessingEnabled, enabled);
}

void Formatting::updateFormattingMode(FormattingMode mode, std::string_view source,
                                      formatting::LLMProvider localProvider) {
  setFormattingMode(mode);
  setLLMPostProcessingEnabled(true);
  llmPostProcessingRuntimeDisabled = false;
  neighbours_->clearSilenceWarning();
  if (mode == FormattingMode::local) llmProviderStore_->setActiveProvider(localProvider);
  log_.info("formatting.mode_updated", "Updated dictation formatting mode", "app",
            {{"mode", mode == FormattingMode::local ? "local" : "cloud"}, {"source", std::string(source)}});
}

void Formatting::setAIFormattingEnabledByUser(bool enabled, std::string_view source) {
  setLLMPostProcessingEnabled(enabled);
  consecutiveLLMFormattingFailures = 0;
  consecutiveStructuredCaptureLLMFailures = 0;
  consecutiveLLMCommandFailures = 0;
  llmPostProcessingRuntimeDisabled = false;
  neighbours_->clearSilenceWarning();
  if (enabled) checkAICleanupAvailability();
  log_.info(enabled ? "llm.user_enabled" : "llm.user_disabled",
            enabled ? "AI Cleanup enabled by user" : "AI Cleanup disabled by user", "app",
            {{"source", std::string(source)}});
}

formatting::LLMProvider Formatting::dictationLLMProvider() const {
  return llmProviderStore_->activeProvider().value_or(formatting::kAllProviders.front());
}

runtime::Task<std::optional<formatting::LLMPostProcessorConfig>> Formatting::resolveLocalFormattingConfig(
    double timeoutSeconds) {
  const auto provider = llmProviderStore_->activeProvider();
  if (provider == formatting::LLMProvider::managedLocal) {
    auto asking = managedLocalFormattingConfig(timeoutSeconds);
    co_return co_await asking;
  }
  co_return llmProviderStore_->activeProcessorConfig(timeoutSeconds);
}

void Formatting::recordFormattingFailure(bool succeeded, FormattingFailureKind kind) {
  int& counter = kind == FormattingFailureKind::formatting          ? consecutiveLLMFormattingFailures
                 : kind == FormattingFailureKind::structuredCapture ? consecutiveStructuredCaptureLLMFailures
                                                                    : consecutiveLLMCommandFailures;
  if (succeeded) {
    counter = 0;
    return;
  }
  ++counter;
  const int formatting = consecutiveLLMFormattingFailures;
  const int structured = consecutiveStructuredCaptureLLMFailures;
  if (formatting < 3 && !(formatting == 2 && structured >= 2)) return;
  llmPostProcessingRuntimeDisabled = true;
  consecutiveLLMFormattingFailures = 0;
  consecutiveStructuredCaptureLLMFailures = 0;
  neighbours_->showFormattingDisabledNotice(true);
  log_.warning("llm.auto_disabled", "AI Cleanup auto-disabled after consecutive failures", "app",
               {{"formattingFailures", std::to_string(formatting)},
                {"structuredCaptureFailures", std::to_string(structured)},
                {"trigger", formatting >= 3 ? "formatting" : "both"}});
}

void Formatting::noticeUnusableOwnFormattingProvider() {
  const auto provider = llmProviderStore_->activeProvider();
  if (unusableOwnFormattingProviderNoticed || !provider ||
      *provider == formatting::LLMProvider::managedLocal || !llmProviderStore_->setupGap(*provider))
    return;
  // Another card up now: the notice waits for the next dictation.
  if (neighbours_->pillShowsCardOrNotice()) return;
  unusableOwnFormattingProviderNoticed = true;
  neighbours_->showFormattingDisabledNotice(false);
}

foundation::DiagnosticLog::Metadata Formatting::formattingDiagnosticsMetadata(
    std::optional<formatting::LLMProvider> provider) const {
  if (!provider || *provider != formatting::LLMProvider::managedLocal) return {};
  const auto record = llmProviderStore_->managedLocalRuntimeConfig();
  foundation::DiagnosticLog::Metadata metadata{
      {"llmRuntimeKind", "managedLlamaCpp"},
      {"managedLocalDaemonState", std::string(foundation::wireValue(record.daemonState))},
      {"managedLocalPort", std::to_string(record.daemonPort)},
      {"managedLocalRestartCount", std::to_string(record.restartCount)}};
  if (record.lastLaunchDurationMs)
    metadata["managedLocalLaunchDurationMs"] = pipelineNumberText("%.0f", *record.lastLaunchDurationMs);
  if (record.latencySamples.coldStartMs)
    metadata["managedLocalColdStartMs"] = pipelineNumberText("%.0f", *record.latencySamples.coldStartMs);
  if (record.latencySamples.warmRequestMs)
    metadata["managedLocalLatestLatencyMs"] =
        pipelineNumberText("%.0f", *record.latencySamples.warmRequestMs);
  if (record.runtimeSessionID) metadata["managedLocalSessionID"] = *record.runtimeSessionID;
  if (record.runtimePid) metadata["managedLocalPid"] = std::to_string(*record.runtimePid);
  if (record.runtimeLockPath) metadata["managedLocalLockPath"] = *record.runtimeLockPath;
  const auto now = main_.clock().now();
  if (managedLocalDaemonLastActivityAt) {
    metadata["managedLocalDaemonLastActivityMs"] =
        formattingMillisecondsSinceEpoch(*managedLocalDaemonLastActivityAt);
    metadata["managedLocalDaemonLastActivityAgeMs"] =
        roundedMillisecondsNotNegative(*managedLocalDaemonLastActivityAt, now);
  }
  if (managedLocalDaemonScheduledStopAt) {
    metadata["managedLocalDaemonStopAtMs"] =
        formattingMillisecondsSinceEpoch(*managedLocalDaemonScheduledStopAt);
    metadata["managedLocalDaemonStopInMs"] =
        roundedMillisecondsNotNegative(now, *managedLocalDaemonScheduledStopAt);
    metadata["managedLocalDaemonIdleSeconds"] =
        std::to_string(formatting::ManagedLocalRuntimePolicy::kPostCaptureKeepAlive.count());
  }
  if (managedLocalDaemonScheduledStopReason)
    metadata["managedLocalDaemonStopReason"] = *managedLocalDaemonScheduledStopReason;
  return metadata;
}

std::string Formatting::managedLocalIdleMilliseconds(runtime::WallTime now) const {
  if (!managedLocalDaemonLastActivityAt) return "0";
  // An activity stamped after `now` counts as none.
  return roundedMillisecondsNotNegative(*managedLocalDaemonLastActivityAt, now);
}

Formatting::ManagedLocalPolicyInputs Formatting::managedLocalPolicyInputs() const {
  return {llmProviderStore_->activeProvider(), neighbours_->memoryPressureLevel(),
          isManagedLocalInUseByCapture(), llmPostProcessingEnabled.get()};
}

bool Formatting::isManagedLocalInUseByCapture() const {
  return llmProviderStore_->activeProvider() == formatting::LLMProvider::managedLocal &&
         neighbours_->isCaptureRunning();
}

void Formatting::track(runtime::TaskHandle<> task) { tasks_.keep(std::move(task)); }

void Formatting::cancelTasks() { tasks_.cancelAll(); }

}  // namespace tavrin::app
