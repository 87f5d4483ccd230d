#include "platform/keys/SyntheticKeyRegistry.h"

#include <algorithm>

namespace tavrin::shortcuts {

void SyntheticKeyRegistry::registerKeys(const std::vector<SyntheticKey>& keys) {
  const auto expires = clock_.monotonicNow() + kLifetime;
  std::lock_guard lock(mutex_);
  for (const auto& key : keys) registrations_.push_back({key, expires});
}

bool SyntheticKeyRegistry::consume(X11KeyCode x11KeyCode, bool pressed) {
  const auto now = clock_.monotonicNow();
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [&](const Registration& r) { return r.expires <= now; });
  auto match = std::find_if(registrations_.begin(), registrations_.end(), [&](const Registration& r) {
    return r.key.x11KeyCode == x11KeyCode && r.key.pressed == pressed;
  });
  if (match == registrations_.end()) return false;
  registrations_.erase(match);
  return true;
}

}  // namespace tavrin::shortcuts
