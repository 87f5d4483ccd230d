#include "foundation/AppActivationPolicy.h"

namespace tavrin::foundation {

void AppActivationPolicy::registerWindow(Window& window) {
  if (closeObservers_.count(&window) != 0) return;
  auto& removal = closeObservers_[&window];
  removal = window.observeWillClose([this, &window] { unregisterWindow(window); });
  applyPolicy();
}

void AppActivationPolicy::unregisterWindow(Window& window) {
  const auto found = closeObservers_.find(&window);
  if (found == closeObservers_.end()) return;
  auto removal = std::move(found->second);
  closeObservers_.erase(found);
  if (removal) removal();
  applyPolicy();
}

void AppActivationPolicy::applyPolicy() {
  applyPolicy_(closeObservers_.empty() ? Policy::accessory : Policy::regular);
}

}  // namespace tavrin::foundation
