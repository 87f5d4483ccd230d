#pragma once
// Where the keystroke sender announces the keys it is about to send, so that the global
// shortcut listener of this process recognises them as ours and lets them pass. The
// application connects it to the listener's registry of synthetic keys. Main thread.

#include <cstdint>
#include <vector>

namespace tavrin::insertion {

struct SyntheticKeyEvent {
  uint32_t x11KeyCode = 0;
  bool pressed = false;
  bool operator==(const SyntheticKeyEvent&) const = default;
};

class SyntheticKeyRegistry {
 public:
  virtual ~SyntheticKeyRegistry() = default;
  // Called right before these key events are sent, in the order they will be sent.
  virtual void willSendSyntheticKeys(const std::vector<SyntheticKeyEvent>& events) = 0;
};

}  // namespace tavrin::insertion
