#pragma once
// Keeps what a model download waits for in its published progress between the download's
// reports: the model hub's rate-limit wait counted down each second, and a stretch without a
// report (a stalled transfer, a retry's back-off, an unanswered request) said as a wait for
// the hub. Main executor only; its owner outlives it on that executor.

#include <functional>
#include <optional>

#include "app/state/ModelWarmupStatus.h"
#include "runtime/Executor.h"

namespace tavrin::app {

class DownloadWaitWatch {
 public:
  // How long the download may go without a report before it counts as waiting for the hub; a
  // transfer that receives bytes reports them at least once a second, however slow it is.
  static constexpr runtime::Duration kQuietBeforeWaiting = std::chrono::seconds(3);

  // `show` puts a progress on view and says whether the download is still on view (a download
  // that ended, failed or was cancelled stops the watch).
  using Show = std::function<bool(const ModelWarmupProgress&)>;
  DownloadWaitWatch(runtime::Executor& main, Show show);
  ~DownloadWaitWatch();
  DownloadWaitWatch(const DownloadWaitWatch&) = delete;
  DownloadWaitWatch& operator=(const DownloadWaitWatch&) = delete;

  // A report the download just made, which its owner has put on view.
  void report(const ModelWarmupProgress& progress);

 private:
  void tick();

  runtime::Executor& main_;
  Show show_;
  ModelWarmupProgress reported_;
  runtime::MonotonicTime reportedAt_{};
  runtime::Timer ticker_;
};

}  // namespace tavrin::app
