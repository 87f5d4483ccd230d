// Formatting's view of the app state: each call reads or acts on the app state while it lives.
#include "app/formatting/AppStateFormattingNeighbours.h"

#include "app/AppState.h"

namespace tavrin::app {

bool AppStateFormattingNeighbours::isCaptureRunning() const {
  const auto state = state_.lock();
  if (!state) return false;
  const auto current = state->state.get();
  return current == State::recording || current == State::transcribing;
}

foundation::SystemPressureMonitor::Level AppStateFormattingNeighbours::memoryPressureLevel() const {
  const auto state = state_.lock();
  return state ? state->memoryPressureLevel.get() : foundation::SystemPressureMonitor::Level::normal;
}

bool AppStateFormattingNeighbours::canReachCloudFormatting() const {
  const auto state = state_.lock();
  return state && state->networkReachabilityMonitor().isReachable() &&
         (state->hasFreshBackendSession() || state->hasUsableBackendCredentials());
}

void AppStateFormattingNeighbours::clearSilenceWarning() {
  if (const auto state = state_.lock()) state->clearSilenceWarning();
}

bool AppStateFormattingNeighbours::pillShowsCardOrNotice() const {
  const auto state = state_.lock();
  return state && (state->pillErrorState.get() || state->transientFeedback.get());
}

void AppStateFormattingNeighbours::showFormattingDisabledNotice(bool dismissErrorCard) {
  const auto state = state_.lock();
  if (!state) return;
  if (dismissErrorCard) state->pillErrorState = std::nullopt;
  state->transientFeedback = TransientPillState(TransientPillState::Simple::smartFormattingDisabled);
  state->refreshPill();
}

}  // namespace tavrin::app
