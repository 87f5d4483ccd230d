// The state of one capture as the other session steps share it: the capture intent going
// in and out, the reset after a capture, the log metadata of captures and routes, the
// monitor's teardown, the warm unit's route record and output muting per attempt.
#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/SessionFormat.h"
#include "app/shortcuts/Shortcuts.h"
#include "foundation/JsonEnum.h"

namespace tavrin::app {

namespace {

namespace fmt = session_format;

bool isContextNotice(const std::optional<TransientPillState>& notice) {
  if (!notice) return false;
  return std::holds_alternative<TransientPillState::ContextDetected>(notice->value) ||
         std::holds_alternative<TransientPillState::AssistantWorking>(notice->value) ||
         std::holds_alternative<TransientPillState::CommandDetected>(notice->value);
}

}  // namespace

void AppState::applyCaptureIntent(CaptureIntent intent) {
  currentDestination = intent.destination;
  isCommandModeRecording = intent.isCommandMode;
  currentDictationContext = intent.dictationContext;
  activeCaptureIntent = std::move(intent);
}

CaptureIntent AppState::makeCaptureIntent(std::optional<shortcuts::HotkeyAction> action) const {
  CaptureIntent intent;
  intent.action = action.value_or(isCommandModeRecording ? shortcuts::HotkeyAction::command
                                                         : shortcuts::HotkeyAction::dictate);
  intent.isCommandMode = isCommandModeRecording;
  intent.dictationContext = currentDictationContext;
  const bool hasSelection = currentDictationContext && currentDictationContext->selectedText &&
                            !currentDictationContext->selectedText->empty();
  intent.selectionStatus = hasSelection ? insertion::ContextCapture::SelectionStatus::confirmed
                                        : insertion::ContextCapture::SelectionStatus::missing;
  return intent;
}

void AppState::resetCaptureState(bool clearPendingRetryIntent, bool clearDictationContext) {
  if (recordingAttemptID) audioInput_->endSystemOutputMuting(*recordingAttemptID, "capture_finished");
  if (activeCaptureIntent && activeCaptureIntent->askScreenshotPrefetchTask)
    activeCaptureIntent->askScreenshotPrefetchTask->cancel();
  activeCaptureIntent.reset();
  recordingAttemptID.reset();
  recordingRequestedAt.reset();
  recordingStartedAt.reset();
  firstNonSilentAt.reset();
  recordingStartupState = RecordingStartupState::inactive;
  recordingStartRetryOrdinal = 0;
  isCommandModeRecording = false;
  currentDestination = RecordingDestination::cursor;
  if (clearDictationContext) this->clearDictationContext();
  if (clearPendingRetryIntent) pendingRetryIntent.reset();
  if (isContextNotice(pillPresenter_->transientFeedback().get())) {
    pillPresenter_->publishTransientFeedback(std::nullopt);
    pillPresenter_->updatePillWindowVisibility();
  }
  const auto current = state.get();
  if (current != State::recording && current != State::transcribing)
    sessionNeighbours->stopLiveTranscriptPreview(*this, false, true, "capture_finished");
  if (processSnapshotIntervalSeconds_ != kRestingSnapshotIntervalSeconds) {
    scheduleProcessSnapshotTimer("capture_finished", kRestingSnapshotIntervalSeconds);
  } else {
    captureProcessSnapshot("capture_finished");
  }
}

foundation::DiagnosticLog::Metadata AppState::captureDiagnosticsMetadata(
    foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const {
  if (recordingAttemptID) base.emplace("attemptID", recordingAttemptID->uuidString());
  base.merge(audioInput_->routeDiagnosticsMetadata(std::nullopt));
  base.emplace("deterministicFastPathV2Enabled", "true");
  if (intent) base.merge(intent->diagnosticsMetadata());
  return base;
}

void AppState::stopLevelMonitoring() {
  endLiveRecordingBackup();
  if (levelTimer) levelTimer->invalidate();
  if (diagnosticsTimer) diagnosticsTimer->invalidate();
  levelTimer.reset();
  diagnosticsTimer.reset();
  audioLevelMeter_.update(0);
  smoothedAudioLevel = 0;
  silenceWarningShownAt.reset();
}

void AppState::rememberWarmEngineRoute(const audio::AudioRouteSnapshot& snapshot) {
  const bool hasDevice = snapshot.actualRouteDevice || snapshot.systemDefaultDevice;
  warmEngineRouteUID = hasDevice ? routeDevice(snapshot).uid : "unknown";
  warmEngineRouteGeneration = snapshot.topologyGeneration;
  warmEngineRouteIsBluetooth = routeDevice(snapshot).isBluetooth;
}

bool AppState::canReuseWarmEngine(const audio::AudioRouteSnapshot& snapshot) {
  if (!recorder_->hasLiveUnit()) return false;
  const bool hasDevice = snapshot.actualRouteDevice || snapshot.systemDefaultDevice;
  const std::string uid = hasDevice ? routeDevice(snapshot).uid : "unknown";
  return warmEngineRouteUID == uid && warmEngineRouteGeneration == snapshot.topologyGeneration &&
         !warmEngineRouteIsBluetooth && !routeDevice(snapshot).isBluetooth;
}

void AppState::discardWarmEngineForCapture(std::string_view reason) {
  stopRecorderFully();
  recorder_->setMeterOnly(false);
  clearWarmEngineRoute();
  logInfo("audio.warm_engine.discarded_for_capture",
          "Discarded warm audio engine before starting a different capture route", "audio",
          {{"reason", std::string(reason)}});
}

void AppState::setRecordingMode(RecordingMode mode) {
  recordingMode = mode;
  shortcuts_->syncToggleRecordingFlag();
  isPTTRecording = mode == RecordingMode::ptt;
}

std::vector<float> AppState::stopRecorderFully() {
  recorderStartedByAttempt = false;
  recorderStartAttemptID.reset();
  return recorder_->stopRecording();
}

// A newer attempt may have started the shared recorder meanwhile: only the attempt that
// started it (or an attempt when none did) may stop it.
void AppState::stopRecorderForStaleAttempt(const std::optional<foundation::Uuid>& attemptID) {
  if (recorderStartedByAttempt && recorderStartAttemptID != attemptID) return;
  stopRecorderFully();
}

}  // namespace tavrin::app
