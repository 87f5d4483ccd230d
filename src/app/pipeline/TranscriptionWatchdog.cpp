// The app state's side of a dictation run's end: the watchdog's time-out of a transcription
// that never answered, and the Ask loading card a run that ends early takes down.
#include "app/AppState.h"
#include "app/ask/Ask.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/shortcuts/Shortcuts.h"

namespace tavrin::app {

// The loading card of a turn that ends before its stream goes with its session; a follow-up
// that ends early leaves the answer it follows. Either way the Ask key answers again.
void AppState::cancelTranscriptionWatchdog() {
  if (captureSession().transcriptionWatchdogTimer) captureSession().transcriptionWatchdogTimer->invalidate();
  captureSession().transcriptionWatchdogTimer.reset();
}

void AppState::handleTranscriptionTimeout() {
  if (captureSession().state.get() != State::transcribing) return;
  const auto intent = captureSession().activeCaptureIntent;
  ++captureSession().captureEpoch;
  captureSession().transcriptionWatchdogTimer.reset();
  schedulePostCaptureIdleTimers();
  captureSession().state = State::ready;
  transcribingStatusMessage = std::nullopt;
  captureSession().recordingMode = RecordingMode::none;
  shortcuts_->syncToggleRecordingFlag();
  ask().clearProvisionalAskLoading();
  // The key named is the dictate shortcut the user has now, not a fixed one.
  const auto message = "Transcription timed out. Press " +
                       shortcuts::ShortcutBinding::displayText(shortcuts_->shortcutBinding.get()) +
                       " to try again.";
  errorMessage = message;
  captureSession().resetCaptureState(false, true);
  pillPresenter_->updatePillWindowVisibility();
  log(foundation::DiagnosticLog::Level::error, "transcription.timeout",
      "Transcription watchdog fired \u2014 model did not respond within " +
          std::to_string(
              std::chrono::duration_cast<std::chrono::seconds>(kTranscriptionWatchdogTimeout).count()) +
          "s",
      "app", captureSession().captureDiagnosticsMetadata({{"backend", "Parakeet v3"}}, intent));
  scheduleErrorMessageAutoClear(message);
}

}  // namespace tavrin::app
