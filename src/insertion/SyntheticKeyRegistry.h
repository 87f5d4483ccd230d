#pragma once
// Where the keystroke sender announces the keys it is about to send, so that the global
// shortcut listener of this process recognises them as ours and lets them pass. The
// application connects it to the listener's in-process filter. Main thread.

#include <cstdint>
#include <vector>

namespace tavrin::insertion {

class SyntheticKeyRegistry {
 public:
  virtual ~SyntheticKeyRegistry() = default;
  // Called right before the key events with these X key codes are sent, presses and releases.
  virtual void willSendSyntheticKeys(const std::vector<uint32_t>& keycodes) = 0;
};

}  // namespace tavrin::insertion
