#pragma once
// The one thread of the process that talks to the accessibility bus: libatspi is not
// thread-safe, so every call runs here, as a job on this thread's GLib main context,
// which also delivers the bus's events. Callers wait a bounded time; a job that outlasts
// the wait finishes alone and its result is dropped. Public calls: any other thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace tavrin::platform {

class AtspiThread {
 public:
  // Announces an assistive technology on the session bus (org.a11y.Status IsEnabled), so
  // toolkits that keep their tree off until then turn it on, and connects to the bus.
  // `setUp` runs first on the thread (listeners); none when the bus cannot be reached.
  static std::unique_ptr<AtspiThread> start(std::function<void()> setUp);
  ~AtspiThread();

  static constexpr auto kCallBound = std::chrono::milliseconds(500);

  // The job's result, or none when it did not finish within the bound.
  template <class F>
  auto call(F job) -> std::optional<decltype(job())> {
    return callWithin(kCallBound, std::move(job));
  }

  // The job's result, run with each of its bus calls bounded by `busTimeout` instead of the
  // thread's usual bound; none when it did not finish within that time-out and a short grace
  // for the hop to the thread.
  template <class F>
  auto callWithBusTimeout(std::chrono::milliseconds busTimeout, F job) -> std::optional<decltype(job())> {
    return callWithin(busTimeout + kHopGrace, [busTimeout, job = std::move(job)]() mutable {
      BusTimeout scope(busTimeout);
      return job();
    });
  }

  // Runs the job on the thread without waiting (releasing objects, for example).
  void post(std::function<void()> job);

 private:
  static constexpr auto kHopGrace = std::chrono::milliseconds(100);

  // Sets the time-out of the bus calls made while it lives, then restores the usual one.
  class BusTimeout {
   public:
    explicit BusTimeout(std::chrono::milliseconds timeout);
    ~BusTimeout();
    BusTimeout(const BusTimeout&) = delete;
    BusTimeout& operator=(const BusTimeout&) = delete;
  };

  template <class F>
  auto callWithin(std::chrono::milliseconds wait, F job) -> std::optional<decltype(job())> {
    using R = decltype(job());
    struct Box {
      std::mutex lock;
      std::condition_variable done;
      std::optional<R> result;  // guarded by lock
    };
    auto box = std::make_shared<Box>();
    post([box, job = std::move(job)]() mutable {
      R result = job();
      std::lock_guard guard(box->lock);
      box->result = std::move(result);
      box->done.notify_all();
    });
    std::unique_lock guard(box->lock);
    box->done.wait_for(guard, wait, [&] { return box->result.has_value(); });
    return std::move(box->result);
  }

  AtspiThread() = default;
  void run(std::function<void()> setUp, std::promise<bool>& started);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace tavrin::platform
