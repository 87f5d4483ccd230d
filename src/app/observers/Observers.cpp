// What the app state listens to from its construction on: the network and the application's
// activation.
#include <cstdio>

#include "app/AppState.h"
#include "app/pill/PillPresenter.h"
#include "runtime/NotificationCenter.h"
#include "runtime/PostWhileAlive.h"

namespace tavrin::app {

void AppState::startReachabilityMonitoring() {
  std::weak_ptr<AppState> weak = weak_from_this();
  networkReachabilityMonitor_->start([weak](bool reachable) {
    if (auto self = weak.lock()) self->onReachabilityChange(reachable);
  });
}

void AppState::installAppActivationObservers() {
  auto& center = runtime::NotificationCenter::defaultCenter();
  auto onMain = [this](void (AppState::*handler)()) {
    return runtime::postWhileAlive(main_, weak_from_this(), handler);
  };
  if (!appDidBecomeActiveObserver_) {
    appDidBecomeActiveObserver_ = center.addObserver(ApplicationActivity::kDidBecomeActive,
                                                     onMain(&AppState::handleAppDidBecomeActive));
  }
  if (!appDidResignActiveObserver_) {
    appDidResignActiveObserver_ = center.addObserver(ApplicationActivity::kDidResignActive,
                                                     onMain(&AppState::handleAppDidResignActive));
  }
}

std::optional<std::string> AppState::twoDecimalText(std::optional<float> value) {
  if (!value) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(*value));
  return std::string(text);
}

}  // namespace tavrin::app
