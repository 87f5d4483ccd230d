// Formatting's settings and what a dictation asks of it: the mode and the AI clean-up switch
// with their stored keys, the plan of a dictation's formatting and the configuration of a
// local formatting request, the failure limit that switches AI clean-up off until settings
// change (and what a local outcome adds to it), the one notice of an own provider that is
// not set up, and the managed local formatter's facts that formatting events carry.
// Main executor.
#include "app/formatting/Formatting.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/pipeline/PipelineNumberText.h"
#include "app/settings/SettingsKeys.h"
#include "formatting/LLMProviderTable.h"
#include "foundation/JsonEnum.h"
#include "pipeline/PipelineTextHeuristics.h"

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
  formattingMode_ = mode;
  environment_->defaults().setString(settings_keys::kFormattingMode,
                                     mode == FormattingMode::local ? "local" : "cloud");
  if (!llmPostProcessingEnabled_.get()) setLLMPostProcessingEnabled(true);
}

void Formatting::loadStoredFormattingMode(FormattingMode stored) {
  formattingMode_ = stored;
  setFormattingMode(formattingMode_.get());
}

void Formatting::setLLMPostProcessingEnabled(bool enabled) {
  llmPostProcessingEnabled_ = enabled;
  environment_->defaults().setBool(settings_keys::kLLMPostProcessingEnabled, enabled);
}

void Formatting::updateFormattingMode(FormattingMode mode, std::string_view source,
                                      formatting::LLMProvider localProvider) {
  setFormattingMode(mode);
  setLLMPostProcessingEnabled(true);
  llmPostProcessingRuntimeDisabled_ = false;
  neighbours_->clearSilenceWarning();
  if (mode == FormattingMode::local) llmProviderStore_->setActiveProvider(localProvider);
  log_.info("formatting.mode_updated", "Updated dictation formatting mode", "app",
            {{"mode", mode == FormattingMode::local ? "local" : "cloud"}, {"source", std::string(source)}});
}

void Formatting::setAIFormattingEnabledByUser(bool enabled, std::string_view source) {
  setLLMPostProcessingEnabled(enabled);
  consecutiveLLMFormattingFailures_ = 0;
  consecutiveStructuredCaptureLLMFailures_ = 0;
  consecutiveLLMCommandFailures_ = 0;
  llmPostProcessingRuntimeDisabled_ = false;
  neighbours_->clearSilenceWarning();
  if (enabled) checkAICleanupAvailability();
  log_.info(enabled ? "llm.user_enabled" : "llm.user_disabled",
            enabled ? "AI Cleanup enabled by user" : "AI Cleanup disabled by user", "app",
            {{"source", std::string(source)}});
}

formatting::LLMProvider Formatting::dictationLLMProvider() const {
  return llmProviderStore_->activeProvider().value_or(formatting::kAllProviders.front());
}

runtime::Task<Formatting::DictationFormattingPlan> Formatting::planDictationFormatting(
    double recordingSeconds, std::function<foundation::DiagnosticLog::Metadata()> logContext) {
  double budget = std::clamp(recordingSeconds * 0.5, 3.0, 10.0);
  DictationFormattingPlan plan;
  plan.usesCloud = formattingMode_.get() == FormattingMode::cloud && llmPostProcessingEnabled_.get() &&
                   !llmPostProcessingRuntimeDisabled_.get();
  if (plan.usesCloud) co_return plan;
  if (const auto provider = llmProviderStore_->activeProvider(); provider && formatting::isLocal(*provider))
    budget = 15.0;
  if (isAIFormattingAvailable()) {
    auto resolving = resolveLocalFormattingConfig(budget);
    plan.config = co_await resolving;
    if (!plan.config && isAIFormattingAvailable()) {
      auto metadata = logContext();
      for (auto& [key, value] : formattingDiagnosticsMetadata(llmProviderStore_->activeProvider()))
        metadata[key] = std::move(value);
      log_.warning("llm.config.skipped",
                   "AI Cleanup enabled but no usable config (provider: " +
                       std::string(foundation::wireValue(dictationLLMProvider())) + ")",
                   "keychain", metadata);
    }
  }
  // Off since launch or failing now, an own provider not set up leaves the text as spoken.
  if (!plan.config && llmPostProcessingEnabled_.get() && formattingMode_.get() == FormattingMode::local)
    noticeUnusableOwnFormattingProvider();
  co_return plan;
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

std::optional<formatting::LLMProvider> Formatting::activeDictationProvider() const {
  return llmProviderStore_->activeProvider();
}

void Formatting::recordFormattingFailure(bool succeeded, FormattingFailureKind kind) {
  int& counter = kind == FormattingFailureKind::formatting          ? consecutiveLLMFormattingFailures_
                 : kind == FormattingFailureKind::structuredCapture ? consecutiveStructuredCaptureLLMFailures_
                                                                    : consecutiveLLMCommandFailures_;
  if (succeeded) {
    counter = 0;
    return;
  }
  ++counter;
  const int formatting = consecutiveLLMFormattingFailures_;
  const int structured = consecutiveStructuredCaptureLLMFailures_;
  if (formatting < 3 && !(formatting == 2 && structured >= 2)) return;
  llmPostProcessingRuntimeDisabled_ = true;
  consecutiveLLMFormattingFailures_ = 0;
  consecutiveStructuredCaptureLLMFailures_ = 0;
  neighbours_->showFormattingDisabledNotice(true);
  log_.warning("llm.auto_disabled", "AI Cleanup auto-disabled after consecutive failures", "app",
               {{"formattingFailures", std::to_string(formatting)},
                {"structuredCaptureFailures", std::to_string(structured)},
                {"trigger", formatting >= 3 ? "formatting" : "both"}});
}

void Formatting::reportLocalFormattingOutcome(const std::optional<formatting::LLMPostProcessorConfig>& config,
                                              const formatting::TextNormalizer::Result& result) {
  if (result.llmUsed) {
    if (config) recordFormattingFailure(true, FormattingFailureKind::formatting);
    return;
  }
  if (!result.fallbackReason) return;
  if (config &&
      !pipeline::isManagedLocalModelLoading(config->provider.value_or(cleanup::LLMProvider::groq), result))
    recordFormattingFailure(false, FormattingFailureKind::formatting);
  if (result.httpStatusCode == 401 || result.httpStatusCode == 403) {
    const auto message = result.llmErrorDetail.value_or("Authentication failed (HTTP " +
                                                        std::to_string(*result.httpStatusCode) + ")");
    if (const auto provider = llmProviderStore_->activeProvider())
      llmProviderStore_->setLastError(*provider, message);
  }
}

void Formatting::noticeUnusableOwnFormattingProvider() {
  const auto provider = llmProviderStore_->activeProvider();
  if (unusableOwnFormattingProviderNoticed_ || !provider ||
      *provider == formatting::LLMProvider::managedLocal || !llmProviderStore_->setupGap(*provider))
    return;
  // Another card up now: the notice waits for the next dictation.
  if (neighbours_->pillShowsCardOrNotice()) return;
  unusableOwnFormattingProviderNoticed_ = true;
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
  if (managedLocalDaemonLastActivityAt_) {
    metadata["managedLocalDaemonLastActivityMs"] =
        formattingMillisecondsSinceEpoch(*managedLocalDaemonLastActivityAt_);
    metadata["managedLocalDaemonLastActivityAgeMs"] =
        roundedMillisecondsNotNegative(*managedLocalDaemonLastActivityAt_, now);
  }
  if (managedLocalDaemonScheduledStopAt_) {
    metadata["managedLocalDaemonStopAtMs"] =
        formattingMillisecondsSinceEpoch(*managedLocalDaemonScheduledStopAt_);
    metadata["managedLocalDaemonStopInMs"] =
        roundedMillisecondsNotNegative(now, *managedLocalDaemonScheduledStopAt_);
    metadata["managedLocalDaemonIdleSeconds"] =
        std::to_string(formatting::ManagedLocalRuntimePolicy::kPostCaptureKeepAlive.count());
  }
  if (managedLocalDaemonScheduledStopReason_)
    metadata["managedLocalDaemonStopReason"] = *managedLocalDaemonScheduledStopReason_;
  return metadata;
}

std::string Formatting::managedLocalIdleMilliseconds(runtime::WallTime now) const {
  if (!managedLocalDaemonLastActivityAt_) return "0";
  // An activity stamped after `now` counts as none.
  return roundedMillisecondsNotNegative(*managedLocalDaemonLastActivityAt_, now);
}

Formatting::ManagedLocalPolicyInputs Formatting::managedLocalPolicyInputs() const {
  return {llmProviderStore_->activeProvider(), neighbours_->memoryPressureLevel(),
          isManagedLocalInUseByCapture(), llmPostProcessingEnabled_.get()};
}

bool Formatting::isManagedLocalInUseByCapture() const {
  return llmProviderStore_->activeProvider() == formatting::LLMProvider::managedLocal &&
         neighbours_->isCaptureRunning();
}

void Formatting::track(runtime::TaskHandle<> task) { tasks_.keep(std::move(task)); }

void Formatting::cancelTasks() { tasks_.cancelAll(); }

}  // namespace tavrin::app
