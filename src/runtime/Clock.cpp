#include "runtime/Clock.h"

namespace tavrin::runtime {

SystemClock& SystemClock::shared() {
  static SystemClock clock;
  return clock;
}

}  // namespace tavrin::runtime
