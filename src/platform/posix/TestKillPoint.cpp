#include "foundation/TestKillPoint.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace tavrin::foundation {

void killHereForTests(std::string_view moment) noexcept {
  const char* named = std::getenv("TAVRIN_TEST_KILL_AT");
  if (named != nullptr && moment == named) ::kill(::getpid(), SIGKILL);
}

}  // namespace tavrin::foundation
