// The capture session's neighbours over the app state's concerns.
#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/events/RuntimeEvents.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSessionNeighbours.h"
#include "app/shortcuts/Shortcuts.h"

namespace tavrin::app {

void AppStateCaptureSessionNeighbours::syncToggleRecordingFlag() {
  state_.shortcuts().syncToggleRecordingFlag();
}

void AppStateCaptureSessionNeighbours::endSystemOutputMuting(const foundation::Uuid& attemptID,
                                                             std::string_view reason) {
  state_.audioInput().endSystemOutputMuting(attemptID, reason);
}

foundation::DiagnosticLog::Metadata AppStateCaptureSessionNeighbours::routeDiagnosticsMetadata() const {
  return state_.audioInput().routeDiagnosticsMetadata(std::nullopt);
}

std::string AppStateCaptureSessionNeighbours::activeInputDeviceName() const {
  return state_.audioInput().activeInputDeviceName.get();
}

std::optional<TransientPillState> AppStateCaptureSessionNeighbours::transientFeedback() const {
  return state_.pillPresenter().transientFeedback().get();
}

void AppStateCaptureSessionNeighbours::showSilenceWarning(std::string deviceName) {
  state_.pillPresenter().publishPillErrorState(std::nullopt);
  state_.pillPresenter().publishTransientFeedback(
      TransientPillState(TransientPillState::SilenceWarning{std::move(deviceName)}));
  state_.pillPresenter().refreshPill();
}

void AppStateCaptureSessionNeighbours::dismissTransientFeedback() {
  state_.pillPresenter().publishTransientFeedback(std::nullopt);
  state_.pillPresenter().updatePillWindowVisibility();
}

void AppStateCaptureSessionNeighbours::stopLiveTranscriptPreview(bool keepAsFinal, bool clear,
                                                                 std::string_view reason) {
  state_.sessionNeighbours->stopLiveTranscriptPreview(state_, keepAsFinal, clear, reason);
}

void AppStateCaptureSessionNeighbours::requestInitialLivePreviewDecode(std::size_t sampleCount) {
  state_.sessionNeighbours->requestInitialLivePreviewDecode(state_, sampleCount);
}

void AppStateCaptureSessionNeighbours::captureFinished() {
  auto& events = state_.runtimeEvents();
  if (events.processSnapshotIntervalSeconds() != RuntimeEvents::kRestingSnapshotIntervalSeconds) {
    events.scheduleProcessSnapshotTimer("capture_finished", RuntimeEvents::kRestingSnapshotIntervalSeconds);
  } else {
    events.captureProcessSnapshot("capture_finished");
  }
}

void AppStateCaptureSessionNeighbours::stopRecordingAndTranscribe() {
  state_.stopRecordingAndTranscribe(std::nullopt);
}

void AppStateCaptureSessionNeighbours::recoverStalledTap(std::string_view userMessage,
                                                         std::string_view reason) {
  state_.recoverStalledTap(userMessage, reason);
}

void AppStateCaptureSessionNeighbours::playSoundCue(std::string_view name, float volume) {
  state_.soundCues().playSoundCue(name, volume);
}

void AppStateCaptureSessionNeighbours::clearTransientFeedback() {
  state_.pillPresenter().publishTransientFeedback(std::nullopt);
}

void AppStateCaptureSessionNeighbours::refreshPill() { state_.pillPresenter().refreshPill(); }

void AppStateCaptureSessionNeighbours::clearTranscribingStatusMessage() {
  state_.transcribingStatusMessage = std::nullopt;
}

void AppStateCaptureSessionNeighbours::clearWarmEngineRoute() { state_.audioInput().clearWarmEngineRoute(); }

void AppStateCaptureSessionNeighbours::performAudioReset(AudioResetReason reason, bool keepError) {
  state_.audioInput().performAudioReset(reason, keepError);
}

void AppStateCaptureSessionNeighbours::markAudioNeedsReset() { state_.audioInput().audioNeedsReset = true; }

void AppStateCaptureSessionNeighbours::presentCaptureStartFailure(const audio::AudioFailureReason& reason) {
  state_.presentCaptureStartFailure(reason);
}

void AppStateCaptureSessionNeighbours::spawnCaptureStartTask(CaptureStartInputs inputs) {
  state_.spawnCaptureStartTask(std::move(inputs));
}

void AppStateCaptureSessionNeighbours::runTranscriptionPipeline(TranscriptionHandOff handOff) {
  state_.sessionNeighbours->runTranscriptionPipeline(state_, std::move(handOff));
}

}  // namespace tavrin::app
