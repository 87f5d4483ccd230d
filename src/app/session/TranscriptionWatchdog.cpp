// The two timers of the transcription phase: its watchdog (a transcription that never answered
// ends after 30 s, ready again with a message naming the dictate shortcut) and the clearing,
// 15 s later, of the error it leaves.
#include <chrono>
#include <string>

#include "app/ask/Ask.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"

namespace tavrin::app {

namespace {

constexpr runtime::Duration kErrorAutoClearDelay = std::chrono::seconds(15);

}  // namespace

void CaptureSession::armTranscriptionWatchdog() {
  if (transcriptionWatchdogTimer) transcriptionWatchdogTimer->invalidate();
  transcriptionWatchdogTimer = main_.postAfter(kTranscriptionWatchdogTimeout, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->neighbours_.handleTranscriptionWatchdogTimeout();
  });
}

void CaptureSession::scheduleErrorMessageAutoClear(std::string message) {
  if (errorAutoClearTimer) errorAutoClearTimer->invalidate();
  errorAutoClearTimer = main_.postAfter(kErrorAutoClearDelay, [weak = weak_from_this(), message] {
    auto self = weak.lock();
    if (!self || self->neighbours_.errorMessage() != message || self->state_.get() != State::ready) return;
    self->neighbours_.setErrorMessage(std::nullopt);
  });
}

void CaptureSession::cancelTranscriptionWatchdog() {
  if (transcriptionWatchdogTimer) transcriptionWatchdogTimer->invalidate();
  transcriptionWatchdogTimer.reset();
}

void CaptureSession::handleTranscriptionTimeout() {
  if (state_.get() != State::transcribing) return;
  const auto intent = activeCaptureIntent_;
  ++progress_.captureEpoch;
  transcriptionWatchdogTimer.reset();
  neighbours_.schedulePostCaptureIdleTimers();
  state_ = State::ready;
  neighbours_.clearTranscribingStatusMessage();
  recordingMode_ = RecordingMode::none;
  neighbours_.syncToggleRecordingFlag();
  ask_.clearProvisionalAskLoading();
  // The key named is the dictate shortcut the user has now, not a fixed one.
  const auto message =
      "Transcription timed out. Press " + neighbours_.dictateShortcutText() + " to try again.";
  neighbours_.setErrorMessage(message);
  resetCaptureState(false, true);
  pillPresenter_.updatePillWindowVisibility();
  log_.error(
      "transcription.timeout",
      "Transcription watchdog fired \u2014 model did not respond within " +
          std::to_string(
              std::chrono::duration_cast<std::chrono::seconds>(kTranscriptionWatchdogTimeout).count()) +
          "s",
      "app", captureDiagnosticsMetadata({{"backend", "Parakeet v3"}}, intent));
  scheduleErrorMessageAutoClear(message);
}

}  // namespace tavrin::app
