// The app state's side of audio events: one decision for every wake, sleep, device or
// engine change (defer, salvage or reset), and the engine-change hand-over from the
// recorder's thread. Main executor, except where a member says otherwise.
#include "app/AppState.h"
#include "app/session/CaptureSession.h"
#include "foundation/JsonEnum.h"

namespace tavrin::app {

namespace {

constexpr std::string_view kAudioCategory = "audio";

std::string reasonText(AppState::AudioResetReason reason) {
  return std::string(foundation::wireValue(reason));
}

}  // namespace

void AppState::handleAudioLifecycleEvent(AudioResetReason reason) {
  switch (captureSession().state.get()) {
    case State::transcribing:
      // Never interrupt a transcription: the next capture request performs the owed reset.
      audioNeedsReset = true;
      logInfo("audio.lifecycle.defer_reset", "Audio lifecycle event deferred until transcription completes",
              kAudioCategory, {{"reason", reasonText(reason)}});
      return;
    case State::recording:
      salvageCaptureAfterAudioLifecycleEvent(reason);
      return;
    default:
      performAudioReset(reason, false);
  }
}

void AppState::handleEngineConfigurationChange() {
  main_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->handleAudioLifecycleEvent(AudioResetReason::engineConfigChanged);
  });
}

}  // namespace tavrin::app
