#pragma once
// The app's composition root: it builds the services and the concern objects, hands the
// objects out, lends them what they need of each other (AppStateNeighbourhood), stores and
// applies the settings, runs the start-up and readiness, and publishes the status lines the
// views read. Main executor only; callbacks from other threads hold it weakly and post to it.
// Built once with AppState::make, which destroys it on the main executor whichever thread
// drops the last reference.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/SessionNeighbours.h"
#include "app/state/AppStateEnums.h"
#include "app/state/StatusLines.h"
#include "app/state/ThemePreference.h"
#include "audio/AudioControlPlane.h"
#include "audio/AudioLevelMeter.h"
#include "foundation/AppEnvironment.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/EventLog.h"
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
class UpdateManager;
}  // namespace tavrin::foundation
namespace tavrin::insertion {
class Pasteboard;
class TextPasting;
}  // namespace tavrin::insertion
namespace tavrin::library {
class SnippetStore;
class TranscriptionHistory;
class UnreadableHistoryNotice;
}  // namespace tavrin::library
namespace tavrin::pipeline {
class TranscriptionProviding;
}
namespace tavrin::platform::pulse {
class PulseConnection;
}

namespace tavrin::app {

struct AppStateNeighbourhood;
struct AppStateServices;
class AppWindows;
class ApplicationActivity;
class LoginItem;
class NetworkReachabilityMonitoring;
// The concern objects, each in its own header: a file that uses one includes it.
class Account;
class Ask;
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
class RecordingBackups;
class RuntimeEvents;
class ShortcutPress;
class Shortcuts;
class SpeechModel;
class UnsavedChanges;

class AppState final : public std::enable_shared_from_this<AppState> {
  // First, so the published properties below can be built on it.
  runtime::RunLoop& main_;

 public:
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

  // ---- The concern objects (src/app/<folder>/<Type>.h says what each owns and needs).
  CaptureSession& captureSession() { return *captureSession_; }
  const CaptureSession& captureSession() const { return *captureSession_; }
  ShortcutPress& shortcutPress() { return *shortcutPress_; }
  Permissions& permissions() { return *permissions_; }
  const Permissions& permissions() const { return *permissions_; }
  Onboarding& onboarding() { return *onboarding_; }
  const Onboarding& onboarding() const { return *onboarding_; }
  AudioInput& audioInput() { return *audioInput_; }
  const AudioInput& audioInput() const { return *audioInput_; }
  Shortcuts& shortcuts() { return *shortcuts_; }
  Account& account() { return *account_; }
  const Account& account() const { return *account_; }
  Formatting& formatting() { return *formatting_; }
  const Formatting& formatting() const { return *formatting_; }
  RuntimeEvents& runtimeEvents() { return *runtimeEvents_; }
  LibrarySync& librarySync() { return *librarySync_; }
  Ask& ask() { return *ask_; }
  const Ask& ask() const { return *ask_; }
  AssistantInstructions& assistantInstructions() { return *assistantInstructions_; }
  AskDiagnostics& askDiagnostics() { return *askDiagnostics_; }
  Diagnostics& diagnostics() { return *diagnostics_; }
  DictationPipeline& dictationPipeline() { return *dictationPipeline_; }
  LivePreview& livePreview() { return *livePreview_; }
  SpeechModel& speechModel() { return *speechModel_; }
  const SpeechModel& speechModel() const { return *speechModel_; }
  PillPresenter& pillPresenter() { return *pillPresenter_; }
  RecordingBackups& recordingBackups() { return *recordingBackups_; }
  // The changes a full or read-only disk did not take, in every store the user writes.
  UnsavedChanges& unsavedChanges() { return *unsavedChanges_; }

  // ---- Published: the status lines, and the settings the setters below store.
  StatusLines& statusLines() { return statusLines_; }
  const StatusLines& statusLines() const { return statusLines_; }
  runtime::Published<ThemePreference> themePreference{main_, ThemePreference::system};
  runtime::Published<bool> launchAtLogin{main_, false};
  runtime::Published<bool> stylesEnabled{main_, true};
  runtime::Published<bool> dictionaryBoostingEnabled{main_, true};
  runtime::Published<bool> liveTranscriptPreviewEnabled{main_, false};
  runtime::Published<bool> saveRecentContentOnThisMac{main_, true};

  // ---- Settings setters: each stores the value and applies it (construction/SettingsChanges.cpp).
  void setStylesEnabled(bool enabled);
  void setPillVisible(bool visible);
  void setDictionaryBoostingEnabled(bool enabled);
  void setThemePreference(ThemePreference preference);
  void setLaunchAtLogin(bool enabled);
  void setLiveTranscriptPreviewEnabled(bool enabled);
  void setMuteOtherAudioWhileRecording(bool enabled);
  void setSaveRecentContentOnThisMac(bool enabled);
  void setAskEnabled(bool enabled);
  void applyThemeAppearance();
  bool isHydratingStoredPreferences() const { return isHydratingStoredPreferences_; }

  // ---- Synchronisation and teardown (construction/AppStateAccountLinks.cpp, AppStateTeardown.cpp).
  void startAssistantInstructionsLoad(std::string_view reason);
  // The assistant-instruction load after a session was applied, given the bare reason: the Ask
  // flow's load unless a test replaces it; none: no load.
  using AssistantInstructionsLoad = std::function<runtime::Task<>(AppState&, std::string)>;
  void setAssistantInstructionsLoad(AssistantInstructionsLoad load);
  // Stops every timer, observer, listener and task this object started and has the stores write or
  // keep what they owe; run once: by the destructor, or by a quit that ends the process after it.
  void teardown();

  // ---- Start-up: the launch sequence and the bootstrap (construction/Startup.cpp).
  // The last steps of a normal launch: warm-ups, the permission snapshot, then the bootstrap
  // or the onboarding window.
  void runStartupSequence();
  // Arms dictation: login item once, permissions, the hotkey listener, the periodic checks,
  // the pill window. May run again; it restarts nothing that runs.
  void bootstrap();
  void cancelCaptureForRevokedPermission(bool accessibilityLost, bool microphoneLost);
  // Starts a new copy once this one has quit, then quits; says why on failure.
  void restartApp();
  // The account joined with the permissions (construction/AppStateAccountLinks.cpp).
  bool hasRequiredSetupAccess() const;
  // The pill's error-card action (construction/PillErrorAction.cpp).
  void performPillErrorAction();

  // ---- The app's activation and the readiness state (construction/AppActivation.cpp, Readiness.cpp).
  void handleAppDidBecomeActive();
  void handleAppDidResignActive();
  void refreshReadinessState();
  // Tells of history records that could not be read on the pill, once over all launches, for a
  // user who does not open History (construction/UnreadableHistoryTelling.cpp).
  void tellUnreadableHistoryOnce();

  // ---- The session's sound cues and seam (construction/AppStateSoundCues.cpp; flows: CaptureSession.h).
  audio::SoundCues& soundCues();
  SessionNeighbours& sessionNeighbours() { return *sessionNeighbours_; }
  // Tests and the benchmark put a recording fake in its place.
  void setSessionNeighbours(std::shared_ptr<SessionNeighbours> n) { sessionNeighbours_ = std::move(n); }

  // ---- What the dictation pipeline and the session share (construction/AppStatePipelineLinks.cpp).
  void schedulePostCaptureIdleTimers();
  std::vector<library::CustomVocabulary::DictionaryEntry> dictationVocabularyEntries() const;

  // ---- Services (created or received at construction, never replaced).
  foundation::AppEnvironment& environment() const { return *environment_; }
  foundation::UserDefaults& defaults() const { return environment_->defaults(); }
  foundation::DiagnosticLog& diagnosticLog() const { return environment_->diagnosticLog(); }
  // The app state's own records.
  const foundation::EventLog& log() const { return log_; }
  runtime::RunLoop& mainExecutor() const { return main_; }
  audio::AudioRecording& recorder() const { return *recorder_; }
  audio::AudioInputDeviceManaging& audioInputDeviceManager() const { return *audioInputDeviceManager_; }
  insertion::TextPasting* paster() const { return paster_.get(); }
  // The system clipboard (the paster's own): activity rows copy to it; none without a display.
  insertion::Pasteboard* pasteboard() const { return pasteboard_.get(); }
  library::TranscriptionHistory& transcriptionHistory() const { return *transcriptionHistory_; }
  // The notice of history records that could not be read, kept until the user dismisses it.
  library::UnreadableHistoryNotice& unreadableHistoryNotice() const { return *unreadableHistoryNotice_; }
  library::SnippetStore& snippetStore() const { return *snippetStore_; }
  // Where the dictionary is read and written (over `defaults()`): library views, observer, sync.
  library::CustomVocabulary::Context vocabularyContext() const;
  formatting::LLMPostProcessing& llmPostProcessor() const { return *llmPostProcessor_; }
  NetworkReachabilityMonitoring& networkReachabilityMonitor() const { return *networkReachabilityMonitor_; }
  audio::AudioLevelMeter& audioLevelMeter() { return audioLevelMeter_; }
  audio::AudioControlPlane& audioControlPlane() { return audioControlPlane_; }
  const std::string& installationID() const { return installationID_; }

 private:
  // The steps that need the finished shared object: callbacks, observers, launch work.
  void finishConstruction(bool startServices);
  void buildAudioServices(AppStateServices& services);
  void buildHotkeyManager(AppStateServices& services);
  void buildLibraryAndFormattingServices(AppStateServices& services);
  void hydrateStoredPreferences();
  foundation::DiagnosticLog::Metadata bootstrapDiagnosticsMetadata() const;
  void applyLaunchAtLoginChange(bool correcting);
  void applyContentRetention(bool enabled);
  // Keeps a task this object started, so teardown cancels it; finished ones are dropped.
  void track(runtime::TaskHandle<> task);

  // Before the objects, which may report into them until they are gone.
  StatusLines statusLines_{main_};
  std::shared_ptr<SessionNeighbours> sessionNeighbours_ = std::make_shared<AppStateSessionNeighbours>();
  AssistantInstructionsLoad assistantInstructionsLoad_;
  // The adapters through which the objects below reach the app state; they outlive them.
  std::unique_ptr<AppStateNeighbourhood> neighbourhood_;
  // Lent to the capture session, which it outlives.
  std::shared_ptr<RecordingBackups> recordingBackups_;
  std::shared_ptr<CaptureSession> captureSession_;
  std::shared_ptr<ShortcutPress> shortcutPress_;

  // Services (created or received at construction, never replaced).
  runtime::Executor& background_;
  std::shared_ptr<foundation::AppEnvironment> environment_;
  foundation::EventLog log_;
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
  std::unique_ptr<library::UnreadableHistoryNotice> unreadableHistoryNotice_;
  std::unique_ptr<Account> account_;
  std::unique_ptr<AssistantInstructions> assistantInstructions_;
  std::unique_ptr<Ask> ask_;
  std::unique_ptr<AskDiagnostics> askDiagnostics_;
  std::unique_ptr<LibrarySync> librarySync_;
  std::shared_ptr<Formatting> formatting_;
  std::shared_ptr<library::SnippetStore> snippetStore_;
  std::unique_ptr<cleanup::PromptLoader> prompts_;
  std::shared_ptr<formatting::LLMPostProcessing> llmPostProcessor_;
  std::shared_ptr<foundation::UpdateManager> updateManager_;
  std::shared_ptr<AppWindows> windows_;
  std::shared_ptr<ApplicationActivity> application_;
  std::unique_ptr<Permissions> permissions_;
  std::unique_ptr<Onboarding> onboarding_;
  std::shared_ptr<LoginItem> loginItem_;
  std::shared_ptr<AudioInput> audioInput_;
  std::shared_ptr<PillPresenter> pillPresenter_;
  // After the history and the pill, which it uses until it goes.
  std::shared_ptr<UnsavedChanges> unsavedChanges_;
  std::unique_ptr<audio::SoundCues> soundCues_;
  std::unique_ptr<Shortcuts> shortcuts_;
  audio::AudioLevelMeter audioLevelMeter_{main_};
  audio::AudioControlPlane audioControlPlane_;
  std::unique_ptr<RuntimeEvents> runtimeEvents_;
  std::unique_ptr<Diagnostics> diagnostics_;
  std::string installationID_;
  // The dictation pipeline's engine and the clipboard its stale road writes to.
  std::shared_ptr<pipeline::TranscriptionProviding> activeTranscriber_;
  std::shared_ptr<insertion::Pasteboard> pasteboard_;
  std::shared_ptr<LivePreview> livePreview_;
  std::unique_ptr<DictationPipeline> dictationPipeline_;
  std::shared_ptr<SpeechModel> speechModel_;

  // Working state of this file's flows.
  bool isHydratingStoredPreferences_ = true;
  runtime::KeptTasks launchTasks_;
};

}  // namespace tavrin::app
