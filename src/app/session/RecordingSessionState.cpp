// The state of one capture as the other session steps share it: the capture intent going
// in and out, the reset after a capture, the log metadata of captures and routes, the
// monitor's teardown, the warm unit's route record and output muting per attempt.
#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/events/RuntimeEvents.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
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
  captureSession().currentDestination = intent.destination;
  captureSession().isCommandModeRecording = intent.isCommandMode;
  captureSession().currentDictationContext = intent.dictationContext;
  captureSession().activeCaptureIntent = std::move(intent);
}

CaptureIntent AppState::makeCaptureIntent(std::optional<shortcuts::HotkeyAction> action) const {
  CaptureIntent intent;
  intent.action = action.value_or(captureSession().isCommandModeRecording ? shortcuts::HotkeyAction::command
                                                                          : shortcuts::HotkeyAction::dictate);
  intent.isCommandMode = captureSession().isCommandModeRecording;
  intent.dictationContext = captureSession().currentDictationContext;
  const bool hasSelection = captureSession().currentDictationContext &&
                            captureSession().currentDictationContext->selectedText &&
                            !captureSession().currentDictationContext->selectedText->empty();
  intent.selectionStatus = hasSelection ? insertion::ContextCapture::SelectionStatus::confirmed
                                        : insertion::ContextCapture::SelectionStatus::missing;
  return intent;
}

void AppState::resetCaptureState(bool clearPendingRetryIntent, bool clearDictationContext) {
  if (captureSession().recordingAttemptID)
    audioInput_->endSystemOutputMuting(*captureSession().recordingAttemptID, "capture_finished");
  if (captureSession().activeCaptureIntent && captureSession().activeCaptureIntent->askScreenshotPrefetchTask)
    captureSession().activeCaptureIntent->askScreenshotPrefetchTask->cancel();
  captureSession().activeCaptureIntent.reset();
  captureSession().recordingAttemptID.reset();
  captureSession().recordingRequestedAt.reset();
  captureSession().recordingStartedAt.reset();
  captureSession().firstNonSilentAt.reset();
  captureSession().recordingStartupState = RecordingStartupState::inactive;
  captureSession().recordingStartRetryOrdinal = 0;
  captureSession().isCommandModeRecording = false;
  captureSession().currentDestination = RecordingDestination::cursor;
  if (clearDictationContext) this->clearDictationContext();
  if (clearPendingRetryIntent) captureSession().pendingRetryIntent.reset();
  if (isContextNotice(pillPresenter_->transientFeedback().get())) {
    pillPresenter_->publishTransientFeedback(std::nullopt);
    pillPresenter_->updatePillWindowVisibility();
  }
  const auto current = captureSession().state.get();
  if (current != State::recording && current != State::transcribing)
    sessionNeighbours->stopLiveTranscriptPreview(*this, false, true, "capture_finished");
  if (runtimeEvents_->processSnapshotIntervalSeconds() != RuntimeEvents::kRestingSnapshotIntervalSeconds) {
    runtimeEvents_->scheduleProcessSnapshotTimer("capture_finished",
                                                 RuntimeEvents::kRestingSnapshotIntervalSeconds);
  } else {
    runtimeEvents_->captureProcessSnapshot("capture_finished");
  }
}

foundation::DiagnosticLog::Metadata AppState::captureDiagnosticsMetadata(
    foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const {
  if (captureSession().recordingAttemptID)
    base.emplace("attemptID", captureSession().recordingAttemptID->uuidString());
  base.merge(audioInput_->routeDiagnosticsMetadata(std::nullopt));
  base.emplace("deterministicFastPathV2Enabled", "true");
  if (intent) base.merge(intent->diagnosticsMetadata());
  return base;
}

void AppState::stopLevelMonitoring() {
  endLiveRecordingBackup();
  if (captureSession().levelTimer) captureSession().levelTimer->invalidate();
  if (captureSession().diagnosticsTimer) captureSession().diagnosticsTimer->invalidate();
  captureSession().levelTimer.reset();
  captureSession().diagnosticsTimer.reset();
  audioLevelMeter_.update(0);
  captureSession().smoothedAudioLevel = 0;
  captureSession().silenceWarningShownAt.reset();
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
  captureSession().recordingMode = mode;
  shortcuts_->syncToggleRecordingFlag();
  captureSession().isPTTRecording = mode == RecordingMode::ptt;
}

std::vector<float> AppState::stopRecorderFully() {
  captureSession().recorderStartedByAttempt = false;
  captureSession().recorderStartAttemptID.reset();
  return recorder_->stopRecording();
}

// A newer attempt may have started the shared recorder meanwhile: only the attempt that
// started it (or an attempt when none did) may stop it.
void AppState::stopRecorderForStaleAttempt(const std::optional<foundation::Uuid>& attemptID) {
  if (captureSession().recorderStartedByAttempt && captureSession().recorderStartAttemptID != attemptID)
    return;
  stopRecorderFully();
}

}  // namespace tavrin::app
