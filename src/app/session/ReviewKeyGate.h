#pragma once
// One Return or Escape press can reach the app twice while the pill panel is key: as the
// panel's own key event and as the global shortcut listener's observation of the same
// press, in either order and a moment apart. Each path reports its presses here; a press
// from one path within `kPairWindow` of a press from the other that acted and is not yet
// paired is that same press, and does not act again. A path that reports alone (the
// listener paused, or the panel not key) acts on every press. Main executor only.

#include <chrono>
#include <deque>

#include "runtime/Clock.h"

namespace tavrin::app {

enum class ReviewKey { confirm, escape };
enum class ReviewKeySource { pillPanel, shortcutListener };

class ReviewKeyGate {
 public:
  static constexpr std::chrono::milliseconds kPairWindow{400};

  // Whether this press acts; `now` is the main executor's monotonic time.
  bool admit(ReviewKey key, ReviewKeySource source, runtime::MonotonicTime now);

 private:
  struct ActedPress {
    ReviewKey key;
    ReviewKeySource source;
    runtime::MonotonicTime time;
  };
  // Presses that acted and wait for their twin, oldest first.
  std::deque<ActedPress> unpaired_;
};

}  // namespace tavrin::app
