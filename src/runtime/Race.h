#pragma once
// Structured races inside a task: race(a, b) runs both children on the current executor; the
// first to finish (with a value or an error) wins, the loser is cancelled and awaited before
// race returns. withTimeout(d, t) is a race of `t` against a sleep that throws TimeoutError.
// Cancelling the racing task cancels both children.

#include <memory>
#include <mutex>

#include "runtime/Sleep.h"
#include "runtime/Spawn.h"

namespace tavrin::runtime {
namespace detail {

template <class T>
struct RaceState {
  // The first outcome wins and cancels the other child; the second ends the race.
  void finish(int child, Outcome<T> outcome) {
    bool last = false;
    {
      std::lock_guard lock(mutex);
      if (!winner.ready()) {
        winner = std::move(outcome);
        stops[1 - child].request_stop();
      }
      last = ++finished == 2;
    }
    if (last) bothDone.resolve();
  }

  std::mutex mutex;
  Outcome<T> winner;  // guarded by mutex
  int finished = 0;   // guarded by mutex
  std::stop_source stops[2];
  Completion<void> bothDone;
};

template <class T>
Task<T> failAfter(Duration duration) {
  auto delay = sleep(duration);
  co_await delay;
  throw TimeoutError();
}

}  // namespace detail

template <class T>
Task<T> race(Task<T> first, Task<T> second) {
  auto state = std::make_shared<detail::RaceState<T>>();
  Executor& executor = currentExecutor();
  const std::stop_token parent = currentStopToken();
  Task<T>* children[2] = {&first, &second};
  for (int child = 0; child < 2; ++child) {
    auto make = [task = std::make_shared<Task<T>>(std::move(*children[child]))] { return std::move(*task); };
    auto done = [state, child](detail::Outcome<T> outcome) { state->finish(child, std::move(outcome)); };
    detail::drive(std::move(make), std::move(done)).start(executor, state->stops[child], parent);
  }
  auto bothDone = state->bothDone.untilDone();
  co_await bothDone;
  std::lock_guard lock(state->mutex);
  co_return state->winner.take();
}

template <class T>
Task<T> withTimeout(Duration limit, Task<T> task) {
  auto timeout = detail::failAfter<T>(limit);
  auto raced = race(std::move(task), std::move(timeout));
  co_return co_await raced;
}

}  // namespace tavrin::runtime
