// The audio reset and the salvage of a running capture. The recording session builds both
// (teardown, the delayed device refresh, the cancel-or-transcribe decision); until then a
// reset only settles the owed-reset flag and a capture in progress is left running.
#include "app/AppState.h"

namespace tavrin::app {

void AppState::performAudioReset(AudioResetReason, bool) { audioNeedsReset = false; }

void AppState::salvageCaptureAfterAudioLifecycleEvent(AudioResetReason) {}

}  // namespace tavrin::app
