// Formatting's view of the app state: each call reads or acts on the app state while it lives.
#include "app/wiring/AppStateFormattingNeighbours.h"

#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/events/RuntimeEvents.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"

namespace tavrin::app {

bool AppStateFormattingNeighbours::isCaptureRunning() const {
  const auto state = state_.lock();
  if (!state) return false;
  const auto current = state->captureSession().state().get();
  return current == State::recording || current == State::transcribing;
}

foundation::SystemPressureMonitor::Level AppStateFormattingNeighbours::memoryPressureLevel() const {
  const auto state = state_.lock();
  return state ? state->runtimeEvents().memoryPressureLevel.get()
               : foundation::SystemPressureMonitor::Level::normal;
}

bool AppStateFormattingNeighbours::canReachCloudFormatting() const {
  const auto state = state_.lock();
  return state && state->networkReachabilityMonitor().isReachable() &&
         (state->account().hasFreshBackendSession() || state->account().hasUsableBackendCredentials());
}

void AppStateFormattingNeighbours::clearSilenceWarning() {
  if (const auto state = state_.lock()) state->pillPresenter().clearSilenceWarning();
}

bool AppStateFormattingNeighbours::pillShowsCardOrNotice() const {
  const auto state = state_.lock();
  return state &&
         (state->pillPresenter().pillErrorState().get() || state->pillPresenter().transientFeedback().get());
}

void AppStateFormattingNeighbours::showFormattingDisabledNotice(bool dismissErrorCard) {
  const auto state = state_.lock();
  if (!state) return;
  auto& pill = state->pillPresenter();
  if (dismissErrorCard) pill.publishPillErrorState(std::nullopt);
  pill.publishTransientFeedback(TransientPillState(TransientPillState::Simple::smartFormattingDisabled));
  pill.refreshPill();
}

}  // namespace tavrin::app
