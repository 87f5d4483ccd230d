#pragma once
// A real file system of a test's own, for tests of a disk that is full: a small tmpfs mounted
// over a folder in a mount table of a forked child's own, inside a user namespace of its own
// when the test does not run as root (as `unshare --user --map-root-user --mount` makes it),
// so no privilege is needed. The child runs the test's work there and ends, and the tmpfs
// with it; the rest of the file system is shared, so the work leaves what the test checks
// outside the tmpfs. Test thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace tavrin::testsupport {

struct OwnTmpfsRun {
  // Why no tmpfs could be mounted; empty when the work ran.
  std::string unavailable;
  // The work returned, neither throwing nor crashing.
  bool finished = false;
};

// Runs `work` in a child that sees a tmpfs of `bytes` at `folder` (made when missing).
OwnTmpfsRun runOnOwnTmpfs(const std::filesystem::path& folder, std::uint64_t bytes,
                          const std::function<void()>& work);

}  // namespace tavrin::testsupport

// Without a tmpfs of its own the test skips, and under CI, which must run it, it fails.
#define REQUIRE_OWN_TMPFS(run)                                                      \
  do {                                                                              \
    if (!(run).unavailable.empty()) {                                               \
      if (std::getenv("CI") != nullptr)                                             \
        FAIL() << "CI must give tests a tmpfs of their own: " << (run).unavailable; \
      GTEST_SKIP() << "no tmpfs of the test's own: " << (run).unavailable;          \
    }                                                                               \
  } while (false)
