#pragma once
// The app's composition root: it owns every long-lived service, publishes what the
// views show and runs the flows of dictation, Ask and the account. Main executor only:
// every member is read and written there, and callbacks from other threads hold the app
// state weakly and post to it. Built once with AppState::make, which destroys it on the
// main executor whichever thread drops the last reference.
//
// Its nested value types live in src/app/state/ and its member functions in files
// grouped by concern (construction/, settings/, events/, account/, ...); this header ties
// them together. Views read and subscribe to the published properties and change a setting
// through its setter, which stores the value and applies it.

#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/AppStateServices.h"
#include "app/state/AppStateEnums.h"
#include "app/state/AskDraftSession.h"
#include "app/state/CaptureIntent.h"
#include "app/state/HotkeyProtectionState.h"
#include "app/state/ModelWarmupStatus.h"
#include "app/state/PillErrorState.h"
#include "app/state/TavrinAccountResumeHint.h"
#include "app/state/ThemePreference.h"
#include "app/state/TransientPillState.h"
#include "ask/AskDraftRequestBuilder.h"
#include "audio/AudioControlPlane.h"
#include "audio/AudioInputDeviceInfo.h"
#include "audio/AudioLevelMeter.h"
#include "audio/AudioRoute.h"
#include "backend/TavrinAuthCoordinator.h"
#include "backend/TavrinBackendSession.h"
#include "backend/TavrinCloudFormatting.h"
#include "backend/TavrinSessionEnvelope.h"
#include "backend/TavrinSyncReconcileRequest.h"
#include "backend/TavrinSyncStateStore.h"
#include "cleanup/PromptLoader.h"
#include "foundation/AppStateDiagnostics.h"
#include "foundation/RandomSource.h"
#include "foundation/SystemPressureMonitor.h"
#include "foundation/UserDefaults.h"
#include "foundation/Uuid.h"
#include "library/CustomVocabulary.h"
#include "runtime/Published.h"
#include "runtime/SerialQueue.h"
#include "runtime/Spawn.h"
#include "runtime/Subscription.h"
#include "runtime/Task.h"
#include "shortcuts/HandsFreeShortcutMode.h"
#include "shortcuts/HotkeyManager.h"
#include "shortcuts/ShortcutBinding.h"
#include "shortcuts/ShortcutConflictEvaluation.h"

namespace tavrin::app {

class AppState final : public std::enable_shared_from_this<AppState> {
  // First, so the published properties below can be built on it.
  runtime::RunLoop& main_;

 public:
  using State = app::State;
  using PillErrorState = app::PillErrorState;
  using PillErrorAction = app::PillErrorAction;
  using TransientPillState = app::TransientPillState;
  using PermissionWarning = app::PermissionWarning;
  using StartupBlockReason = app::StartupBlockReason;
  using CommandFailureReason = app::CommandFailureReason;
  using RecordingGateFailure = app::RecordingGateFailure;
  using HotkeyProtectionState = app::HotkeyProtectionState;
  using ModelWarmupStatus = app::ModelWarmupStatus;
  using ModelWarmupProgress = app::ModelWarmupProgress;
  using ModelWarmupFailureReason = app::ModelWarmupFailureReason;
  using CommandModeAvailability = app::CommandModeAvailability;
  using AISettingsFocusTarget = app::AISettingsFocusTarget;
  using CaptureRouteResolutionError = app::CaptureRouteResolutionError;
  using RecordingMode = app::RecordingMode;
  using AudioResetReason = app::AudioResetReason;
  using RecordingStartupState = app::RecordingStartupState;
  using RecordingDestination = app::RecordingDestination;
  using CaptureIntent = app::CaptureIntent;
  using AskDraftSession = app::AskDraftSession;
  using AssistantInstructionSlot = app::AssistantInstructionSlot;
  using VADWarmupStatus = app::VADWarmupStatus;
  using AudioPreflightStatus = app::AudioPreflightStatus;
  using ScreenContextAccessStatus = app::ScreenContextAccessStatus;
  using TavrinAccountStatus = app::TavrinAccountStatus;
  using TavrinSyncStatus = app::TavrinSyncStatus;
  using TavrinSignInInterruption = app::TavrinSignInInterruption;
  using CommandModeModelSource = app::CommandModeModelSource;
  using ThemePreference = app::ThemePreference;
  using FormattingMode = backend::FormattingMode;
  using Services = AppStateServices;

  // Why Ask cannot run now.
  enum class CommandModeBlockReason { none, signedOut, offline, sessionRefreshNeeded, notConfigured };

  // What the managed local server's policy and the memory-pressure handler decide on.
  struct ManagedLocalPolicyInputs {
    std::optional<formatting::LLMProvider> activeProvider;
    foundation::SystemPressureMonitor::Level memoryPressureLevel;
    bool isInUseByCapture = false;
    bool llmPostProcessingEnabled = false;
  };

  static constexpr std::string_view kInstallationIDKey = "tavrinInstallationID";
  static constexpr double kRestingSnapshotIntervalSeconds = 30.0;
  static constexpr double kCaptureSnapshotIntervalSeconds = 1.0;
  static constexpr runtime::Duration kSyncDebounce = std::chrono::milliseconds(750);

  // Builds the app state and its service graph, loads the settings and, for an allowed
  // launch, starts the launch work. Never fails: missing pieces degrade.
  static std::shared_ptr<AppState> make(AppStateServices services);
  // Only make() can name the key.
  class ConstructionKey {
    friend class AppState;
    explicit ConstructionKey() = default;
  };
  AppState(ConstructionKey, AppStateServices& services);
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // ---- Published: status and the pill.
  runtime::Published<State> state{main_, State::awaitingAccessibility};
  runtime::Published<std::optional<std::string>> lastTranscription{main_, std::nullopt};
  runtime::Published<std::optional<std::string>> errorMessage{main_, std::nullopt};
  runtime::Published<std::optional<TransientPillState>> transientFeedback{main_, std::nullopt};
  runtime::Published<std::optional<PillErrorState>> pillErrorState{main_, std::nullopt};
  runtime::Published<std::optional<HotkeyProtectionState>> hotkeyProtectionState{main_, std::nullopt};
  runtime::Published<foundation::SystemPressureMonitor::Level> memoryPressureLevel{
      main_, foundation::SystemPressureMonitor::Level::normal};
  runtime::Published<bool> isPTTRecording{main_, false};
  runtime::Published<RecordingDestination> currentDestination{main_, RecordingDestination::cursor};
  runtime::Published<std::optional<std::string>> transcribingStatusMessage{main_, std::nullopt};
  runtime::Published<ModelWarmupStatus> modelWarmupStatus{main_, ModelWarmupStatus{}};
  runtime::Published<AudioPreflightStatus> audioPreflightStatus{main_, AudioPreflightStatus::idle};
  runtime::Published<bool> pillVisible{main_, false};
  runtime::Published<ThemePreference> themePreference{main_, ThemePreference::system};
  runtime::Published<bool> launchAtLogin{main_, false};

  // ---- Published: permissions, onboarding and the set-up window.
  runtime::Published<bool> isAccessibilityGranted{main_, false};
  runtime::Published<bool> micPermissionGranted{main_, false};
  runtime::Published<ScreenContextAccessStatus> screenContextAccessStatus{
      main_, ScreenContextAccessStatus::notSetUp};
  runtime::Published<bool> screenContextSettingsOpened{main_, false};
  runtime::Published<bool> screenContextSetupReturnPending{main_, false};
  runtime::Published<std::optional<foundation::Uuid>> screenContextSetupPresentationID{main_, std::nullopt};
  runtime::Published<bool> screenContextCaptureValidationFailed{main_, false};

  // ---- Published: audio input.
  runtime::Published<std::vector<audio::AudioInputDeviceInfo>> availableInputDevices{main_, {}};
  runtime::Published<std::optional<audio::AudioDeviceID>> activeInputDeviceID{main_, std::nullopt};
  runtime::Published<std::string> activeInputDeviceName{main_, "Unknown"};
  runtime::Published<std::string> activeInputDeviceUID{main_, "unknown"};
  runtime::Published<bool> activeInputIsBuiltIn{main_, false};
  runtime::Published<bool> muteOtherAudioWhileRecording{main_, false};

  // ---- Published: global shortcuts.
  runtime::Published<shortcuts::ShortcutBinding> shortcutBinding{
      main_, shortcuts::ShortcutSettingsStore::defaultDictateBinding()};
  runtime::Published<shortcuts::ShortcutBinding> commandShortcutBinding{
      main_, shortcuts::ShortcutSettingsStore::defaultCommandBinding()};
  runtime::Published<shortcuts::HandsFreeShortcutMode> handsFreeMode{
      main_, shortcuts::HandsFreeShortcutMode::linked};
  runtime::Published<shortcuts::ShortcutBinding> promotionBinding{
      main_, shortcuts::ShortcutSettingsStore::defaultPromotionBinding()};
  runtime::Published<std::optional<shortcuts::ShortcutBinding>> customHandsFreeBinding{main_, std::nullopt};

  // ---- Published: Ask.
  runtime::Published<bool> commandModeEnabled{main_, true};
  runtime::Published<CommandModeModelSource> commandModeModelSource{main_,
                                                                    CommandModeModelSource::commandSpecific};
  runtime::Published<std::string> assistantGlobalInstructions{main_, {}};
  runtime::Published<std::string> assistantEmailInstructions{main_, {}};
  runtime::Published<std::string> assistantMessagingInstructions{main_, {}};
  runtime::Published<bool> askDiagnosticsPanelUnlocked{main_, false};
  runtime::Published<bool> askDiagnosticsSaveDebugBundlesEnabled{main_, false};
  runtime::Published<bool> askDiagnosticsUploadDebugTracesEnabled{main_, false};

  // ---- Published: account, session and synchronisation.
  runtime::Published<TavrinAccountStatus> tavrinAccountStatus{main_, TavrinAccountStatus::signedOut};
  runtime::Published<std::optional<backend::TavrinAccountSnapshot>> tavrinAccount{main_, std::nullopt};
  runtime::Published<std::optional<backend::TavrinSyncSummary>> tavrinSync{main_, std::nullopt};
  runtime::Published<TavrinSyncStatus> tavrinSyncStatus{main_, TavrinSyncStatus::off};
  runtime::Published<std::optional<backend::TavrinSessionSnapshot>> tavrinSession{main_, std::nullopt};
  runtime::Published<std::optional<backend::TavrinBackendSession>> tavrinBackendSession{main_, std::nullopt};
  runtime::Published<std::optional<std::string>> tavrinAccountNotice{main_, std::nullopt};
  runtime::Published<std::optional<backend::TavrinAuthProvider>> tavrinSignInProvider{main_, std::nullopt};
  runtime::Published<std::optional<TavrinAccountResumeHint>> tavrinAccountResumeHint{main_, std::nullopt};
  runtime::Published<std::optional<TavrinSignInInterruption>> tavrinSignInInterruption{main_, std::nullopt};

  // ---- Published: formatting and AI clean-up.
  runtime::Published<FormattingMode> formattingMode{main_, FormattingMode::cloud};
  runtime::Published<bool> llmPostProcessingEnabled{main_, true};
  runtime::Published<bool> llmPostProcessingRuntimeDisabled{main_, false};
  runtime::Published<bool> stylesEnabled{main_, true};
  runtime::Published<bool> dictionaryBoostingEnabled{main_, true};

  // ---- Published: live preview and privacy.
  runtime::Published<bool> liveTranscriptPreviewEnabled{main_, false};
  runtime::Published<bool> saveRecentContentOnThisMac{main_, true};

  // ---- Settings setters: each stores the value and applies it (settings/SettingsChanges.cpp).
  void setFormattingMode(FormattingMode mode);
  void setLLMPostProcessingEnabled(bool enabled);
  void setStylesEnabled(bool enabled);
  void setPillVisible(bool visible);
  void setDictionaryBoostingEnabled(bool enabled);
  void setThemePreference(ThemePreference preference);
  void setLaunchAtLogin(bool enabled);
  void setLiveTranscriptPreviewEnabled(bool enabled);
  void setMuteOtherAudioWhileRecording(bool enabled);
  void setSaveRecentContentOnThisMac(bool enabled);
  void setAskDiagnosticsPanelUnlocked(bool unlocked);
  void setAskDiagnosticsSaveDebugBundlesEnabled(bool enabled);
  void setAskDiagnosticsUploadDebugTracesEnabled(bool enabled);
  // The formatting pane's choice of a mode; `source` tags the control.
  void updateFormattingMode(FormattingMode mode, std::string_view source);
  // The dictation store's active provider, or the first provider when none is set.
  formatting::LLMProvider dictationLLMProvider() const;
  void updatePillWindowVisibility();
  void applyThemeAppearance();
  // The pill panel, made by the bootstrap through the app shell.
  void setPillWindow(std::shared_ptr<PillWindow> window);
  bool isHydratingStoredPreferences() const { return isHydratingStoredPreferences_; }

  // ---- Credentials and AI clean-up availability (formatting/).
  void migrateLegacyLLMCredentials();
  void checkAICleanupAvailability();
  bool isAIFormattingAvailable() const;

  // ---- Runtime events (events/).
  void startMemoryPressureMonitoring();
  void handleMemoryPressure(foundation::SystemPressureMonitor::Level level);
  void scheduleProcessSnapshotTimer(std::string_view reason, double intervalSeconds);
  void captureProcessSnapshot(std::string_view reason);
  double processSnapshotIntervalSeconds() const { return processSnapshotIntervalSeconds_; }
  // Any thread: hands the report to the main executor.
  void onReachabilityChange(bool reachable);
  void handleReachabilityChange(bool reachable);
  void retryModelWarmup(std::string_view source, bool automatic);
  void handleLocalSnippetsChanged();
  void handleLocalVocabularyChanged();
  void recordSnippetDeletions(const std::vector<std::string>& removedIDs,
                              const std::vector<library::Snippet>& current);
  void recordVocabularyDeletions(const std::vector<std::string>& removedIDs,
                                 const std::vector<library::CustomVocabulary::DictionaryEntry>& current);
  void scheduleSyncDebounce(std::string_view reason);
  void enterHotkeyProtectiveState(const shortcuts::TapProtectiveDisableInfo& info, std::string_view source);
  void handleOpenURL(std::string_view url);
  void logInfo(std::string_view eventCode, std::string_view message, std::string_view category,
               const foundation::DiagnosticLog::Metadata& metadata = {});
  void logWarning(std::string_view eventCode, std::string_view message, std::string_view category,
                  const foundation::DiagnosticLog::Metadata& metadata = {});
  std::string_view stateDiagnosticName() const;
  ManagedLocalPolicyInputs managedLocalPolicyInputs() const;
  bool isManagedLocalInUseByCapture() const;
  static std::vector<std::string> formattedFloatList(const std::vector<float>& values);
  template <class Second>
  static std::vector<std::string> firstStrings(const std::vector<std::pair<std::string, Second>>& pairs) {
    std::vector<std::string> out;
    out.reserve(pairs.size());
    for (const auto& pair : pairs) out.push_back(pair.first);
    return out;
  }

  // ---- Account checks (account/).
  bool hasFreshBackendSession() const;
  bool hasUsableBackendCredentials() const;
  bool hasFreshCloudSession() const;
  CommandModeBlockReason commandModeAvailability() const;
  CommandModeAvailability currentCommandModeAvailability() const;
  bool hasRequiredSetupAccess() const;
  bool isSyncEnabled() const;
  static std::string_view accountStatusText(TavrinAccountStatus status);
  std::string accountStatusLine() const;
  std::optional<std::string> resumeHintEmail() const;
  std::optional<TavrinAccountResumeHint> makeAccountResumeHint(
      const backend::TavrinAccountSnapshot& snapshot) const;
  static std::optional<TavrinAccountResumeHint> loadAccountResumeHint(
      const foundation::UserDefaults& defaults);
  runtime::Task<> refreshAccountSession(std::string reason, bool requiresValidation);
  void refreshAccountSessionAtLaunch();
  // The account mirror the account flows keep current.
  std::optional<backend::CognitoTokenBundle> tavrinCognitoTokens;
  std::optional<runtime::WallTime> tavrinLastValidatedAt;

  // ---- Observers and hotkey context flags (observers/).
  void startReachabilityMonitoring();
  void installLibraryChangeObservers();
  void installAppActivationObservers();
  void updateHotkeyContextFlags();
  void syncToggleRecordingFlag();
  static std::optional<std::string> twoDecimalText(std::optional<float> value);
  // The follow-up request of the Ask turn in progress, from the caller's turn data; none
  // without a turn.
  std::optional<backend::TavrinAskDraftRequest> buildAskDraftRequestIfPresent(
      std::string utterance, std::vector<backend::TavrinAskDraftVersion> previousDrafts,
      ask::AskRequestSettings settings) const;

  // ---- Shortcut settings (shortcuts/).
  // The bindings the key listener acts on: blocked ones are left out and logged; nothing
  // stored or published changes.
  std::map<shortcuts::HotkeyAction, shortcuts::ShortcutBinding> validateShortcutBindings();
  shortcuts::ShortcutValidationContext makeShortcutValidationContext() const;
  // Validates and hands the table to the hotkey manager, forgetting the keys held.
  void installShortcutBindings();
  // A recorded shortcut the user confirmed: published, stored and installed.
  void updateDictateShortcut(const shortcuts::ShortcutBinding& binding);
  void updateAskShortcut(const shortcuts::ShortcutBinding& binding);
  void updateHandsFreeShortcut(const shortcuts::ShortcutBinding& binding);
  void setAskEnabled(bool enabled);
  void resetAllShortcuts();
  std::optional<shortcuts::ShortcutBinding> customHandsFreeBindingIfCustom() const;
  std::string handsFreeDisplayText() const;
  // Pauses nest: each shortcut row that starts recording pauses, and each confirm or
  // cancel resumes once; the listener acts on shortcuts again after the last resume.
  void suspendHotkeysForCapture();
  void resumeHotkeysAfterCapture();

  // ---- Helpers (helpers/).
  std::string visibleWindowsDescription() const;
  std::optional<shortcuts::ShortcutBinding> deriveLinkedHandsFreeBinding(
      const shortcuts::ShortcutKind& dictationKind) const;
  // The hands-free shortcut in force: derived in linked mode, the custom one otherwise.
  std::optional<shortcuts::ShortcutBinding> effectiveHandsFreeBinding() const;
  // What the shortcut settings show for the linked hands-free shortcut.
  std::string linkedHandsFreeDisplayText() const;
  static std::string joinLivePreviewTexts(std::string_view leading, std::string_view following);
  static audio::AudioFailureReason classifyCaptureStartError(std::exception_ptr error);

  // ---- Diagnostics (diagnostics/).
  foundation::AppStateDiagnostics appStateDiagnostics() const;
  std::string speechModelStatusSummary() const;
  std::string inputDeviceSummary() const;
  std::string debugInfoText(int limit = foundation::DiagnosticLog::kMaxRingBufferEntries) const;

  // ---- Audio lifecycle and output muting (audio/).
  // A wake, sleep, device or engine change: deferred while transcribing, a salvage while
  // recording, a reset otherwise.
  void handleAudioLifecycleEvent(AudioResetReason reason);
  // Any thread: the recorder's input failed; handled on the main executor while the app state lives.
  void handleEngineConfigurationChange();
  void applyMuteOtherAudioSetting();
  // Mutes the default output for the attempt when the setting is on, and logs the result.
  void beginSystemOutputMuting(const foundation::Uuid& attempt, std::string_view reason);
  void logSystemOutputMutingResult(const audio::SystemAudioMutingResult& result, std::string_view phase,
                                   std::string_view reason, std::optional<foundation::Uuid> attempt);
  std::optional<audio::AudioInputDeviceInfo> activeInputDevice() const;
  std::string systemDefaultInputTitle() const;
  std::string automaticInputTitle() const;
  // The audio reset and the salvage of a running capture (audio/AudioReset.cpp).
  void performAudioReset(AudioResetReason reason, bool keepError);
  void salvageCaptureAfterAudioLifecycleEvent(AudioResetReason reason);

  // ---- Start-up, onboarding, permissions and screen context (startup/).
  // The furthest onboarding step reached, stored as its name under "onboarding.checkpoint".
  enum class OnboardingCheckpoint { account, coreAccess, screenAccess, quickStart, complete };
  static std::string_view onboardingCheckpointName(OnboardingCheckpoint checkpoint);
  // The stored checkpoint; none when absent or unknown.
  std::optional<OnboardingCheckpoint> storedOnboardingCheckpoint() const;
  void writeOnboardingCheckpoint(OnboardingCheckpoint checkpoint);
  // The last steps of a normal launch: warm-ups, the permission snapshot, then the bootstrap
  // or the onboarding window.
  void runStartupSequence();
  // Arms dictation: login item once, permissions, the hotkey listener, the periodic checks,
  // the pill window. May run again; it restarts nothing that runs.
  void bootstrap();
  foundation::DiagnosticLog::Metadata bootstrapDiagnosticsMetadata() const;
  void scheduleBackgroundModelWarmup(std::string_view reason, runtime::Duration delay);
  // Accessibility (trust, a running listener or the listener's probe, in that order) and
  // the microphone, then the screen-context status.
  void refreshPermissions();
  // Assigns only what differs; true when something changed.
  bool updatePermissionFlags(bool accessibility, bool microphone);
  void checkMicrophonePermission(bool prompt);
  void startMicrophonePermissionPolling();
  void stopMicrophonePermissionPolling();
  bool isMicPermissionPolling() const { return micPermissionTimer_.has_value(); }
  void openSystemSettingsURL(const std::string& url, std::string_view eventCode);
  void checkPermissionRevocation();
  void cancelCaptureForRevokedPermission(bool accessibilityLost, bool microphoneLost);
  void startHotkeyListener();
  // Starts a new copy once this one has quit, then quits; says why on failure.
  void restartApp();
  // Makes the pill panel once, through the app shell.
  void createPillWindow();
  OnboardingCheckpoint resolveOnboardingStep() const;
  bool advanceToQuickStart();
  bool completeOnboarding();
  void completeQuickStart();
  void pollSetupPermissions();
  bool shouldShowQuickStart() const;
  void showSetupWindow();
  void showOnboardingWindow();
  void showQuickStartWindow();
  void showAccessSetupWindow();
  void finishScreenContextSetup();
  void finishQuickStart();
  // Forgets the current set-up window without closing it.
  void closeSetupWindow();
  void handleSetupWindowClosed(const std::shared_ptr<SetupWindow>& window);
  const std::shared_ptr<SetupWindow>& setupWindow() const { return setupWindow_; }
  bool refreshScreenContextAccessStatus();
  void requestScreenContextPermission();
  void openScreenContextSettings();
  void validateScreenContextCapture(std::string_view trigger);
  bool isValidatingScreenContextCapture() const { return screenContextCaptureValidationTask_.has_value(); }
  static constexpr const char* kMicrophoneSettingsURL =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
  static constexpr const char* kAccessibilitySettingsURL =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  static constexpr const char* kScreenCaptureSettingsURL =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
  static constexpr const char* kMicrophoneRequiredMessage =
      "Microphone access required. Check that the sound server (PulseAudio or PipeWire) is running.";

  // ---- Members other flows build on; until those flows land each does what an absent
  // service does (see the file of its concern).
  void presentPillError(PillErrorState error);
  // A capture that could not start: the control plane's failure, the message and the card.
  void presentCaptureStartFailure(const audio::AudioFailureReason& reason);
  void dismissPillError();
  void setPillFeedback(TransientPillState feedback, double seconds, bool keep = false);
  void clearSilenceWarning();
  bool shouldShowPill() const;
  bool shouldActivatePrimaryActionHotkeys() const;
  void handleAppDidBecomeActive();
  void handleAppDidResignActive();
  void refreshReadinessState();
  void startSpeechModelWarmupIfNeeded(std::string_view reason);
  void setAIFormattingEnabledByUser(bool enabled, std::string_view source);
  bool isLiveTranscriptPreviewActive() const;
  void makeLivePreviewProvider(std::string_view reason);
  void discardLivePreviewProvider();
  void startLiveTranscriptPreview();
  bool isManagedLocalRuntimeActive() const;
  void stopManagedLocalDaemon(std::string_view reason);
  runtime::Task<bool> runAccountSessionRefresh(std::string reason, bool requiresValidation);
  void clearAccountSession(std::optional<std::string> notice);
  runtime::Task<> runDebouncedSync(std::string reason);

  // ---- Services (created or received at construction, never replaced).
  foundation::AppEnvironment& environment() const { return *environment_; }
  foundation::UserDefaults& defaults() const { return environment_->defaults(); }
  foundation::DiagnosticLog& diagnosticLog() const { return environment_->diagnosticLog(); }
  runtime::RunLoop& mainExecutor() const { return main_; }
  audio::AudioRecording& recorder() const { return *recorder_; }
  audio::SystemAudioMuting& systemAudioMuter() const { return *systemAudioMuter_; }
  audio::AudioInputDeviceManaging& audioInputDeviceManager() const { return *audioInputDeviceManager_; }
  insertion::TextPasting* paster() const { return paster_.get(); }
  library::TranscriptionHistory& transcriptionHistory() const { return *transcriptionHistory_; }
  library::SnippetStore& snippetStore() const { return *snippetStore_; }
  formatting::LLMProviderStore& llmProviderStore() const { return *llmProviderStore_; }
  formatting::LLMProviderStore& commandLLMProviderStore() const { return *commandLLMProviderStore_; }
  formatting::LLMPostProcessing& llmPostProcessor() const { return *llmPostProcessor_; }
  shortcuts::ShortcutSettingsStore& shortcutSettingsStore() const { return *shortcutSettingsStore_; }
  shortcuts::HotkeyManager& hotkeyManager() const { return *hotkeyManager_; }
  NetworkReachabilityMonitoring& networkReachabilityMonitor() const { return *networkReachabilityMonitor_; }
  backend::TavrinSessionStoring& tavrinSessionStore() const { return *tavrinSessionStore_; }
  backend::TavrinSyncStateStore& tavrinSyncStateStore() { return tavrinSyncStateStore_; }
  backend::TavrinAPIClient* tavrinAPIClient() const { return tavrinAPIClient_.get(); }
  backend::TavrinCloudClient* tavrinCloudClient() const { return tavrinCloudClient_.get(); }
  backend::TavrinAuthCoordinator* tavrinAuthCoordinator() const { return tavrinAuthCoordinator_.get(); }
  const std::optional<backend::TavrinAppConfig>& tavrinAppConfig() const { return tavrinAppConfig_; }
  foundation::SystemPressureMonitor* systemPressureMonitor() const { return systemPressureMonitor_.get(); }
  audio::AudioLevelMeter& audioLevelMeter() { return audioLevelMeter_; }
  audio::AudioControlPlane& audioControlPlane() { return audioControlPlane_; }
  const std::string& installationID() const { return installationID_; }

  // ---- Working state the flows share (main executor).
  RecordingMode recordingMode = RecordingMode::none;
  RecordingStartupState recordingStartupState = RecordingStartupState::inactive;
  std::optional<foundation::Uuid> recordingAttemptID;
  // What the current capture is for; stored at capture start, cleared when the session ends.
  std::optional<CaptureIntent> activeCaptureIntent;
  // The intent of the samples a failed transcription kept for its retry.
  std::optional<CaptureIntent> pendingRetryIntent;
  // The Ask turn in progress.
  std::optional<AskDraftSession> askDraftSession;
  bool hotkeyActive = false;
  // A reset is owed: an audio event arrived while a transcription ran.
  bool audioNeedsReset = false;
  VADWarmupStatus vadWarmupStatus = VADWarmupStatus::idle;
  audio::MicrophoneSelectionOption microphoneSelection = audio::MicrophoneSelectionOption::automatic();
  std::optional<audio::AudioDeviceID> sessionSelectedInputDeviceID;
  bool hasObservedReachability = false;
  std::optional<bool> lastObservedReachability;
  bool connectivityRetryArmed = false;
  bool pendingConnectivityWarmupRetry = false;
  std::optional<foundation::Uuid> activeModelWarmupToken;
  std::optional<runtime::TaskHandle<>> activeModelWarmupTask;
  bool isApplyingTavrinSyncedAssets = false;
  std::vector<library::Snippet> observedSnippets;
  std::vector<library::CustomVocabulary::DictionaryEntry> observedVocabularyEntries;
  std::optional<runtime::TaskHandle<>> tavrinSyncDebounceTask;
  std::optional<runtime::TaskHandle<bool>> tavrinRefreshTask;
  int consecutiveLLMFormattingFailures = 0;
  int consecutiveStructuredCaptureLLMFailures = 0;
  int consecutiveLLMCommandFailures = 0;
  // The single-file constants of the recording monitor.
  static constexpr float kSilenceWarningRMSThreshold = 0.005F;
  static constexpr double kInitialSilenceTimeout = 6.0;
  static constexpr double kRetriggerSilenceTimeout = 8.0;
  static constexpr double kRecordingWarningSeconds = 480.0;
  static constexpr double kMaxRecordingDurationSeconds = 600.0;
  double livePreviewTickIntervalSeconds = 0.4;

  // Small pure helpers kept from earlier.
  // The stored installation identifier, unchanged; a missing or blank one is replaced by
  // a new lower-case UUID, which is stored.
  static std::string loadOrCreateInstallationID(foundation::UserDefaults& defaults,
                                                foundation::RandomSource& random);
  // True exactly when XCODE_RUNNING_FOR_PREVIEWS is "1".
  static bool isRunningForPreviews();
  // What a failed sign-in attempt reports: nothing for a task cancellation.
  static std::optional<TavrinSignInInterruption> classifySignInError(std::exception_ptr error);
  static std::string signInErrorMessage(std::exception_ptr error);
  // An unauthorized backend answer, after which the session is refreshed and the call
  // repeated once.
  static bool isUnauthorizedAPIError(std::exception_ptr error);
  // Scheme, host and path match; query, fragment, port and user parts do not count.
  static bool callbackURLMatches(std::string_view url, std::string_view expected);
  static std::optional<std::size_t> vocabularyDeleteIndex(
      const std::vector<backend::TavrinSyncedVocabularyDelete>& deletes, std::string_view id);

 private:
  // The steps that need the finished shared object: callbacks, observers, launch work.
  void finishConstruction(bool startServices);
  void buildAudioServices(AppStateServices& services);
  void buildHotkeyManager(AppStateServices& services);
  void buildAccountServices(AppStateServices& services);
  void buildLibraryAndFormattingServices(AppStateServices& services);
  void hydrateStoredPreferences();
  void hydrateShortcutBindings();
  void hydrateDiagnosticsSwitches();
  void hydrateScreenContext();
  void applyLaunchAtLoginChange(bool correcting);
  void applyUploadDebugTracesChange(bool enabled, bool old);
  void applyContentRetention(bool enabled);
  library::CustomVocabulary::Context vocabularyContext() const;
  template <class Delete>
  void recordDeletions(std::vector<Delete> backend::TavrinSyncState::*list,
                       const std::vector<std::string>& removed, const std::vector<std::string>& currentIDs,
                       std::string_view reason);
  // Keeps a task this object started, so teardown cancels it; finished ones are dropped.
  void track(runtime::TaskHandle<> task);
  void log(foundation::DiagnosticLog::Level level, std::string_view eventCode, std::string_view message,
           std::string_view category, const foundation::DiagnosticLog::Metadata& metadata);

  // Services.
  runtime::Executor& background_;
  std::shared_ptr<foundation::AppEnvironment> environment_;
  std::shared_ptr<foundation::HttpClient> http_;
  std::shared_ptr<NetworkReachabilityMonitoring> networkReachabilityMonitor_;
  std::shared_ptr<audio::AudioInputDeviceManaging> audioInputDeviceManager_;
  std::shared_ptr<platform::pulse::PulseConnection> soundServer_;
  std::shared_ptr<audio::AudioInputUnitOpening> inputUnits_;
  std::shared_ptr<audio::AudioRecording> recorder_;
  std::shared_ptr<audio::SystemAudioOutputControlling> outputController_;
  std::shared_ptr<audio::SystemAudioMuting> systemAudioMuter_;
  std::shared_ptr<audio::SoundCueLoading> soundCueLoader_;
  std::shared_ptr<insertion::TextPasting> paster_;
  std::shared_ptr<library::TranscriptionHistory> transcriptionHistory_;
  std::optional<backend::TavrinAppConfig> tavrinAppConfig_;
  std::shared_ptr<backend::TavrinSessionStoring> tavrinSessionStore_;
  backend::TavrinSyncStateStore tavrinSyncStateStore_;
  std::shared_ptr<backend::TavrinAPIClient> tavrinAPIClient_;
  std::shared_ptr<backend::TavrinCloudClient> tavrinCloudClient_;
  std::shared_ptr<backend::WebAuthSessionFactory> webAuthSessions_;
  std::unique_ptr<backend::TavrinAuthCoordinator> tavrinAuthCoordinator_;
  std::shared_ptr<shortcuts::ShortcutSettingsStore> shortcutSettingsStore_;
  std::shared_ptr<formatting::LLMProviderStore> llmProviderStore_;
  std::shared_ptr<formatting::LLMProviderStore> commandLLMProviderStore_;
  std::shared_ptr<library::SnippetStore> snippetStore_;
  std::unique_ptr<cleanup::PromptLoader> prompts_;
  std::shared_ptr<formatting::LLMPostProcessing> llmPostProcessor_;
  std::shared_ptr<foundation::UpdateManager> updateManager_;
  std::shared_ptr<AppWindows> windows_;
  std::shared_ptr<ApplicationActivity> application_;
  std::shared_ptr<AccessibilityTrust> accessibilityTrust_;
  std::shared_ptr<MicrophonePermissionProviding> microphonePermissionProvider_;
  std::shared_ptr<ScreenCapturePermissionProviding> screenCapturePermissionProvider_;
  std::shared_ptr<LoginItem> loginItem_;
  std::shared_ptr<PillWindow> pillWindow_;
  std::unique_ptr<runtime::SerialQueue> hotkeyWatchdogQueue_;
  std::unique_ptr<runtime::SerialQueue> hotkeyMetricsQueue_;
  std::shared_ptr<shortcuts::HotkeyManager> hotkeyManager_;
  audio::AudioLevelMeter audioLevelMeter_{main_};
  audio::AudioControlPlane audioControlPlane_;
  std::function<std::unique_ptr<foundation::MemoryPressureSource>()> memoryPressureSource_;
  std::unique_ptr<runtime::SerialQueue> pressureQueue_;
  std::unique_ptr<foundation::SystemPressureMonitor> systemPressureMonitor_;
  std::string installationID_;

  // Working state of this file's flows.
  bool isHydratingStoredPreferences_ = true;
  double processSnapshotIntervalSeconds_ = kRestingSnapshotIntervalSeconds;
  std::optional<runtime::Timer> processSnapshotTimer_;
  std::optional<runtime::Subscription> snippetStoreObserver_;
  std::optional<runtime::Subscription> customVocabularyObserver_;
  std::optional<runtime::Subscription> appDidBecomeActiveObserver_;
  std::optional<runtime::Subscription> appDidResignActiveObserver_;
  std::optional<runtime::Timer> transientFeedbackClear_;
  std::vector<runtime::TaskHandle<>> launchTasks_;
  // Start-up, onboarding and permissions (startup/).
  void presentSetupWindow(SetupWindowKind kind);
  void scheduleStartupTimer(std::optional<runtime::Timer>& field, double intervalSeconds,
                            void (AppState::*tick)());
  shortcuts::HotkeyEventTapFactory hotkeyTapFactory_;
  std::shared_ptr<SystemSettingsOpening> systemSettings_;
  std::shared_ptr<insertion::DisplayImageSource> displayImageSource_;
  std::shared_ptr<SetupWindow> setupWindow_;
  std::optional<runtime::Timer> permissionRevocationTimer_;
  std::optional<runtime::Timer> setupPermissionTimer_;
  std::optional<runtime::Timer> micPermissionTimer_;
  std::optional<runtime::TaskHandle<>> backgroundModelWarmupTask_;
  std::optional<runtime::TaskHandle<>> screenContextCaptureValidationTask_;
};

}  // namespace tavrin::app
