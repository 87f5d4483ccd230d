#pragma once
// The app's main executor on Qt's event loop: jobs and timers posted to it run on the GUI
// thread between Qt's own events, so the app state and the windows share one thread. Create it
// on the GUI thread once the QApplication exists; post() from any thread.

#include <atomic>
#include <memory>

#include "runtime/RunLoop.h"
#include "runtime/WorkQueue.h"

namespace tavrin::ui {

class QtRunLoop final : public runtime::RunLoop {
 public:
  explicit QtRunLoop(const runtime::Clock& clock = runtime::SystemClock::shared());
  ~QtRunLoop() override;
  QtRunLoop(const QtRunLoop&) = delete;
  QtRunLoop& operator=(const QtRunLoop&) = delete;

  void post(runtime::Job job) override;
  bool isCurrent() const override;
  const runtime::Clock& clock() const override { return clock_; }
  // Runs Qt's events and this loop's jobs in a nested event loop for `duration`.
  bool pumpFor(runtime::Duration duration) override;
  // From now on pumpFor runs this loop's jobs only, on the GUI thread, and never Qt's events:
  // for the quit after the display connection broke, where Qt's next turn ends the process.
  void stopTakingQtEvents();

 protected:
  void postAt(runtime::MonotonicTime due, runtime::Job job) override;

 private:
  class Dispatcher;
  void requestDrain();
  void drain();
  bool pumpOwnJobsFor(runtime::Duration duration);

  const runtime::Clock& clock_;
  runtime::detail::WorkQueue queue_;
  std::atomic<bool> drainRequested_{false};
  bool withoutQt_ = false;  // GUI thread only
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace tavrin::ui
