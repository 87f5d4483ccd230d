// What the app state listens to from its construction on (the network, the application's
// activation) and the context flags it keeps in the hotkey manager.
#include <cstdio>

#include "app/AppState.h"
#include "runtime/NotificationCenter.h"

namespace tavrin::app {

namespace {

// An observer that runs `handler` on the main executor while the app state lives.
runtime::NotificationCenter::Observer handOver(std::weak_ptr<AppState> weak, runtime::Executor& main,
                                               void (AppState::*handler)()) {
  return [weak = std::move(weak), &main, handler](const runtime::Notification&) {
    main.post([weak, handler] {
      if (auto self = weak.lock()) ((*self).*handler)();
    });
  };
}

}  // namespace

void AppState::startReachabilityMonitoring() {
  std::weak_ptr<AppState> weak = weak_from_this();
  networkReachabilityMonitor_->start([weak](bool reachable) {
    if (auto self = weak.lock()) self->onReachabilityChange(reachable);
  });
}

void AppState::installAppActivationObservers() {
  auto& center = runtime::NotificationCenter::defaultCenter();
  auto onMain = [this](void (AppState::*handler)()) { return handOver(weak_from_this(), main_, handler); };
  if (!appDidBecomeActiveObserver_) {
    appDidBecomeActiveObserver_ = center.addObserver(ApplicationActivity::kDidBecomeActive,
                                                     onMain(&AppState::handleAppDidBecomeActive));
  }
  if (!appDidResignActiveObserver_) {
    appDidResignActiveObserver_ = center.addObserver(ApplicationActivity::kDidResignActive,
                                                     onMain(&AppState::handleAppDidResignActive));
  }
}

// The review shortcuts are live only while an answer card is shown and the pill has focus.
void AppState::updateHotkeyContextFlags() {
  const bool answerShown = assistantTurnAnswerState.get().has_value();
  const bool review = answerShown && pillPresenter_->pillHasKeyboard();
  hotkeyManager_->setReviewHotkeysActive(review);
  hotkeyManager_->setPrimaryActionHotkeysActive(pillPresenter_->shouldActivatePrimaryActionHotkeys());
}

void AppState::syncToggleRecordingFlag() {
  hotkeyManager_->setToggleRecordingActive(state.get() == State::recording &&
                                           recordingMode == RecordingMode::toggle);
}

std::optional<std::string> AppState::twoDecimalText(std::optional<float> value) {
  if (!value) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(*value));
  return std::string(text);
}

std::optional<backend::TavrinAskDraftRequest> AppState::buildAskDraftRequestIfPresent(
    std::string utterance, std::vector<backend::TavrinAskDraftVersion> previousDrafts,
    ask::AskRequestSettings settings) const {
  if (!askDraftSession) return std::nullopt;
  return ask::makeAskDraftPayload(std::move(utterance), askDraftSession->initialRequest,
                                  std::move(previousDrafts), std::move(settings));
}

}  // namespace tavrin::app
