#pragma once
// The recording session: the one published `state`, the recording mode, the capture's intent
// and attempt, and where the capture stands (CaptureProgress.h), with every step of a capture
// from its request to the hand-off to transcription, each flow in its block below; what a
// shortcut press does before it is ShortcutPress's. It needs the main executor, the recorder,
// the level meter, the route's control plane, the recording backups (RecordingBackups), the
// history and the log; the audio input, the pill, Ask and the permissions; the app state's
// concerns through CaptureSessionNeighbours. Main executor only; owned by the app state
// through a shared_ptr; its timers hold it weakly, its start and arming tasks hold it and the app.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/CaptureProgress.h"
#include "app/session/CaptureSessionNeighbours.h"
#include "app/session/CaptureStartInputs.h"
#include "app/state/AppStateEnums.h"
#include "app/state/CaptureIntent.h"
#include "app/state/PillErrorState.h"
#include "audio/AudioControlPlane.h"
#include "audio/AudioLevelMeter.h"
#include "audio/AudioRecording.h"
#include "foundation/AppEnvironment.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/EventLog.h"
#include "foundation/LogWriter.h"
#include "foundation/Uuid.h"
#include "insertion/ApplicationIcon.h"
#include "runtime/Clock.h"
#include "runtime/Executor.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"
#include "shortcuts/HotkeyAction.h"

namespace tavrin::library {
class TranscriptionHistory;
}

namespace tavrin::app {

class Ask;
class AudioInput;
class Permissions;
class PillPresenter;
class RecordingBackups;
struct CaptureSessionTestKit;

class CaptureSession final : public std::enable_shared_from_this<CaptureSession> {
  runtime::RunLoop& main_;
  // Declared here, before the collaborators below, as the published state is built first and
  // goes last.
  runtime::Published<State> state_{main_, State::awaitingAccessibility};
  runtime::Published<bool> isPTTRecording_{main_, false};
  runtime::Published<RecordingDestination> currentDestination_{main_, RecordingDestination::cursor};
  runtime::Published<bool> durationWarningActive_{main_, false};
  runtime::Published<std::shared_ptr<const insertion::ApplicationIcon>> contextAppIcon_{main_, nullptr};
  RecordingMode recordingMode_ = RecordingMode::none;
  RecordingStartupState recordingStartupState_ = RecordingStartupState::inactive;
  std::optional<foundation::Uuid> recordingAttemptID_;
  std::optional<CaptureIntent> activeCaptureIntent_;

 public:
  struct Services {
    runtime::RunLoop& main;
    std::shared_ptr<audio::AudioRecording> recorder;
    foundation::LogWriter log;
    // Outlive this object.
    audio::AudioLevelMeter& levelMeter;
    audio::AudioControlPlane& controlPlane;
    CaptureSessionNeighbours& neighbours;
    // Outlive this object: the devices a capture's route is chosen from, the pill that shows
    // its cards, Ask, whose follow-up a capture may record, and the permissions a request asks.
    AudioInput& audioInput;
    PillPresenter& pillPresenter;
    Ask& ask;
    Permissions& permissions;
    // Where a capture too short to transcribe is recorded.
    std::shared_ptr<library::TranscriptionHistory> history;
    // Outlive this object: the capture's backups.
    RecordingBackups& backups;
  };
  explicit CaptureSession(Services services);
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // A recording of this many samples (0.3 s) or fewer is too short to transcribe.
  static constexpr std::size_t kMaxTooShortSampleCount16k = 4800;

  // ---- The capture intent and the capture state (RecordingSessionState.cpp).
  void applyCaptureIntent(CaptureIntent intent);
  CaptureIntent makeCaptureIntent(std::optional<shortcuts::HotkeyAction> action) const;
  void resetCaptureState(bool clearPendingRetryIntent, bool clearDictationContext);
  void clearDictationContext();
  foundation::DiagnosticLog::Metadata captureDiagnosticsMetadata(
      foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const;
  // Sets the mode, the listener's toggle flag and the published push-to-talk flag.
  void setRecordingMode(RecordingMode mode);
  // Stops the recorder and forgets which attempt started it; returns its samples.
  std::vector<float> stopRecorderFully();
  // Stops the recorder for an attempt that lost its capture, unless a newer attempt owns it.
  void stopRecorderForStaleAttempt(const std::optional<foundation::Uuid>& attemptID);
  void stopLevelMonitoring();
  // The transitions the app's other concerns ask for; `state` has no other writer. A capture's
  // work that ended elsewhere (the pipeline, Ask) returns the session to ready; the readiness
  // check settles it on ready or on the permission it waits for.
  void returnToReady() { state_ = State::ready; }
  void settleReadiness(State readiness) { state_ = readiness; }

  // ---- The recording monitor (RecordingMonitor.cpp, StallRecovery.cpp).
  void startLevelAndDiagnosticsTimers();
  void levelTimerTick();
  void processAudioLevel(const audio::AudioRecordingHealth& health, runtime::WallTime now, float level);
  void healthTick();
  // The level the pill draws for a raw level: -50 dBFS and below is 0, 0 dBFS is 1.
  static float displayLevel(float rms);
  bool detectStalledMicrophone(const audio::AudioRecordingHealth& health, runtime::WallTime now);
  // A stalled or lost recording ends: a first dead tap restarts it, anything else ends with a card.
  void recoverStalledTap(std::string_view userMessage, std::string_view reason);

  // ---- A capture's start attempts, its route and arming (CaptureStartAttempt.cpp,
  // CaptureRoute.cpp, CaptureArming.cpp).
  // Starts an attempt: the route's quiet period, its resolution, the recorder, then arming.
  void spawnCaptureStartTask(CaptureStartInputs inputs);
  // A failed start by its kind: a route that cannot be resolved, a recorder error by its case.
  static audio::AudioFailureReason classifyCaptureStartError(std::exception_ptr error);
  // A capture that could not start: the control plane's failure, the message and the card.
  void presentCaptureStartFailure(const audio::AudioFailureReason& reason);
  void recordingStartedDirect(std::optional<foundation::Uuid> attemptID, RecordingMode mode,
                              bool isPushToTalk);
  // How long a capture waits for the route to settle after a topology or Bluetooth change.
  struct RouteQuietWait {
    std::string reason;
    std::uint64_t nanoseconds = 0;
  };
  std::optional<RouteQuietWait> routeQuietPeriodWait() const;

  // ---- The stop and hand-off, and the transcription's timers (RecordingStop.cpp,
  // TranscriptionWatchdog.cpp).
  static constexpr runtime::Duration kTranscriptionWatchdogTimeout = std::chrono::seconds(30);
  void stopRecordingAndTranscribe(std::optional<std::string> interruptionReason);
  void armTranscriptionWatchdog();
  void cancelTranscriptionWatchdog();
  bool isTranscriptionWatchdogArmed() const { return transcriptionWatchdogTimer.has_value(); }
  void handleTranscriptionTimeout();
  void scheduleErrorMessageAutoClear(std::string message);
  // Stops the transcription's timers; the app state's teardown calls it.
  void teardown();

  // ---- The pill's actions on a capture (PillActions.cpp).
  void retryFailedTranscription();
  void retryAudioFromPill();
  // The Cancel and Submit of a follow-up recorded in click-to-submit mode.
  void cancelRecordingFromPill();
  void stopRecordingFromPill();

  // ---- Request and cancel (RecordingRequest.cpp); a shortcut press (ShortcutPress.h) asks.
  // Logs and publishes a refused microphone; true when the press or request must stop.
  bool blockForMicrophonePermission();
  void requestRecording(RecordingMode mode, bool isPushToTalk, bool skipStartSound);
  void cancelRecording();

  // ---- Published.
  const runtime::Published<State>& state() const { return state_; }
  const runtime::Published<bool>& isPTTRecording() const { return isPTTRecording_; }
  const runtime::Published<RecordingDestination>& currentDestination() const { return currentDestination_; }
  const runtime::Published<bool>& durationWarningActive() const { return durationWarningActive_; }
  // The icon of the application a capture's result goes to; none when unknown.
  const runtime::Published<std::shared_ptr<const insertion::ApplicationIcon>>& contextAppIcon() const {
    return contextAppIcon_;
  }
  // The press that starts or promotes a capture names the application its result goes to.
  void setContextAppIcon(std::shared_ptr<const insertion::ApplicationIcon> icon) {
    contextAppIcon_ = std::move(icon);
  }

  // ---- The session.
  RecordingMode recordingMode() const { return recordingMode_; }
  RecordingStartupState recordingStartupState() const { return recordingStartupState_; }
  const std::optional<foundation::Uuid>& recordingAttemptID() const { return recordingAttemptID_; }
  // What the current capture is for; stored at capture start, cleared when the session ends.
  const std::optional<CaptureIntent>& activeCaptureIntent() const { return activeCaptureIntent_; }
  // The screenshot an Ask capture fetches while it records; cancelled when the capture ends.
  // Kept only while the capture has an intent.
  void attachAskScreenshotPrefetch(
      std::optional<runtime::TaskHandle<std::optional<cleanup::DictationContextScreenshot>>> task);

  // ---- Where the capture stands (CaptureProgress.h): others read it and change it only
  // through the calls below; tests arrange a capture through CaptureSessionTestKit.
  const CaptureProgress& progress() const { return progress_; }
  const RecordingMonitorState& monitor() const { return monitor_; }
  // A push-to-talk release while the recorder still starts or arms: the capture stops once it
  // has started.
  void deferStopUntilStarted() { progress_.deferredStop = true; }
  // A newer capture or an Ask took over: whatever still runs for the capture in flight is stale.
  void advanceCaptureEpoch() { ++progress_.captureEpoch; }
  void forgetSilenceWarning() { progress_.silenceWarningShownAt.reset(); }
  // The samples, backup and intent a failed transcription keeps for the pill's retry.
  void keepAudioForRetry(std::vector<float> samples, std::optional<std::string> backupID,
                         CaptureIntent intent);
  void forgetAudioForRetry();
  // Forgets the context the press read of the field; the paste target stays.
  void forgetDictationContext() { progress_.currentDictationContext.reset(); }
  // Where the dictation's result goes, as the press found the focused field; none: forgotten.
  void setDictationPasteTarget(std::optional<insertion::PasteTarget> target);
  // The app state's teardown stops the monitor's timers.
  void stopMonitorTimers();

  // ---- Audio events (CaptureSalvage.cpp).
  // A wake, sleep, device or engine change: deferred while transcribing (the audio input owes
  // a reset), a salvage while recording, an audio reset otherwise.
  void handleAudioLifecycleEvent(AudioResetReason reason);
  // A capture in progress met an audio event: restarted silently early on, transcribed when
  // enough was said, cancelled otherwise.
  void salvageCaptureAfterAudioLifecycleEvent(AudioResetReason reason);
  // What an audio reset leaves of the capture: no mode, no attempt, nothing starting.
  void endCaptureForAudioReset();

 private:
  friend struct CaptureSessionTestKit;

  void restartCaptureSilently(AudioResetReason reason);
  void restartCaptureAfterStartupRetry(bool isPushToTalk, RecordingMode mode);
  void logStartupRetrySuccess();
  void transcribeSalvagedCapture(std::vector<float> samples, std::optional<std::string> backupID,
                                 CaptureIntent intent, AudioResetReason reason);
  runtime::Task<> runCaptureStartAttempt(CaptureStartInputs inputs);
  runtime::Task<> handleCaptureStartFailure(CaptureStartInputs inputs, std::exception_ptr error,
                                            std::optional<audio::AudioRouteSnapshot> route,
                                            std::int64_t routeQuietWaitMs);
  // Ends a capture whose start failed for good: idle again, with the failure's card.
  void endFailedCaptureStart(const audio::AudioFailureReason& reason);
  // Tears down what an attempt that lost its capture owns: its recorder start and its muting.
  void abandonStaleStartAttempt(const std::optional<foundation::Uuid>& attemptID, std::string_view reason);
  void handleCaptureEngineStarted(StartedCapture started);
  void spawnColdStartArming(StartedCapture started);
  runtime::Task<> awaitColdStartAudioFlow(StartedCapture started);
  void markCaptureArmed(const StartedCapture& started, const audio::AudioRecordingHealth& counters,
                        runtime::MonotonicTime armingStartedAt);
  runtime::Task<> waitForCaptureRouteToSettle(std::string trigger);
  runtime::Task<audio::AudioRouteSnapshot> resolveCaptureRoute();
  // Runs a capture's task while the session and the app around it live; none once they are gone.
  void spawnCaptureTask(std::function<runtime::Task<>(CaptureSession&)> operation);
  // The pill's silence warning, shown over any card; its notice dismissed.
  void showSilenceWarning(std::string deviceName);
  void dismissTransientFeedback();
  // A follow-up listens under the answer it follows; any other capture closes the answer.
  void updateAssistantCardsForRequest();

  // The transcription's watchdog and the clearing of the error it leaves.
  std::optional<runtime::Timer> transcriptionWatchdogTimer;
  std::optional<runtime::Timer> errorAutoClearTimer;

  std::shared_ptr<audio::AudioRecording> recorder_;
  audio::AudioLevelMeter& levelMeter_;
  audio::AudioControlPlane& controlPlane_;
  foundation::EventLog log_;
  CaptureSessionNeighbours& neighbours_;
  AudioInput& audioInput_;
  PillPresenter& pillPresenter_;
  Ask& ask_;
  Permissions& permissions_;
  std::shared_ptr<library::TranscriptionHistory> history_;
  RecordingBackups& backups_;
  CaptureProgress progress_;
  RecordingMonitorState monitor_;
  // The intent of the samples a failed transcription kept for its retry.
  std::optional<CaptureIntent> pendingRetryIntent;
};

}  // namespace tavrin::app
