// The audio input's view of the app state: each call reaches the app state while it lives.
#include "app/audio/AppStateAudioInputNeighbours.h"

#include "app/AppState.h"
#include "app/session/CaptureSession.h"

namespace tavrin::app {

bool AppStateAudioInputNeighbours::isCaptureInProgress() const {
  const auto state = state_.lock();
  if (!state) return false;
  const auto current = state->captureSession().state.get();
  return current == State::recording || current == State::transcribing ||
         state->captureSession().recordingMode != RecordingMode::none;
}

bool AppStateAudioInputNeighbours::isRecording() const {
  const auto state = state_.lock();
  return state && state->captureSession().state.get() == State::recording;
}

std::optional<foundation::Uuid> AppStateAudioInputNeighbours::recordingAttemptID() const {
  const auto state = state_.lock();
  return state ? state->captureSession().recordingAttemptID : std::nullopt;
}

bool AppStateAudioInputNeighbours::isCaptureArming() const {
  const auto state = state_.lock();
  return state && state->captureSession().recordingStartupState == RecordingStartupState::arming;
}

bool AppStateAudioInputNeighbours::isAudioPreflightRunning() const {
  const auto state = state_.lock();
  return state && state->captureSession().audioPreflightTask &&
         !state->captureSession().audioPreflightTask->isDone();
}

void AppStateAudioInputNeighbours::invalidateWarmEngine(std::string_view reason) {
  if (const auto state = state_.lock()) state->invalidateWarmEngine(reason);
}

void AppStateAudioInputNeighbours::handleAudioLifecycleEvent(AudioResetReason reason) {
  if (const auto state = state_.lock()) state->handleAudioLifecycleEvent(reason);
}

}  // namespace tavrin::app
