#pragma once

// Tests that need the private desktop of scripts/with-desktop (its X server, window manager
// and accessibility bus) start with REQUIRE_PRIVATE_DESKTOP(): without that desktop the test
// skips, and under CI, which must run it there, it fails.

#include <gtest/gtest.h>

#include <cstdlib>

#define REQUIRE_PRIVATE_DESKTOP()                                                 \
  do {                                                                            \
    if (!std::getenv("TAVRIN_DESKTOP")) {                                         \
      if (std::getenv("CI") != nullptr)                                           \
        FAIL() << "CI must run this test on the desktop of scripts/with-desktop"; \
      GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";        \
    }                                                                             \
  } while (false)
