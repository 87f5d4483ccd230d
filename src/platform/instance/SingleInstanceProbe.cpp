// A stand-alone launch of the single-instance guard for the two-process test. Its URL
// arguments are forwarded when another copy runs. Prints "first" or, after the system-log
// records it wrote, "duplicate" (and, when it could not reach the first copy, the reason on
// stderr and exit status 5); as the first copy it then prints the URLs of the first
// activation it receives ("activated" and one URL per line) and exits.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "foundation/CapturingLogSink.h"
#include "foundation/SingleInstanceGuard.h"

int main(int argc, char** argv) {
  using namespace tavrin::foundation;
  CapturingLogSink log;
  std::mutex lock;
  std::condition_variable changed;
  bool activated = false;
  SingleInstanceGuard guard(
      [&](std::vector<std::string> urls) {
        std::lock_guard guard(lock);
        std::printf("activated\n");
        for (const auto& url : urls) std::printf("%s\n", url.c_str());
        std::fflush(stdout);
        activated = true;
        changed.notify_all();
      },
      {.runtimeDirectory = std::nullopt, .log = &log});
  if (!guard.terminateIfAnotherInstanceIsRunning(std::vector<std::string>(argv + 1, argv + argc))) {
    for (const auto& record : log.records()) {
      std::printf("log %s %d %s\n", record.category.c_str(), static_cast<int>(record.type),
                  record.message.c_str());
    }
    std::printf("duplicate\n");
    if (const auto& failure = guard.activationFailure()) {
      std::fprintf(stderr, "tavrin: %s\n", failure->c_str());
      return 5;
    }
    return 3;
  }
  std::printf("first\n");
  std::fflush(stdout);
  std::unique_lock wait(lock);
  return changed.wait_for(wait, std::chrono::seconds(20), [&] { return activated; }) ? 0 : 4;
}
