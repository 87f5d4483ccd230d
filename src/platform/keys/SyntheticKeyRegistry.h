#pragma once
// Recognises our own synthetic keystrokes (the copy and paste keys that text insertion and
// context capture send through XTest): the sender registers each key event it is about to send,
// and the hotkey listener lets a matching XTest event pass without processing. Registrations
// left unused expire after about a second. Any thread.

#include <deque>
#include <mutex>
#include <vector>

#include "platform/keys/X11KeyCodes.h"
#include "runtime/Clock.h"

namespace tavrin::shortcuts {

struct SyntheticKey {
  X11KeyCode x11KeyCode;
  bool pressed;
};

class SyntheticKeyRegistry {
 public:
  explicit SyntheticKeyRegistry(const runtime::Clock& clock) : clock_(clock) {}

  // Before sending: the key events about to be sent.
  void registerKeys(const std::vector<SyntheticKey>& keys);
  // For an XTest key event: true when it matches a live registration, which is used up.
  bool consume(X11KeyCode x11KeyCode, bool pressed);

  static constexpr runtime::Duration kLifetime = std::chrono::seconds{1};

 private:
  struct Registration {
    SyntheticKey key;
    runtime::MonotonicTime expires;
  };

  const runtime::Clock& clock_;
  std::mutex mutex_;
  std::deque<Registration> registrations_;  // guarded by mutex_
};

}  // namespace tavrin::shortcuts
