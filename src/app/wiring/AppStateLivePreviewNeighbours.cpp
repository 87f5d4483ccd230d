// The live preview's view of the app state: each call reads the app state while it lives.
#include "app/wiring/AppStateLivePreviewNeighbours.h"

#include "app/AppState.h"
#include "app/session/CaptureSession.h"

namespace tavrin::app {

bool AppStateLivePreviewNeighbours::isPreviewEnabled() const {
  const auto state = state_.lock();
  return state && state->liveTranscriptPreviewEnabled.get();
}

bool AppStateLivePreviewNeighbours::isRecording() const {
  const auto state = state_.lock();
  return state && state->captureSession().state().get() == State::recording;
}

std::optional<runtime::WallTime> AppStateLivePreviewNeighbours::lastSpeechDetectedAt() const {
  const auto state = state_.lock();
  return state ? state->captureSession().progress().lastSpeechDetectedAt : std::nullopt;
}

bool AppStateLivePreviewNeighbours::hasDetectedSpeechThisRecording() const {
  const auto state = state_.lock();
  return state && state->captureSession().progress().hasDetectedSpeechThisRecording;
}

std::optional<runtime::WallTime> AppStateLivePreviewNeighbours::recordingStartedAt() const {
  const auto state = state_.lock();
  return state ? state->captureSession().progress().recordingStartedAt : std::nullopt;
}

}  // namespace tavrin::app
