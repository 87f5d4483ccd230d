#pragma once
// Test code: a pipeline stand-in that takes the handed-off samples and ends the capture when
// it returns, as a finished pipeline run does. Main executor only.

#include <functional>
#include <vector>

#include "app/AppState.h"
#include "app/session/CaptureSession.h"

namespace tavrin::app::testing {

class FinishingPipeline final : public SessionNeighbours {
 public:
  void runTranscriptionPipeline(AppState& state, TranscriptionHandOff handOff) override {
    handOffs.push_back(std::move(handOff));
    if (onHandOff) onHandOff(state);
    state.captureSession().returnToReady();
    state.captureSession().resetCaptureState(true, true);
  }
  void stopLiveTranscriptPreview(AppState&, bool, bool, std::string_view) override {}
  void requestInitialLivePreviewDecode(AppState&, std::size_t) override {}
  void schedulePostCaptureIdleTimers(AppState&) override {}
  void handleTranscriptionWatchdogTimeout(AppState&) override {}
  void presentAskLoadingAtRelease(AppState&, const CaptureIntent&) override {}
  std::optional<RecordingGateFailure> recordingGateFailure(AppState&, shortcuts::HotkeyAction) override {
    return std::nullopt;
  }

  std::vector<TranscriptionHandOff> handOffs;
  // Runs at each hand-off, before the run returns.
  std::function<void(AppState&)> onHandOff;
};

}  // namespace tavrin::app::testing
