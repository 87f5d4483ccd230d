// The tavrin executable. For now it only proves the build and the runtime link.
#include <cstdio>

#include "runtime/Clock.h"

int main() {
  const auto started = tavrin::runtime::SystemClock::shared().monotonicNow();
  (void)started;
  std::puts("Tavrin 0.1.0");
  return 0;
}
