// The pill's error card and short notices: a card or notice is published, the window shown or
// hidden to match, and a card that answers keys given the keyboard.
#include "app/pill/PillPresenter.h"

#include <chrono>
#include <string>
#include <utility>
#include <variant>

namespace tavrin::app {

PillPresenter::PillPresenter(runtime::RunLoop& main, std::shared_ptr<ApplicationActivity> application,
                             std::shared_ptr<AppWindows> windows, PillNeighbours& neighbours,
                             foundation::LogWriter log)
    : main_(main),
      application_(std::move(application)),
      windows_(std::move(windows)),
      neighbours_(neighbours),
      log_(std::move(log)) {}

void PillPresenter::presentPillError(PillErrorState error) {
  if (const auto notice = transientFeedback_.get(); notice && notice->isPermissionWarning()) {
    log_("permission", foundation::DiagnosticLog::Level::warning, "pill.error.suppressed_missing_permissions",
         "Dropped pill error while the permissions card owns the pill",
         {{"kind", std::string(diagnosticCode(error.kind))}});
    return;
  }
  transientFeedback_ = std::nullopt;
  const bool replacesAnError = pillErrorState_.get().has_value();
  // The card takes the Ask surfaces' place; a loading card or follow-up left under it would
  // keep every later Ask press away.
  neighbours_.closeAskSurfaces();
  const bool holdsKeyboard = error.holdsKeyboard;
  if (!holdsKeyboard) clearUnheldCardLater(error);
  pillErrorState_ = std::move(error);
  neighbours_.updateHotkeyContextFlags();
  updatePillWindowVisibility();
  // The card's keys (Return, Escape) must reach it rather than the application behind.
  if (!replacesAnError && holdsKeyboard) focusPillForAnswerOrError(kPillFocusRetries);
}

void PillPresenter::clearUnheldCardLater(const PillErrorState& card) {
  if (unheldCardClear_) unheldCardClear_->invalidate();
  unheldCardClear_ = main_.postAfter(kUnheldCardLifetime, [weak = weak_from_this(), card] {
    auto self = weak.lock();
    if (self && self->pillErrorState_.get() == card) self->dismissPillError();
  });
}

void PillPresenter::focusPillForAnswerOrError(int retries) {
  if (!pillWindow_) return;
  if (!pillErrorState_.get() && !neighbours_.isAnswerShown()) {
    neighbours_.updateHotkeyContextFlags();
    updatePillWindowVisibility();
    return;
  }
  pillWindow_->activateForReview();
  neighbours_.updateHotkeyContextFlags();
  if (pillWindow_->isKeyWindow() || retries < 1) return;
  main_.postAfter(std::chrono::milliseconds(30), [weak = weak_from_this(), retries] {
    const auto self = weak.lock();
    if (self && (self->pillErrorState_.get() || self->neighbours_.isAnswerShown()))
      self->focusPillForAnswerOrError(retries - 1);
  });
}

void PillPresenter::dismissPillError() {
  // After a failed insertion the Ask session was kept for the error card; once the card
  // goes, that session must not become the context of the next Ask.
  if (const auto card = pillErrorState_.get(); card && card->kind == PillErrorState::Kind::insertionFailed)
    neighbours_.clearAskSession();
  pillErrorState_ = std::nullopt;
  neighbours_.updateHotkeyContextFlags();
  updatePillWindowVisibility();
}

void PillPresenter::setPillFeedback(TransientPillState feedback, double seconds, bool keep) {
  pillErrorState_ = std::nullopt;
  transientFeedback_ = feedback;
  neighbours_.updateHotkeyContextFlags();
  updatePillWindowVisibility();
  if (transientFeedbackClear_) transientFeedbackClear_->invalidate();
  transientFeedbackClear_.reset();
  if (keep) return;
  std::weak_ptr<PillPresenter> weak = weak_from_this();
  transientFeedbackClear_ =
      main_.postAfter(std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(seconds)),
                      [weak, feedback] {
                        auto self = weak.lock();
                        if (!self || self->transientFeedback_.get() != feedback) return;
                        self->transientFeedback_ = std::nullopt;
                        self->updatePillWindowVisibility();
                      });
}

void PillPresenter::publishTransientFeedback(std::optional<TransientPillState> feedback) {
  transientFeedback_ = std::move(feedback);
}

void PillPresenter::publishPillErrorState(std::optional<PillErrorState> card) {
  pillErrorState_ = std::move(card);
}

void PillPresenter::clearSilenceWarning() {
  if (transientFeedback_.get() != TransientPillState(TransientPillState::Simple::smartFormattingDisabled))
    return;
  transientFeedback_ = std::nullopt;
  neighbours_.updateHotkeyContextFlags();
  updatePillWindowVisibility();
}

bool PillPresenter::clearCaptureTransientFeedback() {
  const auto notice = transientFeedback_.get();
  if (!notice) return false;
  const bool captureNotice = std::holds_alternative<TransientPillState::ContextDetected>(notice->value) ||
                             std::holds_alternative<TransientPillState::AssistantWorking>(notice->value) ||
                             std::holds_alternative<TransientPillState::CommandDetected>(notice->value);
  if (!captureNotice) return false;
  transientFeedback_ = std::nullopt;
  return true;
}

// A missing permission takes the pill over from an open answer, follow-up or error card;
// granting both removes only that notice.
void PillPresenter::refreshPermissionWarning() {
  const bool accessibility = neighbours_.isAccessibilityGranted();
  const bool microphone = neighbours_.isMicrophoneGranted();
  const auto shown = transientFeedback_.get();
  if (accessibility && microphone) {
    if (!shown || !shown->isPermissionWarning()) return;
    transientFeedback_ = std::nullopt;
    neighbours_.updateHotkeyContextFlags();
    updatePillWindowVisibility();
    return;
  }
  const PermissionWarning warning = !accessibility && !microphone ? PermissionWarning::both
                                    : accessibility               ? PermissionWarning::microphone
                                                                  : PermissionWarning::accessibility;
  const bool surfaceOpen = pillErrorState_.get() || neighbours_.isAskSurfaceOpen();
  if (shown == TransientPillState(warning) && !surfaceOpen) return;
  neighbours_.closeAskSurfaces();
  setPillFeedback(TransientPillState(warning), 0, true);
}

void PillPresenter::setPillVisible(bool visible) {
  pillVisible_ = visible;
  updatePillWindowVisibility();
}

void PillPresenter::setPillWindow(std::shared_ptr<PillWindow> window) {
  pillWindow_ = std::move(window);
  updatePillWindowVisibility();
  neighbours_.updateHotkeyContextFlags();
}

void PillPresenter::createPillWindow() {
  if (pillWindow_ || !windows_) return;
  auto window = windows_->makePillWindow([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->neighbours_.updateHotkeyContextFlags();
  });
  if (window) setPillWindow(std::move(window));
}

void PillPresenter::placePillWindow(bool pinToScreenUnderMouse) {
  if (!pillWindow_) return;
  if (pinToScreenUnderMouse) pillWindow_->pinToScreenUnderMouse();
  pillWindow_->positionOnScreen();
}

void PillPresenter::orderPillFront() {
  if (pillWindow_) pillWindow_->orderFront();
}

void PillPresenter::updatePillWindowVisibility() {
  if (!pillWindow_) return;
  if (shouldShowPill()) {
    pillWindow_->orderFront();
  } else {
    pillWindow_->orderOut();
  }
}

void PillPresenter::refreshPill() {
  neighbours_.updateHotkeyContextFlags();
  updatePillWindowVisibility();
}

bool PillPresenter::shouldShowPill() const {
  if (pillVisible_.get() || pillErrorState_.get()) return true;
  const auto current = neighbours_.sessionState();
  if (current == State::loading || current == State::recording || current == State::transcribing) return true;
  const auto notice = transientFeedback_.get();
  if (!notice) return false;
  const bool recordingOnly = std::holds_alternative<TransientPillState::SilenceWarning>(notice->value) ||
                             std::holds_alternative<TransientPillState::ContextDetected>(notice->value) ||
                             std::holds_alternative<TransientPillState::CommandDetected>(notice->value);
  return !recordingOnly || current == State::recording;
}

bool PillPresenter::pillHasKeyboard() const {
  return application_ && application_->isActive() && pillWindow_ && pillWindow_->isKeyWindow();
}

// The error card's action key works only while the card has focus.
bool PillPresenter::shouldActivatePrimaryActionHotkeys() const {
  const auto card = pillErrorState_.get();
  return card && card->primaryAction && pillHasKeyboard();
}

void PillPresenter::teardown() {
  if (transientFeedbackClear_) transientFeedbackClear_->invalidate();
  if (unheldCardClear_) unheldCardClear_->invalidate();
}

}  // namespace tavrin::app
