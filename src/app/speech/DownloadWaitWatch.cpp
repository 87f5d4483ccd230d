#include "app/speech/DownloadWaitWatch.h"

#include <algorithm>

namespace tavrin::app {

DownloadWaitWatch::DownloadWaitWatch(runtime::Executor& main, Show show)
    : main_(main), show_(std::move(show)) {}

DownloadWaitWatch::~DownloadWaitWatch() { ticker_.invalidate(); }

void DownloadWaitWatch::report(const ModelWarmupProgress& progress) {
  reported_ = progress;
  reportedAt_ = main_.clock().monotonicNow();
  if (!ticker_.isValid())
    ticker_ = main_.scheduleRepeating(std::chrono::seconds(1), [this](runtime::Timer&) { tick(); });
}

void DownloadWaitWatch::tick() {
  const auto quiet = main_.clock().monotonicNow() - reportedAt_;
  ModelWarmupProgress shown = reported_;
  if (shown.rateLimitWaitSeconds) {
    // Whole seconds left, rounded up, and never "0 s" while the download still waits.
    const auto passed = std::chrono::duration_cast<std::chrono::seconds>(quiet).count();
    shown.rateLimitWaitSeconds = std::max<std::int64_t>(1, *shown.rateLimitWaitSeconds - passed);
  } else {
    shown.waitingForHub = quiet >= kQuietBeforeWaiting;
  }
  if (!show_(shown)) ticker_.invalidate();
}

}  // namespace tavrin::app
