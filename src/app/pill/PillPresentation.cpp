// The pill's error card and short notices, as far as the flows here raise them: a card or
// notice is published, the window shown or hidden to match, and a card that answers keys
// given the keyboard.
#include "app/AppState.h"

namespace tavrin::app {

void AppState::presentPillError(PillErrorState error, bool takesKeyboard) {
  if (const auto notice = transientFeedback.get(); notice && notice->isPermissionWarning()) {
    logWarning("pill.error.suppressed_missing_permissions",
               "Dropped pill error while the permissions card owns the pill", "permission",
               {{"kind", std::string(diagnosticCode(error.kind))}});
    return;
  }
  transientFeedback = std::nullopt;
  const bool replacesAnError = pillErrorState.get().has_value();
  // The card takes the Ask surfaces' place; a loading card or follow-up left under it would
  // keep every later Ask press away.
  provisionalAskLoadingSessionID.reset();
  assistantTurnAnswerState = std::nullopt;
  assistantTurnFollowUpState = std::nullopt;
  pillErrorState = std::move(error);
  updateHotkeyContextFlags();
  updatePillWindowVisibility();
  // The card's keys (Return, Escape) must reach it rather than the application behind.
  if (!replacesAnError && takesKeyboard) focusPillForAnswerOrError(kPillFocusRetries);
}

void AppState::focusPillForAnswerOrError(int retries) {
  if (!pillWindow_) return;
  if (!pillErrorState.get() && !assistantTurnAnswerState.get()) {
    updateHotkeyContextFlags();
    updatePillWindowVisibility();
    return;
  }
  pillWindow_->activateForReview();
  updateHotkeyContextFlags();
  if (pillWindow_->isKeyWindow() || retries < 1) return;
  main_.postAfter(std::chrono::milliseconds(30), [weak = weak_from_this(), retries] {
    const auto self = weak.lock();
    if (self && (self->pillErrorState.get() || self->assistantTurnAnswerState.get()))
      self->focusPillForAnswerOrError(retries - 1);
  });
}

void AppState::presentCaptureStartFailure(const audio::AudioFailureReason& reason) {
  audioControlPlane_.recordFailure(reason);
  errorMessage = reason.userMessage();
  presentPillError(pillErrorForCaptureStartFailure(reason));
}

void AppState::dismissPillError() {
  // After a failed insertion the Ask session was kept for the error card; once the card
  // goes, that session must not become the context of the next Ask.
  if (const auto card = pillErrorState.get(); card && card->kind == PillErrorState::Kind::insertionFailed)
    clearAskSession();
  pillErrorState = std::nullopt;
  updateHotkeyContextFlags();
  updatePillWindowVisibility();
}

void AppState::setPillFeedback(TransientPillState feedback, double seconds, bool keep) {
  pillErrorState = std::nullopt;
  transientFeedback = feedback;
  updateHotkeyContextFlags();
  updatePillWindowVisibility();
  if (transientFeedbackClear_) transientFeedbackClear_->invalidate();
  transientFeedbackClear_.reset();
  if (keep) return;
  std::weak_ptr<AppState> weak = weak_from_this();
  transientFeedbackClear_ =
      main_.postAfter(std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(seconds)),
                      [weak, feedback] {
                        auto self = weak.lock();
                        if (!self || self->transientFeedback.get() != feedback) return;
                        self->transientFeedback = std::nullopt;
                        self->updatePillWindowVisibility();
                      });
}

void AppState::clearSilenceWarning() {
  if (transientFeedback.get() != TransientPillState(TransientPillState::Simple::smartFormattingDisabled))
    return;
  transientFeedback = std::nullopt;
  updateHotkeyContextFlags();
  updatePillWindowVisibility();
}

bool AppState::shouldShowPill() const {
  if (pillVisible.get() || pillErrorState.get()) return true;
  const auto current = state.get();
  if (current == State::loading || current == State::recording || current == State::transcribing) return true;
  const auto notice = transientFeedback.get();
  if (!notice) return false;
  const bool recordingOnly = std::holds_alternative<TransientPillState::SilenceWarning>(notice->value) ||
                             std::holds_alternative<TransientPillState::ContextDetected>(notice->value) ||
                             std::holds_alternative<TransientPillState::CommandDetected>(notice->value);
  return !recordingOnly || current == State::recording;
}

bool AppState::pillHasKeyboard() const {
  return application_ && application_->isActive() && pillWindow_ && pillWindow_->isKeyWindow();
}

// The error card's action key works only while the card has focus.
bool AppState::shouldActivatePrimaryActionHotkeys() const {
  const auto card = pillErrorState.get();
  return card && card->primaryAction && pillHasKeyboard();
}

// Coming back to the app is when an account left stale is noticed; the refresh starts only
// when the session is no longer fresh or validated recently.
void AppState::handleAppDidBecomeActive() {
  updateHotkeyContextFlags();
  account().scheduleBackgroundRefreshIfNeeded("app_became_active");
}

void AppState::handleAppDidResignActive() { updateHotkeyContextFlags(); }

}  // namespace tavrin::app
