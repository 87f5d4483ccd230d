// What the pill's surfaces do when acted on: the retry of a failed transcription with the
// audio it kept and the audio input retry.
#include "app/AppState.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"

namespace tavrin::app {

void AppState::retryFailedTranscription() {
  const auto card = pillPresenter_->pillErrorState().get();
  if (!captureSession().pendingRetryAudio || !card ||
      card->primaryAction != PillErrorAction::retryTranscription ||
      captureSession().state.get() == State::transcribing)
    return;
  pillPresenter_->publishPillErrorState(std::nullopt);
  errorMessage = std::nullopt;
  auto intent = captureSession().pendingRetryIntent    ? *captureSession().pendingRetryIntent
                : captureSession().activeCaptureIntent ? *captureSession().activeCaptureIntent
                                                       : captureSession().makeCaptureIntent(std::nullopt);
  auto audio = std::exchange(captureSession().pendingRetryAudio, std::nullopt);
  auto backupID = std::exchange(captureSession().pendingRetryBackupID, std::nullopt);
  captureSession().pendingRetryIntent.reset();
  captureSession().applyCaptureIntent(intent);
  captureSession().state = State::transcribing;
  transcribingStatusMessage = std::nullopt;
  pillPresenter_->refreshPill();
  TranscriptionHandOff handOff{std::move(*audio), std::move(backupID), std::move(intent), std::nullopt, true,
                               std::nullopt};
  main_.post([weak = weak_from_this(), handOff = std::move(handOff)]() mutable {
    if (auto self = weak.lock()) self->sessionNeighbours->runTranscriptionPipeline(*self, std::move(handOff));
  });
}

void AppState::retryAudioFromPill() {
  pillPresenter_->publishTransientFeedback(std::nullopt);
  captureSession().silenceWarningShownAt.reset();
  pillPresenter_->refreshPill();
  audioControlPlane_.clearFailure();
  errorMessage = std::nullopt;
  performAudioReset(AudioResetReason::startFailed, false);
}

}  // namespace tavrin::app
