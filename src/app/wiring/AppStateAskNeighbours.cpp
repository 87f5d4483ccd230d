// The app state's side of Ask's neighbours: each call forwards to the concern that owns it.
#include "app/ask/AskNeighbours.h"

#include "app/AppState.h"
#include "app/formatting/Formatting.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/ShortcutPress.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/startup/Onboarding.h"

namespace tavrin::app {

ScreenContextAccessStatus AppStateAskNeighbours::refreshedScreenContextAccessStatus() {
  state_.onboarding().refreshScreenContextAccessStatus();
  return state_.onboarding().screenContextAccessStatus.get();
}

foundation::DiagnosticLog::Metadata AppStateAskNeighbours::captureDiagnosticsMetadata(
    foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const {
  return state_.captureSession().captureDiagnosticsMetadata(std::move(base), intent);
}

PillPresenter& AppStateAskNeighbours::pillPresenter() { return state_.pillPresenter(); }

void AppStateAskNeighbours::updateHotkeyContextFlags() { state_.shortcuts().updateHotkeyContextFlags(); }

void AppStateAskNeighbours::refreshReadinessState() { state_.refreshReadinessState(); }

void AppStateAskNeighbours::markCaptureReady() { state_.captureSession().returnToReady(); }

void AppStateAskNeighbours::stopManagedLocalFormatterUnlessActive(std::string_view reason) {
  state_.formatting().stopManagedLocalDaemonUnlessActive(reason);
}

State AppStateAskNeighbours::captureState() const { return state_.captureSession().state().get(); }

RecordingMode AppStateAskNeighbours::recordingMode() const { return state_.captureSession().recordingMode(); }

const std::optional<CaptureIntent>& AppStateAskNeighbours::activeCaptureIntent() const {
  return state_.captureSession().activeCaptureIntent();
}

void AppStateAskNeighbours::cancelRecording() { state_.captureSession().cancelRecording(); }

void AppStateAskNeighbours::requestRecording(CaptureIntent intent, RecordingMode mode) {
  state_.captureSession().applyCaptureIntent(std::move(intent));
  state_.captureSession().requestRecording(mode, false, false);
}

void AppStateAskNeighbours::overtakeCapture() {
  state_.captureSession().advanceCaptureEpoch();
  state_.captureSession().cancelTranscriptionWatchdog();
  state_.statusLines().setTranscribingStatusMessage(std::nullopt);
  state_.captureSession().returnToReady();
  state_.captureSession().resetCaptureState(false, true);
  state_.schedulePostCaptureIdleTimers();
}

void AppStateAskNeighbours::dropTranscribingCapture() {
  state_.captureSession().advanceCaptureEpoch();
  state_.captureSession().cancelTranscriptionWatchdog();
  state_.schedulePostCaptureIdleTimers();
  state_.captureSession().returnToReady();
  state_.captureSession().setRecordingMode(RecordingMode::none);
  state_.captureSession().resetCaptureState(false, true);
  state_.pillPresenter().publishTransientFeedback(std::nullopt);
  state_.captureSession().forgetSilenceWarning();
}

bool AppStateAskNeighbours::isCommandModeRecording() const {
  return state_.captureSession().progress().isCommandModeRecording;
}

void AppStateAskNeighbours::dismissPillErrorOrCancel() { state_.shortcutPress().dismissPillErrorOrCancel(); }

void AppStateAskNeighbours::installShortcutBindings() { state_.shortcuts().installShortcutBindings(); }

}  // namespace tavrin::app
