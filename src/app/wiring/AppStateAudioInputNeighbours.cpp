// The audio input's view of the app state: each call reaches the app state while it lives.
#include "app/wiring/AppStateAudioInputNeighbours.h"

#include "app/AppState.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/session/CaptureSession.h"

namespace tavrin::app {

bool AppStateAudioInputNeighbours::isCaptureInProgress() const {
  const auto state = state_.lock();
  if (!state) return false;
  const auto current = state->captureSession().state().get();
  return current == State::recording || current == State::transcribing ||
         state->captureSession().recordingMode() != RecordingMode::none;
}

bool AppStateAudioInputNeighbours::isRecording() const {
  const auto state = state_.lock();
  return state && state->captureSession().state().get() == State::recording;
}

std::optional<foundation::Uuid> AppStateAudioInputNeighbours::recordingAttemptID() const {
  const auto state = state_.lock();
  return state ? state->captureSession().recordingAttemptID() : std::nullopt;
}

bool AppStateAudioInputNeighbours::isCaptureArming() const {
  const auto state = state_.lock();
  return state && state->captureSession().recordingStartupState() == RecordingStartupState::arming;
}

void AppStateAudioInputNeighbours::handleAudioLifecycleEvent(AudioResetReason reason) {
  if (const auto state = state_.lock()) state->captureSession().handleAudioLifecycleEvent(reason);
}

bool AppStateAudioInputNeighbours::isTranscribing() const {
  const auto state = state_.lock();
  return state && state->captureSession().state().get() == State::transcribing;
}

RecordingMode AppStateAudioInputNeighbours::recordingMode() const {
  const auto state = state_.lock();
  return state ? state->captureSession().recordingMode() : RecordingMode::none;
}

std::string AppStateAudioInputNeighbours::stateDiagnosticName() const {
  const auto state = state_.lock();
  return state ? std::string(state->diagnostics().stateDiagnosticName()) : std::string();
}

void AppStateAudioInputNeighbours::stopLevelMonitoring() {
  if (const auto state = state_.lock()) state->captureSession().stopLevelMonitoring();
}

std::vector<float> AppStateAudioInputNeighbours::stopRecorderFully() {
  const auto state = state_.lock();
  return state ? state->captureSession().stopRecorderFully() : std::vector<float>{};
}

void AppStateAudioInputNeighbours::endCaptureForAudioReset() {
  if (const auto state = state_.lock()) state->captureSession().endCaptureForAudioReset();
}

bool AppStateAudioInputNeighbours::clearErrorMessage() {
  const auto state = state_.lock();
  if (!state || !state->statusLines().errorMessage().get()) return false;
  state->statusLines().setErrorMessage(std::nullopt);
  return true;
}

void AppStateAudioInputNeighbours::refreshReadinessState() {
  if (const auto state = state_.lock()) state->refreshReadinessState();
}

foundation::DiagnosticLog::Metadata AppStateAudioInputNeighbours::captureDiagnosticsMetadata(
    foundation::DiagnosticLog::Metadata base, const CaptureIntent& intent) const {
  const auto state = state_.lock();
  return state ? state->captureSession().captureDiagnosticsMetadata(std::move(base), intent) : base;
}

void AppStateAudioInputNeighbours::schedulePostCaptureIdleTimers() {
  if (const auto state = state_.lock()) state->sessionNeighbours().schedulePostCaptureIdleTimers(*state);
}

}  // namespace tavrin::app
