// The speech models' view of the app state: each call reads or acts on the app state while it lives.
#include "app/wiring/AppStateSpeechModelNeighbours.h"

#include "app/AppState.h"
#include "app/session/CaptureSession.h"
#include "app/session/RecordingBackups.h"
#include "app/speech/LivePreview.h"

namespace tavrin::app {

State AppStateSpeechModelNeighbours::captureState() const {
  const auto state = state_.lock();
  return state ? state->captureSession().state().get() : State::loading;
}

std::optional<std::string> AppStateSpeechModelNeighbours::transcribingStatusMessage() const {
  const auto state = state_.lock();
  return state ? state->statusLines().transcribingStatusMessage().get() : std::nullopt;
}

void AppStateSpeechModelNeighbours::setTranscribingStatusMessage(std::optional<std::string> message) {
  if (const auto state = state_.lock()) state->statusLines().setTranscribingStatusMessage(std::move(message));
}

void AppStateSpeechModelNeighbours::setErrorMessage(std::optional<std::string> message) {
  if (const auto state = state_.lock()) state->statusLines().setErrorMessage(std::move(message));
}

void AppStateSpeechModelNeighbours::refreshReadinessState() {
  if (const auto state = state_.lock()) state->refreshReadinessState();
}

void AppStateSpeechModelNeighbours::makeLivePreviewDecoder(std::string_view reason) {
  if (const auto state = state_.lock()) state->livePreview().makeLivePreviewProvider(reason);
}

void AppStateSpeechModelNeighbours::discardLivePreviewDecoder() {
  if (const auto state = state_.lock()) state->livePreview().discardLivePreviewProvider();
}

// The app state stays alive while the recovery runs, as it did when it ran the recovery itself.
runtime::Task<> AppStateSpeechModelNeighbours::recoverStrandedBackups() {
  const auto state = state_.lock();
  if (!state) co_return;
  auto recovering = state->recordingBackups().recoverStrandedBackups();
  co_await recovering;
}

foundation::DiagnosticLog::Metadata AppStateSpeechModelNeighbours::captureDiagnosticsMetadata(
    foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const {
  const auto state = state_.lock();
  return state ? state->captureSession().captureDiagnosticsMetadata(std::move(base), intent) : base;
}

bool AppStateSpeechModelNeighbours::isDictionaryBoostingEnabled() const {
  const auto state = state_.lock();
  return state && state->dictionaryBoostingEnabled.get();
}

bool AppStateSpeechModelNeighbours::hasDictionaryTerms() const {
  const auto state = state_.lock();
  return state && !state->dictationVocabularyEntries().empty();
}

}  // namespace tavrin::app
