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

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/pipeline/CloudFormattingReadiness.h"
#include "app/session/SessionNeighbours.h"
#include "app/state/AppStateEnums.h"
#include "app/state/ThemePreference.h"
#include "audio/AudioControlPlane.h"
#include "audio/AudioLevelMeter.h"
#include "foundation/AppEnvironment.h"
#include "foundation/DiagnosticLog.h"
#include "library/CustomVocabulary.h"
#include "runtime/Executor.h"
#include "runtime/KeptTasks.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/Task.h"

namespace tavrin::audio {
class AudioInputDeviceManaging;
class AudioInputUnitOpening;
class AudioRecording;
class SoundCueLoading;
class SoundCues;
class SystemAudioOutputControlling;
}  // namespace tavrin::audio
namespace tavrin::cleanup {
class PromptLoader;
}
namespace tavrin::formatting {
class LLMPostProcessing;
}
namespace tavrin::foundation {
class HttpClient;
class RandomSource;
class UpdateManager;
class UserDefaults;
}  // namespace tavrin::foundation
namespace tavrin::insertion {
class Pasteboard;
class TextPasting;
}  // namespace tavrin::insertion
namespace tavrin::library {
class SnippetStore;
class TranscriptionHistory;
}  // namespace tavrin::library
namespace tavrin::pipeline {
class TranscriptionProviding;
}
namespace tavrin::platform::pulse {
class PulseConnection;
}

namespace tavrin::app {

struct AppStateServices;
class AppWindows;
class ApplicationActivity;
class LoginItem;
class NetworkReachabilityMonitoring;
// The concern objects, each in its own header: a file that uses one includes it.
class Account;
class AccountForAsk;
class AppStateAccountNeighbours;
class AppStateAskNeighbours;
class AppStateAudioInputNeighbours;
class AppStateCaptureSessionNeighbours;
class AppStateDictationPipelineNeighbours;
class AppStateFormattingNeighbours;
class AppStateLivePreviewNeighbours;
class AppStateOnboardingNeighbours;
class AppStatePermissionsNeighbours;
class AppStatePillNeighbours;
class AppStateRuntimeEventsNeighbours;
class AppStateShortcutsNeighbours;
class AppStateSpeechModelNeighbours;
class Ask;
class AppStateDiagnosticsSources;
class AskDiagnostics;
class AssistantInstructions;
class AudioInput;
class CaptureSession;
class Diagnostics;
class DictationPipeline;
class Formatting;
class LibrarySync;
class LivePreview;
class Onboarding;
class Permissions;
class PillPresenter;
class RuntimeEvents;
class Shortcuts;
class SpeechModel;

class AppState final : public std::enable_shared_from_this<AppState> {
  // First, so the published properties below can be built on it.
  runtime::RunLoop& main_;

 public:
  // Why Ask cannot run now.
  enum class CommandModeBlockReason { none, signedOut, offline, sessionRefreshNeeded, notConfigured };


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

  // ---- The recording session's state: the published `state`, the recording mode, the
  // capture's intent and epoch and the fields of one capture (session/CaptureSession.h).
  CaptureSession& captureSession() { return *captureSession_; }
  const CaptureSession& captureSession() const { return *captureSession_; }

  // ---- Published: status and the pill.
  runtime::Published<std::optional<std::string>> lastTranscription{main_, std::nullopt};
  runtime::Published<std::optional<std::string>> errorMessage{main_, std::nullopt};
  runtime::Published<std::optional<std::string>> transcribingStatusMessage{main_, std::nullopt};
  runtime::Published<AudioPreflightStatus> audioPreflightStatus{main_, AudioPreflightStatus::idle};
  runtime::Published<ThemePreference> themePreference{main_, ThemePreference::system};
  runtime::Published<bool> launchAtLogin{main_, false};

  // ---- X11 input access and the microphone: the flags, their checks and polls (startup/Permissions.h).
  Permissions& permissions() { return *permissions_; }
  const Permissions& permissions() const { return *permissions_; }

  // ---- Onboarding, the set-up windows and screen context (startup/Onboarding.h).
  Onboarding& onboarding() { return *onboarding_; }
  const Onboarding& onboarding() const { return *onboarding_; }

  // ---- Audio input: the devices, the default input, the microphone chosen for this run,
  // the device changes, output muting, the audio reset and the warm unit (audio/AudioInput.h).
  AudioInput& audioInput() { return *audioInput_; }
  const AudioInput& audioInput() const { return *audioInput_; }

  // ---- The global shortcuts: bindings, validation and installation, the hotkey manager
  // and its context flags, the key listener and its protective pause (shortcuts/Shortcuts.h).
  Shortcuts& shortcuts() { return *shortcuts_; }
  const Shortcuts& shortcuts() const { return *shortcuts_; }

  // ---- The account, session and sync status, and the account flows (account/Account.h).
  Account& account() { return *account_; }
  const Account& account() const { return *account_; }

  // ---- Published: formatting and AI clean-up.
  runtime::Published<bool> stylesEnabled{main_, true};
  runtime::Published<bool> dictionaryBoostingEnabled{main_, true};

  // ---- Published: live preview and privacy.
  runtime::Published<bool> liveTranscriptPreviewEnabled{main_, false};
  runtime::Published<bool> saveRecentContentOnThisMac{main_, true};

  // ---- Settings setters: each stores the value and applies it (settings/SettingsChanges.cpp).
  void setStylesEnabled(bool enabled);
  void setPillVisible(bool visible);
  void setDictionaryBoostingEnabled(bool enabled);
  void setThemePreference(ThemePreference preference);
  void setLaunchAtLogin(bool enabled);
  void setLiveTranscriptPreviewEnabled(bool enabled);
  void setMuteOtherAudioWhileRecording(bool enabled);
  void setSaveRecentContentOnThisMac(bool enabled);
  void applyThemeAppearance();
  bool isHydratingStoredPreferences() const { return isHydratingStoredPreferences_; }

  // ---- Formatting mode, AI clean-up, the provider stores and the managed local formatter.
  Formatting& formatting() { return *formatting_; }
  const Formatting& formatting() const { return *formatting_; }

  // ---- Runtime events: memory pressure, process snapshots, reachability, activation, the
  // system observers and the readiness heartbeat (events/RuntimeEvents.h).
  RuntimeEvents& runtimeEvents() { return *runtimeEvents_; }
  const RuntimeEvents& runtimeEvents() const { return *runtimeEvents_; }
  void logInfo(std::string_view eventCode, std::string_view message, std::string_view category,
               const foundation::DiagnosticLog::Metadata& metadata = {});
  void logWarning(std::string_view eventCode, std::string_view message, std::string_view category,
                  const foundation::DiagnosticLog::Metadata& metadata = {});

  // ---- Account answers joined with other settings (account/AppStateAccountLinks.cpp).
  CommandModeBlockReason commandModeAvailability() const;
  CommandModeAvailability currentCommandModeAvailability() const;
  bool hasRequiredSetupAccess() const;

  // ---- Synchronisation and teardown (account/).
  void startAssistantInstructionsLoad(std::string_view reason);
  // The assistant-instruction load after a session was applied, given the bare reason: the Ask
  // flow's load unless a test replaces it; none: no load.
  std::function<runtime::Task<>(AppState&, std::string)> assistantInstructionsLoad;
  // The snippet and dictionary synchronisation, its observers and tombstones (library/LibrarySync.h).
  LibrarySync& librarySync() { return *librarySync_; }
  const LibrarySync& librarySync() const { return *librarySync_; }
  // Stops every timer, observer, listener and task this object started; run once, by the destructor.
  void teardown();

  // ---- Ask (ask/): the answer card and the turn's stream, confirmation, screenshots,
  // the assistant instructions, the history record and the debug bundles.
  // The answer and follow-up state, the draft session and the stream (ask/Ask.h).
  Ask& ask() { return *ask_; }
  const Ask& ask() const { return *ask_; }
  // The pill's error-card action (ask/AskPillActions.cpp).
  void performPillErrorAction();
  // The assistant instructions: slots, loads and debounced saves (ask/AssistantInstructions.h).
  AssistantInstructions& assistantInstructions() { return *assistantInstructions_; }
  const AssistantInstructions& assistantInstructions() const { return *assistantInstructions_; }
  // The diagnostics switches and the debug bundles (ask/AskDiagnostics.h).
  AskDiagnostics& askDiagnostics() { return *askDiagnostics_; }
  const AskDiagnostics& askDiagnostics() const { return *askDiagnostics_; }

  // ---- Shortcut settings (shortcuts/).
  void setAskEnabled(bool enabled);


  // ---- Diagnostics: the reported facts, the debug text, the state's name, the visible
  // windows and the export (diagnostics/Diagnostics.h).
  Diagnostics& diagnostics() { return *diagnostics_; }
  const Diagnostics& diagnostics() const { return *diagnostics_; }

  // ---- Start-up: the launch sequence and the bootstrap (startup/).
  // The last steps of a normal launch: warm-ups, the permission snapshot, then the bootstrap
  // or the onboarding window.
  void runStartupSequence();
  // Arms dictation: login item once, permissions, the hotkey listener, the periodic checks,
  // the pill window. May run again; it restarts nothing that runs.
  void bootstrap();
  foundation::DiagnosticLog::Metadata bootstrapDiagnosticsMetadata() const;
  void cancelCaptureForRevokedPermission(bool accessibilityLost, bool microphoneLost);
  // Starts a new copy once this one has quit, then quits; says why on failure.
  void restartApp();

  // ---- Members other flows build on; until those flows land each does what an absent
  // service does (see the file of its concern).
  void handleAppDidBecomeActive();
  void handleAppDidResignActive();
  void refreshReadinessState();

  // ---- Recording session: the sound cues and the session seam (session/); the capture's
  // flows are the capture session's (session/CaptureSession.h).
  audio::SoundCues& soundCues();
  std::shared_ptr<SessionNeighbours> sessionNeighbours = std::make_shared<AppStateSessionNeighbours>();

  // ---- Dictation pipeline: one run from a finished recording to its end
  // (pipeline/DictationPipeline.h).
  DictationPipeline& dictationPipeline() { return *dictationPipeline_; }
  const DictationPipeline& dictationPipeline() const { return *dictationPipeline_; }
  void schedulePostCaptureIdleTimers();
  // Recordings an earlier run left behind go into the history, once per process, whatever
  // their age; only then does the sweep take the backups of earlier runs.
  runtime::Task<> recoverStrandedBackups();
  // Removes backups older than a day (failed dictations' audio), leftovers of killed writes and
  // raw files without a description; leaves the growing backup and, until the recovery has
  // run, every backup an earlier run left. At launch and every hour.
  void sweepRecordingBackups();
  void logError(std::string_view eventCode, std::string_view message, std::string_view category,
                const foundation::DiagnosticLog::Metadata& metadata = {});
  bool strandedRecoveryStarted = false;
  bool strandedRecoveryFinished = false;
  std::vector<library::CustomVocabulary::DictionaryEntry> dictationVocabularyEntries() const;
  // Whether the backend's formatting service may be asked: the network and the account.
  CloudFormattingReadiness cloudFormattingReadiness() const;

  // ---- Services (created or received at construction, never replaced).
  foundation::AppEnvironment& environment() const { return *environment_; }
  foundation::UserDefaults& defaults() const { return environment_->defaults(); }
  foundation::DiagnosticLog& diagnosticLog() const { return environment_->diagnosticLog(); }
  runtime::RunLoop& mainExecutor() const { return main_; }
  audio::AudioRecording& recorder() const { return *recorder_; }
  audio::AudioInputDeviceManaging& audioInputDeviceManager() const { return *audioInputDeviceManager_; }
  insertion::TextPasting* paster() const { return paster_.get(); }
  // The system clipboard (the paster's own): activity rows copy to it; none without a display.
  insertion::Pasteboard* pasteboard() const { return pasteboard_.get(); }
  library::TranscriptionHistory& transcriptionHistory() const { return *transcriptionHistory_; }
  library::SnippetStore& snippetStore() const { return *snippetStore_; }
  // Library views: where the dictionary is read and written, over `defaults()`, the store the
  // vocabulary observer and sync read.
  library::CustomVocabulary::Context vocabularyContext() const;
  formatting::LLMPostProcessing& llmPostProcessor() const { return *llmPostProcessor_; }
  NetworkReachabilityMonitoring& networkReachabilityMonitor() const { return *networkReachabilityMonitor_; }
  audio::AudioLevelMeter& audioLevelMeter() { return audioLevelMeter_; }
  audio::AudioControlPlane& audioControlPlane() { return audioControlPlane_; }
  PillPresenter& pillPresenter() { return *pillPresenter_; }
  const PillPresenter& pillPresenter() const { return *pillPresenter_; }
  const std::string& installationID() const { return installationID_; }


  // ---- Live transcript preview (speech/): the decoder, its warm-up and the session.
  LivePreview& livePreview() { return *livePreview_; }
  const LivePreview& livePreview() const { return *livePreview_; }
  // ---- The speech models: warm-ups, the vocabulary model, the detector and their texts.
  SpeechModel& speechModel() { return *speechModel_; }
  const SpeechModel& speechModel() const { return *speechModel_; }


 private:
  // The steps that need the finished shared object: callbacks, observers, launch work.
  void finishConstruction(bool startServices);
  void buildAudioServices(AppStateServices& services);
  void buildHotkeyManager(AppStateServices& services);
  void buildLibraryAndFormattingServices(AppStateServices& services);
  void hydrateStoredPreferences();
  void applyLaunchAtLoginChange(bool correcting);
  void applyContentRetention(bool enabled);
  // Keeps a task this object started, so teardown cancels it; finished ones are dropped.
  void track(runtime::TaskHandle<> task);
  void log(foundation::DiagnosticLog::Level level, std::string_view eventCode, std::string_view message,
           std::string_view category, const foundation::DiagnosticLog::Metadata& metadata);

  std::unique_ptr<AppStateCaptureSessionNeighbours> captureSessionNeighbours_;
  std::shared_ptr<CaptureSession> captureSession_;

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
  std::shared_ptr<audio::SoundCueLoading> soundCueLoader_;
  std::shared_ptr<insertion::TextPasting> paster_;
  std::shared_ptr<library::TranscriptionHistory> transcriptionHistory_;
  std::unique_ptr<AppStateAccountNeighbours> accountNeighbours_;
  std::unique_ptr<Account> account_;
  std::unique_ptr<AccountForAsk> askAccount_;
  std::unique_ptr<AssistantInstructions> assistantInstructions_;
  std::unique_ptr<AppStateAskNeighbours> askNeighbours_;
  std::unique_ptr<Ask> ask_;
  std::unique_ptr<AskDiagnostics> askDiagnostics_;
  std::unique_ptr<LibrarySync> librarySync_;
  std::shared_ptr<AppStateFormattingNeighbours> formattingNeighbours_;
  std::shared_ptr<Formatting> formatting_;
  std::shared_ptr<library::SnippetStore> snippetStore_;
  std::unique_ptr<cleanup::PromptLoader> prompts_;
  std::shared_ptr<formatting::LLMPostProcessing> llmPostProcessor_;
  std::shared_ptr<foundation::UpdateManager> updateManager_;
  std::shared_ptr<AppWindows> windows_;
  std::shared_ptr<ApplicationActivity> application_;
  std::unique_ptr<AppStatePermissionsNeighbours> permissionsNeighbours_;
  std::unique_ptr<Permissions> permissions_;
  std::unique_ptr<AppStateOnboardingNeighbours> onboardingNeighbours_;
  std::unique_ptr<Onboarding> onboarding_;
  std::shared_ptr<LoginItem> loginItem_;
  // The audio input and what it reads and tells of the rest (audio/).
  std::shared_ptr<AppStateAudioInputNeighbours> audioInputNeighbours_;
  std::shared_ptr<AudioInput> audioInput_;
  // The pill's presenter and what it reads and tells of the rest (pill/).
  std::unique_ptr<AppStatePillNeighbours> pillNeighbours_;
  std::shared_ptr<PillPresenter> pillPresenter_;
  // Recording session: the sound cues.
  std::unique_ptr<audio::SoundCues> soundCues_;
  std::unique_ptr<AppStateShortcutsNeighbours> shortcutsNeighbours_;
  std::unique_ptr<Shortcuts> shortcuts_;
  audio::AudioLevelMeter audioLevelMeter_{main_};
  audio::AudioControlPlane audioControlPlane_;
  std::unique_ptr<AppStateRuntimeEventsNeighbours> runtimeEventsNeighbours_;
  std::unique_ptr<RuntimeEvents> runtimeEvents_;
  std::unique_ptr<AppStateDiagnosticsSources> diagnosticsSources_;
  std::unique_ptr<Diagnostics> diagnostics_;
  std::string installationID_;
  // The dictation pipeline's engine and the clipboard its stale road writes to.
  std::shared_ptr<pipeline::TranscriptionProviding> activeTranscriber_;
  std::shared_ptr<insertion::Pasteboard> pasteboard_;
  std::shared_ptr<AppStateLivePreviewNeighbours> livePreviewNeighbours_;
  std::shared_ptr<LivePreview> livePreview_;
  std::unique_ptr<AppStateDictationPipelineNeighbours> dictationPipelineNeighbours_;
  std::unique_ptr<DictationPipeline> dictationPipeline_;
  std::shared_ptr<AppStateSpeechModelNeighbours> speechModelNeighbours_;
  std::shared_ptr<SpeechModel> speechModel_;

  // Working state of this file's flows.
  bool isHydratingStoredPreferences_ = true;
  runtime::KeptTasks launchTasks_;
  // Start-up (startup/).
  void scheduleStartupTimer(std::optional<runtime::Timer>& field, double intervalSeconds,
                            void (AppState::*tick)());
  std::optional<runtime::Timer> recordingBackupSweepTimer_;
};

}  // namespace tavrin::app
