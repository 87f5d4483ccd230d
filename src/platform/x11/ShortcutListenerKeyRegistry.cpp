#include "platform/x11/ShortcutListenerKeyRegistry.h"

namespace tavrin::insertion {

void ShortcutListenerKeyRegistry::willSendSyntheticKeys(const std::vector<SyntheticKeyEvent>& events) {
  std::vector<shortcuts::SyntheticKey> keys;
  keys.reserve(events.size());
  for (const auto& event : events) keys.push_back({event.x11KeyCode, event.pressed});
  listenerKeys_->registerKeys(keys);
}

}  // namespace tavrin::insertion
