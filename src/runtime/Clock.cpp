#include "runtime/Clock.h"

namespace tavrin::runtime {

// Never destroyed: pools and queues that live until exit (the shared log's, for one) keep
// reading it from their threads while static objects are being torn down.
SystemClock& SystemClock::shared() {
  static auto* clock = new SystemClock;
  return *clock;
}

}  // namespace tavrin::runtime
