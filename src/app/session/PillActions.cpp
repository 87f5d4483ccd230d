// What the pill's surfaces do when acted on: the retry of a failed transcription with the
// audio it kept, the audio input retry, and the Cancel and Submit of a follow-up recorded in
// click-to-submit mode.
#include "app/AppState.h"
#include "app/ask/Ask.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"

namespace tavrin::app {

namespace {

bool isClickToSubmitPillFollowUp(const std::optional<ask::AssistantTurnFollowUpState>& followUp) {
  return followUp && followUp->inputMode == ask::AssistantTurnFollowUpInputMode::clickToSubmit;
}

}  // namespace

void CaptureSession::retryFailedTranscription() {
  const auto card = pillPresenter_.pillErrorState().get();
  if (!progress_.pendingRetryAudio || !card || card->primaryAction != PillErrorAction::retryTranscription ||
      state_.get() == State::transcribing)
    return;
  pillPresenter_.publishPillErrorState(std::nullopt);
  neighbours_.setErrorMessage(std::nullopt);
  auto intent = pendingRetryIntent     ? *pendingRetryIntent
                : activeCaptureIntent_ ? *activeCaptureIntent_
                                       : makeCaptureIntent(std::nullopt);
  auto audio = std::exchange(progress_.pendingRetryAudio, std::nullopt);
  auto backupID = std::exchange(progress_.pendingRetryBackupID, std::nullopt);
  pendingRetryIntent.reset();
  applyCaptureIntent(intent);
  state_ = State::transcribing;
  neighbours_.clearTranscribingStatusMessage();
  pillPresenter_.refreshPill();
  TranscriptionHandOff handOff{std::move(*audio), std::move(backupID), std::move(intent), std::nullopt, true,
                               std::nullopt};
  main_.post([weak = weak_from_this(), handOff = std::move(handOff)]() mutable {
    if (auto self = weak.lock()) self->neighbours_.runTranscriptionPipeline(std::move(handOff));
  });
}

void CaptureSession::retryAudioFromPill() {
  pillPresenter_.publishTransientFeedback(std::nullopt);
  progress_.silenceWarningShownAt.reset();
  pillPresenter_.refreshPill();
  controlPlane_.clearFailure();
  neighbours_.setErrorMessage(std::nullopt);
  audioInput_.performAudioReset(AudioResetReason::startFailed, false);
}

void CaptureSession::cancelRecordingFromPill() {
  if (!isClickToSubmitPillFollowUp(ask_.assistantTurnFollowUpState().get())) return;
  if (state_.get() == State::recording) {
    cancelRecording();
    return;
  }
  ask_.endFollowUp();
  resetCaptureState(false, true);
  pillPresenter_.updatePillWindowVisibility();
}

void CaptureSession::stopRecordingFromPill() {
  if (!isClickToSubmitPillFollowUp(ask_.assistantTurnFollowUpState().get()) ||
      state_.get() != State::recording)
    return;
  if (progress_.engineStartInFlight || recordingStartupState_ == RecordingStartupState::arming) {
    progress_.deferredStop = true;
    return;
  }
  stopRecordingAndTranscribe(std::nullopt);
}

}  // namespace tavrin::app
