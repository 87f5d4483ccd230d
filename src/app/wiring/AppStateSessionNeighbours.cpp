// The recording session's hand-offs to the app state's own flows.
#include "app/AppState.h"
#include "app/ask/Ask.h"
#include "app/pipeline/DictationPipeline.h"
#include "app/session/CaptureSession.h"
#include "app/session/ShortcutPress.h"
#include "app/speech/LivePreview.h"

namespace tavrin::app {

void AppStateSessionNeighbours::runTranscriptionPipeline(AppState& state, TranscriptionHandOff handOff) {
  state.dictationPipeline().launchTranscriptionPipeline(std::move(handOff));
}

void AppStateSessionNeighbours::stopLiveTranscriptPreview(AppState& state, bool keepAsFinal, bool clear,
                                                          std::string_view reason) {
  state.livePreview().stopLiveTranscriptPreview(keepAsFinal, clear, reason);
}

void AppStateSessionNeighbours::requestInitialLivePreviewDecode(AppState& state, std::size_t sampleCount) {
  state.livePreview().requestInitialLivePreviewDecodeIfReady(sampleCount);
}

void AppStateSessionNeighbours::schedulePostCaptureIdleTimers(AppState& state) {
  state.schedulePostCaptureIdleTimers();
}

void AppStateSessionNeighbours::handleTranscriptionWatchdogTimeout(AppState& state) {
  state.captureSession().handleTranscriptionTimeout();
}

void AppStateSessionNeighbours::presentAskLoadingAtRelease(AppState& state, const CaptureIntent& intent) {
  state.ask().presentAskLoadingAtRelease(intent);
}

std::optional<RecordingGateFailure> AppStateSessionNeighbours::recordingGateFailure(
    AppState& state, shortcuts::HotkeyAction action) {
  return state.shortcutPress().recordingGateFailure(action);
}

}  // namespace tavrin::app
