#pragma once
// A serial dispatch queue on top of another executor (usually the background pool; virtual
// time in tests): jobs run one at a time in submission order. post() from any thread; sync()
// from any thread except the queue itself (that would deadlock and throws std::logic_error).
// Tasks running on a serial queue make it an actor: its operations interleave only where they
// suspend (co_await), never in the middle of a step. Destroying the queue drops jobs not yet
// started and waits for the running one.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/Executor.h"

namespace tavrin::runtime {

class SerialQueue final : public Executor {
 public:
  explicit SerialQueue(Executor& target);
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(Job job) override;
  bool isCurrent() const override;
  const Clock& clock() const override;

  // Runs `work` on the calling thread as the queue's next job, after everything submitted
  // before, and returns its result. For readers that must see all earlier submissions.
  template <class F>
  std::invoke_result_t<F&> sync(F&& work) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      runSync(work);
    } else {
      std::optional<R> result;
      runSync([&] { result.emplace(work()); });
      return std::move(*result);
    }
  }

  struct State;

 protected:
  void postAt(MonotonicTime due, Job job) override;

 private:
  void runSync(const std::function<void()>& work);

  std::shared_ptr<State> state_;
};

}  // namespace tavrin::runtime
