#include "ui/pill/FloatingPill.h"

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
};
}  // namespace

std::shared_ptr<FloatingPillWindow> makeFloatingPill(app::AppState& state, runtime::Executor& main,
                                                     std::shared_ptr<foundation::DiagnosticLog> log,
                                                     PillShellOperations operations) {
  auto parts = std::make_shared<FloatingPillParts>(state, main, std::move(log), std::move(operations));
  FloatingPillWindow& window = parts->window;
  window.positionOnScreen();
  window.setReviewActivationEnabled(state.pillErrorState.get().has_value());
  parts->errorSubscription =
      state.pillErrorState.subscribe([&window](const auto&, const std::optional<app::PillErrorState>& error) {
        window.setReviewActivationEnabled(error.has_value());
      });
  window.onReviewInteractionRequested = [weak = state.weak_from_this(), &window] {
    const auto appState = weak.lock();
    if (appState && appState->pillErrorState.get()) window.activateForReview();
  };
  return std::shared_ptr<FloatingPillWindow>(parts, &parts->window);
}

}  // namespace tavrin::ui::pill
