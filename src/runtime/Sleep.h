#pragma once
// co_await sleep(d): suspends the running task for `d` on its executor's clock (virtual time
// in tests). Cancelling the task wakes it at once with CancellationError.

#include <optional>

#include "runtime/Task.h"

namespace tavrin::runtime {

class SleepAwaiter {
 public:
  explicit SleepAwaiter(Duration duration) : duration_(duration) {}

  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    promise_ = &handle.promise();
    const std::stop_token token = promise_->stopToken();
    if (token.stop_requested()) return false;
    auto wakeup = std::make_shared<detail::Wakeup>(handle, promise_->executor());
    timer_ = promise_->executor().postAfter(duration_, [wakeup] { wakeup->fire(); });
    onCancel_.emplace(token, detail::FireWakeup{wakeup});
    return wakeup->arm();
  }
  void await_resume() {
    onCancel_.reset();
    promise_->enter();
    if (promise_->stopToken().stop_requested()) {
      timer_.invalidate();
      throw CancellationError();
    }
  }

 private:
  Duration duration_;
  detail::PromiseBase* promise_ = nullptr;
  Timer timer_;
  std::optional<std::stop_callback<detail::FireWakeup>> onCancel_;
};

inline SleepAwaiter sleep(Duration duration) { return SleepAwaiter(duration); }

}  // namespace tavrin::runtime
