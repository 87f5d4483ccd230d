#pragma once
// How dictations are formatted: the mode (Tavrin Cloud or a local provider), the AI clean-up
// switch and its run-time disabling, the two provider stores, and the managed local formatter
// (its coordinator, runtime policy, keep-alive and the published lifecycle fields). The
// dictation pipeline asks it how a dictation is formatted (a plan) and reports how it went.
// Main executor only. Owned by the app state through a shared_ptr; its tasks hold it weakly,
// and what it needs of other concerns comes through FormattingNeighbours.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/TavrinCloudFormatting.h"
#include "formatting/LLMProviderStore.h"
#include "formatting/TextNormalizer.h"
#include "formatting/local/ManagedLocalCoordinator.h"
#include "formatting/local/ManagedLocalRuntimePolicy.h"
#include "formatting/local/ManagedLocalSeams.h"
#include "foundation/AppEnvironment.h"
#include "foundation/EventLog.h"
#include "foundation/HttpClient.h"
#include "foundation/SystemPressureMonitor.h"
#include "runtime/KeptTasks.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"

namespace tavrin::app {

// What formatting reads of, and shows through, the concerns around it.
class FormattingNeighbours {
 public:
  virtual ~FormattingNeighbours() = default;
  // A recording or transcription is in progress.
  virtual bool isCaptureRunning() const = 0;
  virtual foundation::SystemPressureMonitor::Level memoryPressureLevel() const = 0;
  // The network is up and the account holds a fresh session or usable credentials.
  virtual bool canReachCloudFormatting() const = 0;
  virtual void clearSilenceWarning() = 0;
  // An error card or a notice shows on the pill.
  virtual bool pillShowsCardOrNotice() const = 0;
  // The pill's "formatting is off" notice, after dismissing an error card when asked.
  virtual void showFormattingDisabledNotice(bool dismissErrorCard) = 0;
};

class Formatting final : public std::enable_shared_from_this<Formatting> {
  runtime::RunLoop& main_;
  // Declared here, after the run loop they post to.
  runtime::Published<backend::FormattingMode> formattingMode_{main_, backend::FormattingMode::cloud};
  runtime::Published<bool> llmPostProcessingEnabled_{main_, true};
  runtime::Published<bool> llmPostProcessingRuntimeDisabled_{main_, false};

 public:
  using FormattingMode = backend::FormattingMode;
  struct Services {
    runtime::RunLoop& main;
    runtime::Executor& background;
    // Settings, keyring and log.
    std::shared_ptr<foundation::AppEnvironment> environment;
    std::shared_ptr<foundation::HttpClient> http;
    std::shared_ptr<FormattingNeighbours> neighbours;
    // Each left empty is built here (the stores) or on first use (the managed local pieces).
    std::shared_ptr<formatting::LLMProviderStore> llmProviderStore{};
    std::shared_ptr<formatting::LLMProviderStore> commandLLMProviderStore{};
    std::shared_ptr<formatting::ManagedLocalAssets> managedLocalAssets{};
    std::shared_ptr<formatting::ManagedLocalServer> managedLocalServer{};
  };
  explicit Formatting(Services services);
  ~Formatting();
  Formatting(const Formatting&) = delete;
  Formatting& operator=(const Formatting&) = delete;

  const runtime::Published<FormattingMode>& formattingMode() const { return formattingMode_; }
  const runtime::Published<bool>& llmPostProcessingEnabled() const { return llmPostProcessingEnabled_; }
  const runtime::Published<bool>& llmPostProcessingRuntimeDisabled() const {
    return llmPostProcessingRuntimeDisabled_;
  }

  formatting::LLMProviderStore& llmProviderStore() const { return *llmProviderStore_; }
  formatting::LLMProviderStore& commandLLMProviderStore() const { return *commandLLMProviderStore_; }

  // ---- Settings and the formatting pane.
  void setFormattingMode(FormattingMode mode);
  // The stored mode, published before it is set (and stored) as the settings' own.
  void loadStoredFormattingMode(FormattingMode stored);
  void setLLMPostProcessingEnabled(bool enabled);
  // The formatting pane's choice of a mode; `source` tags the control.
  // The local mode formats with `localProvider`: Tavrin Local, or a provider of the user's own.
  void updateFormattingMode(FormattingMode mode, std::string_view source,
                            formatting::LLMProvider localProvider = formatting::LLMProvider::managedLocal);
  void setAIFormattingEnabledByUser(bool enabled, std::string_view source);
  // The dictation store's active provider, or the first provider when none is set.
  formatting::LLMProvider dictationLLMProvider() const;

  // ---- Credentials and AI clean-up availability (CredentialMigration.cpp).
  void migrateLegacyLLMCredentials();
  void checkAICleanupAvailability();
  bool isAIFormattingAvailable() const;
  // The user saved a key for the active provider: clean-up that this run had turned off (no
  // key at launch) works again.
  void apiKeySaved();

  // ---- What a dictation asks.
  // How a dictation is formatted, decided when its transcript is ready.
  struct DictationFormattingPlan {
    // The backend formats it (AI clean-up on in the cloud mode); otherwise the local road.
    bool usesCloud = false;
    // The local road's formatter; none leaves the text as the normaliser makes it.
    std::optional<formatting::LLMPostProcessorConfig> config;
  };
  // The local road waits for its formatter within a budget from the recording's length. A
  // formatter that should be there but is not is logged, with `logContext()` (the capture's
  // keys) first; an own provider not set up gets its one notice.
  runtime::Task<DictationFormattingPlan> planDictationFormatting(
      double recordingSeconds, std::function<foundation::DiagnosticLog::Metadata()> logContext);
  // The configuration for a local formatting request, or none.
  runtime::Task<std::optional<formatting::LLMPostProcessorConfig>> resolveLocalFormattingConfig(
      double timeoutSeconds);
  // The provider of the dictation store, as its events name it; none when none is set.
  std::optional<formatting::LLMProvider> activeDictationProvider() const;
  // The AI clean-up failure limit.
  enum class FormattingFailureKind { formatting, structuredCapture, command };
  void recordFormattingFailure(bool succeeded, FormattingFailureKind kind);
  // The local road's outcome under `config`: the failure limit (a Tavrin Local model still
  // loading is no failure) and an authentication failure kept for the provider's settings.
  void reportLocalFormattingOutcome(const std::optional<formatting::LLMPostProcessorConfig>& config,
                                    const formatting::TextNormalizer::Result& result);
  int consecutiveLLMFormattingFailures() const { return consecutiveLLMFormattingFailures_; }
  int consecutiveStructuredCaptureLLMFailures() const { return consecutiveStructuredCaptureLLMFailures_; }
  int consecutiveLLMCommandFailures() const { return consecutiveLLMCommandFailures_; }
  // An own provider picked but not set up leaves dictations unformatted: the pill says so
  // once per run (the formatting settings say it all along).
  void noticeUnusableOwnFormattingProvider();
  bool unusableOwnFormattingProviderNoticed() const { return unusableOwnFormattingProviderNoticed_; }
  // The managed local formatter's facts merged into formatting events; empty for other providers.
  foundation::DiagnosticLog::Metadata formattingDiagnosticsMetadata(
      std::optional<formatting::LLMProvider> provider) const;

  // ---- Managed local formatter (ManagedLocal.cpp): the coordinator and its runtime policy
  // are made on first use; the published fields mirror the coordinator.
  const runtime::Published<formatting::ManagedLocalLifecycleState>& managedLocalLifecycleState() const {
    return managedLocalLifecycleState_;
  }
  const runtime::Published<std::optional<formatting::ManagedLocalDegradedReason>>&
  managedLocalDegradedReason() const {
    return managedLocalDegradedReason_;
  }
  const runtime::Published<std::optional<formatting::WendleLocalManifestSource>>&
  managedLocalLastManifestSource() const {
    return managedLocalLastManifestSource_;
  }
  formatting::ManagedLocalCoordinator& managedLocalCoordinator();
  formatting::ManagedLocalRuntimePolicy& managedLocalRuntimePolicy();
  // Reconcile, refresh and prewarm, once, outside the test runner.
  void startManagedLocalLaunchTask();
  runtime::Task<> reconcileManagedLocalRuntimeForNewSession();
  runtime::Task<> refreshManagedLocalAvailability(std::string trigger);
  runtime::Task<> prewarmManagedLocalIfNeeded(std::string trigger);
  runtime::Task<> prewarmManagedLocalAfterSetup(std::string trigger);
  void syncManagedLocalPublishedState();
  // No timeout: the 600 s after a dictation.
  void armManagedLocalKeepAliveTimer(std::string reason, std::optional<double> timeoutSeconds);
  void cancelManagedLocalKeepAliveTimer();
  bool isManagedLocalRuntimeActive() const;
  void stopManagedLocalDaemon(std::string_view reason);
  // Stops a running daemon unless the managed local formatter is the active provider: a
  // capture that will not use it wants its memory.
  void stopManagedLocalDaemonUnlessActive(std::string_view reason);
  // True when every tracked server ended.
  runtime::Task<bool> awaitManagedLocalDaemonStop(std::string reason);
  // The quit path: gives up after the limit (3 s at quit).
  runtime::Task<> stopManagedLocalRuntimeForTermination(std::chrono::milliseconds limit);
  runtime::Task<std::optional<formatting::LLMPostProcessorConfig>> managedLocalFormattingConfig(
      double timeoutSeconds);
  std::string managedLocalDiagnosticsText() const;
  // Milliseconds since the managed local server's last activity, for its log records.
  std::string managedLocalIdleMilliseconds(runtime::WallTime now) const;
  // What the managed local server's policy and the memory-pressure handler decide on.
  struct ManagedLocalPolicyInputs {
    std::optional<formatting::LLMProvider> activeProvider;
    foundation::SystemPressureMonitor::Level memoryPressureLevel;
    bool isInUseByCapture = false;
    bool llmPostProcessingEnabled = false;
  };
  ManagedLocalPolicyInputs managedLocalPolicyInputs() const;
  bool isManagedLocalInUseByCapture() const;
  const std::optional<runtime::WallTime>& managedLocalDaemonLastActivityAt() const {
    return managedLocalDaemonLastActivityAt_;
  }
  const std::optional<runtime::WallTime>& managedLocalDaemonScheduledStopAt() const {
    return managedLocalDaemonScheduledStopAt_;
  }
  const std::optional<std::string>& managedLocalDaemonScheduledStopReason() const {
    return managedLocalDaemonScheduledStopReason_;
  }
  // The formatting pane's Tavrin Local actions (ManagedLocalActions.cpp): true when the local
  // formatter became usable.
  runtime::Task<bool> useManagedLocalFormatter(std::string source);
  runtime::Task<bool> setUpManagedLocalFormatter(std::string source);
  void adoptManagedLocalFormatter(std::string_view source);

  // Cancels the tasks this object started; the app state's teardown calls it.
  void cancelTasks();

 private:
  // Tests arrange the states no operation reaches.
  friend struct FormattingTestKit;

  void track(runtime::TaskHandle<> task);

  int consecutiveLLMFormattingFailures_ = 0;
  int consecutiveStructuredCaptureLLMFailures_ = 0;
  int consecutiveLLMCommandFailures_ = 0;
  bool unusableOwnFormattingProviderNoticed_ = false;
  runtime::Published<formatting::ManagedLocalLifecycleState> managedLocalLifecycleState_{
      main_, formatting::ManagedLocalLifecycleState::notInstalled};
  runtime::Published<std::optional<formatting::ManagedLocalDegradedReason>> managedLocalDegradedReason_{
      main_, std::nullopt};
  runtime::Published<std::optional<formatting::WendleLocalManifestSource>> managedLocalLastManifestSource_{
      main_, std::nullopt};
  std::optional<runtime::WallTime> managedLocalDaemonLastActivityAt_;
  std::optional<runtime::WallTime> managedLocalDaemonScheduledStopAt_;
  std::optional<std::string> managedLocalDaemonScheduledStopReason_;

  runtime::Executor& background_;
  std::shared_ptr<foundation::AppEnvironment> environment_;
  // The environment's log, which redacts metadata itself when it is set to.
  foundation::EventLog log_;
  std::shared_ptr<foundation::HttpClient> http_;
  std::shared_ptr<FormattingNeighbours> neighbours_;
  std::shared_ptr<formatting::LLMProviderStore> llmProviderStore_;
  std::shared_ptr<formatting::LLMProviderStore> commandLLMProviderStore_;
  std::shared_ptr<formatting::ManagedLocalAssets> managedLocalAssets_;
  std::shared_ptr<formatting::ManagedLocalServer> managedLocalServer_;
  std::unique_ptr<formatting::ManagedLocalCoordinator> managedLocalCoordinator_;
  std::unique_ptr<formatting::ManagedLocalRuntimePolicy> managedLocalPolicy_;
  runtime::KeptTasks tasks_;
};

}  // namespace tavrin::app
