// The audio reset and the salvage of a running capture. The recording session builds both
// (teardown, the delayed device refresh, the cancel-or-transcribe decision); until then a
// reset only settles the owed-reset flag, the tap-stall count and the start phase, and a
// capture in progress is left running.
#include "app/AppState.h"

namespace tavrin::app {

void AppState::performAudioReset(AudioResetReason, bool) {
  audioNeedsReset = false;
  consecutiveTapStalls = 0;
  audioControlPlane_.enterPhase(audio::CaptureStartupPhase::idle);
}

void AppState::salvageCaptureAfterAudioLifecycleEvent(AudioResetReason) {}

}  // namespace tavrin::app
