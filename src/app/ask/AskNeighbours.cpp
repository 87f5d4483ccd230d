// The app state's side of Ask's neighbours: each call forwards to the concern that owns it.
#include "app/ask/AskNeighbours.h"

#include "app/AppState.h"
#include "app/session/CaptureSession.h"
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

void AppStateAskNeighbours::markCaptureReady() { state_.captureSession().state = State::ready; }

}  // namespace tavrin::app
