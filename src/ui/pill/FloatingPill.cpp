#include "ui/pill/FloatingPill.h"
#include "app/ask/Ask.h"
#include "app/pill/PillPresenter.h"

namespace tavrin::ui::pill {

namespace {
struct FloatingPillParts {
  FloatingPillParts(app::AppState& state, runtime::Executor& main,
                    std::shared_ptr<foundation::DiagnosticLog> log, PillShellOperations operations)
      : view(state, withReviewFocus(std::move(operations))),
        model(main, std::move(log), view),
        window(model) {}

  PillShellOperations withReviewFocus(PillShellOperations operations) {
    if (!operations.focusPillForReview)
      operations.focusPillForReview = [this] { window.activateForReview(); };
    return operations;
  }

  AppStatePillView view;
  PillModel model;
  FloatingPillWindow window;
  runtime::Subscription errorSubscription;
  runtime::Subscription answerSubscription;
};
}  // namespace

std::shared_ptr<FloatingPillWindow> makeFloatingPill(app::AppState& state, runtime::Executor& main,
                                                     std::shared_ptr<foundation::DiagnosticLog> log,
                                                     PillShellOperations operations) {
  auto parts = std::make_shared<FloatingPillParts>(state, main, std::move(log), std::move(operations));
  FloatingPillWindow& window = parts->window;
  window.positionOnScreen();
  // An error or an answer card takes the keyboard; the answer arrives or leaves without an error.
  const auto reviewable = [&state] {
    return state.pillPresenter().pillErrorState().get().has_value() ||
           state.ask().assistantTurnAnswerState().get().has_value();
  };
  window.setReviewActivationEnabled(reviewable());
  parts->errorSubscription = state.pillPresenter().pillErrorState().subscribe(
      [&window, reviewable](const auto&, const auto&) { window.setReviewActivationEnabled(reviewable()); });
  parts->answerSubscription = state.ask().assistantTurnAnswerState().subscribe(
      [&window, reviewable](const auto&, const auto&) { window.setReviewActivationEnabled(reviewable()); });
  window.onReviewInteractionRequested = [weak = state.weak_from_this(), &window] {
    const auto appState = weak.lock();
    if (appState && (appState->pillPresenter().pillErrorState().get() ||
                     appState->ask().assistantTurnAnswerState().get()))
      window.activateForReview();
  };
  return std::shared_ptr<FloatingPillWindow>(parts, &parts->window);
}

}  // namespace tavrin::ui::pill
