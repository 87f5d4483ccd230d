#pragma once
// Cooperative cancellation as seen by code running inside a task: the current task's stop
// token, a check that throws, and the typed errors of the task machinery. Any thread; outside a
// task nothing is ever cancelled.

#include <stdexcept>
#include <stop_token>
#include <string_view>

namespace tavrin::runtime {

class Executor;

enum class TaskError { cancelled, timedOut };

std::string_view description(TaskError error);

// Thrown by every wait of a cancelled task, and by checkCancellation().
class TaskException : public std::runtime_error {
 public:
  explicit TaskException(TaskError error);
  TaskError error() const { return error_; }

 private:
  TaskError error_;
};

class CancellationError final : public TaskException {
 public:
  CancellationError() : TaskException(TaskError::cancelled) {}
};

class TimeoutError final : public TaskException {
 public:
  TimeoutError() : TaskException(TaskError::timedOut) {}
};

// The stop token of the task whose code is running on this thread (empty outside a task).
std::stop_token currentStopToken();
bool isCancelled();
// Throws CancellationError when the current task has been cancelled.
void checkCancellation();

namespace detail {

// The task whose body is running on this thread. Set by the task machinery on every resumption
// and cleared around every job an executor runs.
struct CurrentTask {
  Executor* executor = nullptr;
  std::stop_token stopToken;
};

CurrentTask& currentTask();

// Runs one executor job with no current task, restoring the outer one afterwards (pumps nest).
template <class F>
void runJob(F& job) noexcept {
  CurrentTask saved = std::move(currentTask());
  currentTask() = CurrentTask{};
  job();
  currentTask() = std::move(saved);
}

}  // namespace detail
}  // namespace tavrin::runtime
