#pragma once
// The recording session's state: the one published `state`, the recording mode, the
// intent and epoch of the capture in progress, and the fields of one capture from the
// press to its hand-off (its start attempt, the monitor's readings, stall detection, the
// live backup and its timers). It needs only the main executor its published values live
// on. Main executor only; owned by the app state.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/state/AppStateEnums.h"
#include "app/state/CaptureIntent.h"
#include "audio/AudioRecording.h"
#include "cleanup/DictationContext.h"
#include "foundation/Uuid.h"
#include "insertion/ApplicationIcon.h"
#include "insertion/PasteRecords.h"
#include "runtime/Clock.h"
#include "runtime/Executor.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/Spawn.h"
#include "shortcuts/HotkeyAction.h"

namespace tavrin::app {

class CaptureSession final {
  runtime::RunLoop& main_;

 public:
  explicit CaptureSession(runtime::RunLoop& main);
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // ---- Published.
  runtime::Published<State> state{main_, State::awaitingAccessibility};
  runtime::Published<bool> isPTTRecording{main_, false};
  runtime::Published<RecordingDestination> currentDestination{main_, RecordingDestination::cursor};
  runtime::Published<bool> durationWarningActive{main_, false};
  // The icon of the application a capture's result goes to; none when unknown.
  runtime::Published<std::shared_ptr<const insertion::ApplicationIcon>> contextAppIcon{main_, nullptr};

  // ---- The session.
  RecordingMode recordingMode = RecordingMode::none;
  RecordingStartupState recordingStartupState = RecordingStartupState::inactive;
  std::optional<foundation::Uuid> recordingAttemptID;
  // What the current capture is for; stored at capture start, cleared when the session ends.
  std::optional<CaptureIntent> activeCaptureIntent;
  // The intent of the samples a failed transcription kept for its retry.
  std::optional<CaptureIntent> pendingRetryIntent;

  // ---- State of one capture.
  bool engineStartInFlight = false;
  bool deferredStop = false;
  int recordingStartRetryOrdinal = 0;
  bool startupRetryUsed = false;
  std::uint64_t captureEpoch = 0;
  bool isCommandModeRecording = false;
  std::optional<cleanup::DictationContext> currentDictationContext;
  std::optional<insertion::PasteTarget> dictationPasteTarget;
  std::optional<shortcuts::HotkeyAction> pendingLinkedHandsFreePromotionAction;
  std::optional<shortcuts::HotkeyAction> pendingTavrinCapturePreflightAction;
  std::optional<foundation::Uuid> pendingTavrinCapturePreflightID;
  std::optional<runtime::TaskHandle<>> pendingTavrinCapturePreflightTask;
  std::optional<runtime::TaskHandle<>> pendingTavrinCapturePreflightFeedbackTask;
  std::optional<runtime::WallTime> recordingRequestedAt;
  std::optional<runtime::WallTime> recordingStartedAt;
  std::optional<runtime::WallTime> firstNonSilentAt;
  std::optional<runtime::WallTime> lastSpeechDetectedAt;
  std::optional<runtime::WallTime> silenceWarningShownAt;
  bool hasDetectedSpeechThisRecording = false;
  std::vector<float> recentRMSValues;
  std::optional<std::vector<float>> pendingRetryAudio;
  std::optional<std::string> pendingRetryBackupID;
  std::optional<runtime::TaskHandle<>> startupAudioPreflightRetryTask;
  std::uint64_t startupAudioPreflightRetryGeneration = 0;
  int startupAudioPreflightAttemptNumber = 0;

  // ---- The monitor, stall detection, warm unit and transcription timers.
  float smoothedAudioLevel = 0;
  audio::AudioRecordingHealth cachedHealth;
  std::uint64_t lastTapCallbackCount = 0;
  std::optional<runtime::WallTime> deadTapCheckStart;
  std::int64_t lastSampleCount = 0;
  std::uint64_t lastConversionErrorCount = 0;
  std::optional<runtime::WallTime> brokenConverterCheckStart;
  std::uint64_t brokenConverterStartErrorCount = 0;
  std::optional<runtime::WallTime> lastHealthLogAt;
  int consecutiveTapStalls = 0;
  std::optional<runtime::Timer> levelTimer;
  std::optional<runtime::Timer> diagnosticsTimer;
  std::optional<runtime::Timer> liveBackupTimer;
  // The armed capture's growing backup and the recorder samples it holds.
  std::optional<std::string> liveBackupID;
  std::size_t liveBackupSampleCount = 0;
  // Every backup this run wrote.
  std::set<std::string> recordingBackupsOfThisRun;
  std::optional<runtime::Timer> transcriptionWatchdogTimer;
  std::optional<runtime::Timer> errorAutoClearTimer;
  // The attempt whose start runs the recorder now; cleared by every full stop.
  std::optional<foundation::Uuid> recorderStartAttemptID;
  bool recorderStartedByAttempt = false;
  // Samples of a recording a first dead-tap stall ended, held for the restarted recording,
  // and the interim backup that keeps them safe meanwhile.
  std::vector<float> heldStallSamples;
  std::optional<std::string> heldStallBackupID;
  // True only while the delayed restart after a stall makes its request.
  bool restartingAfterStall = false;
};

}  // namespace tavrin::app
