// The capture session's neighbours over the app state's concerns.
#include "app/AppState.h"
#include "audio/SoundCues.h"
#include "app/audio/AudioInput.h"
#include "app/events/RuntimeEvents.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSessionNeighbours.h"
#include "app/session/CaptureStartInputs.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/LivePreview.h"
#include "app/speech/SpeechModel.h"

namespace tavrin::app {

void AppStateCaptureSessionNeighbours::syncToggleRecordingFlag() {
  state_.shortcuts().syncToggleRecordingFlag();
}

void AppStateCaptureSessionNeighbours::stopLiveTranscriptPreview(bool keepAsFinal, bool clear,
                                                                 std::string_view reason) {
  state_.sessionNeighbours().stopLiveTranscriptPreview(state_, keepAsFinal, clear, reason);
}

void AppStateCaptureSessionNeighbours::requestInitialLivePreviewDecode(std::size_t sampleCount) {
  state_.sessionNeighbours().requestInitialLivePreviewDecode(state_, sampleCount);
}

void AppStateCaptureSessionNeighbours::captureFinished() {
  auto& events = state_.runtimeEvents();
  if (events.processSnapshotIntervalSeconds() != RuntimeEvents::kRestingSnapshotIntervalSeconds) {
    events.scheduleProcessSnapshotTimer("capture_finished", RuntimeEvents::kRestingSnapshotIntervalSeconds);
  } else {
    events.captureProcessSnapshot("capture_finished");
  }
}

void AppStateCaptureSessionNeighbours::playSoundCue(std::string_view name, float volume) {
  state_.soundCues().playSoundCue(name, volume);
}

std::weak_ptr<const void> AppStateCaptureSessionNeighbours::appLifetime() { return state_.weak_from_this(); }

bool AppStateCaptureSessionNeighbours::triggerKeyIsDown() const {
  return state_.shortcuts().hotkeyManager().triggerKeyIsDown();
}

std::string AppStateCaptureSessionNeighbours::dictateShortcutText() const {
  return shortcuts::ShortcutBinding::displayText(state_.shortcuts().shortcutBinding.get());
}

void AppStateCaptureSessionNeighbours::schedulePostCaptureIdleTimers() {
  state_.schedulePostCaptureIdleTimers();
}

void AppStateCaptureSessionNeighbours::startLiveTranscriptPreview() {
  state_.livePreview().startLiveTranscriptPreview();
}

std::optional<std::string> AppStateCaptureSessionNeighbours::errorMessage() const {
  return state_.statusLines().errorMessage().get();
}

void AppStateCaptureSessionNeighbours::startSpeechModelWarmupIfNeeded(std::string_view reason) {
  state_.speechModel().startSpeechModelWarmupIfNeeded(reason);
}

void AppStateCaptureSessionNeighbours::captureStarted() {
  auto& events = state_.runtimeEvents();
  if (events.hasProcessSnapshotTimer() &&
      events.processSnapshotIntervalSeconds() != RuntimeEvents::kCaptureSnapshotIntervalSeconds) {
    events.scheduleProcessSnapshotTimer("recording_start", RuntimeEvents::kCaptureSnapshotIntervalSeconds);
  } else if (events.hasProcessSnapshotTimer()) {
    events.captureProcessSnapshot("recording_start");
  }
}

void AppStateCaptureSessionNeighbours::setErrorMessage(std::optional<std::string> message) {
  state_.statusLines().setErrorMessage(std::move(message));
}

void AppStateCaptureSessionNeighbours::clearTranscribingStatusMessage() {
  state_.statusLines().setTranscribingStatusMessage(std::nullopt);
}

void AppStateCaptureSessionNeighbours::runTranscriptionPipeline(TranscriptionHandOff handOff) {
  state_.sessionNeighbours().runTranscriptionPipeline(state_, std::move(handOff));
}

void AppStateCaptureSessionNeighbours::presentAskLoadingAtRelease(const CaptureIntent& intent) {
  state_.sessionNeighbours().presentAskLoadingAtRelease(state_, intent);
}

void AppStateCaptureSessionNeighbours::handleTranscriptionWatchdogTimeout() {
  state_.sessionNeighbours().handleTranscriptionWatchdogTimeout(state_);
}

}  // namespace tavrin::app
