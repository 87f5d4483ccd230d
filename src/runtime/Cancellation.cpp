#include "runtime/Cancellation.h"

#include <string>

namespace tavrin::runtime {

std::string_view description(TaskError error) {
  switch (error) {
    case TaskError::cancelled:
      return "The operation was cancelled.";
    case TaskError::timedOut:
      return "The operation timed out.";
  }
  return "Unknown task error.";
}

TaskException::TaskException(TaskError error)
    : std::runtime_error(std::string(description(error))), error_(error) {}

std::stop_token currentStopToken() { return detail::currentTask().stopToken; }

bool isCancelled() { return detail::currentTask().stopToken.stop_requested(); }

void checkCancellation() {
  if (isCancelled()) throw CancellationError();
}

namespace detail {

CurrentTask& currentTask() {
  thread_local CurrentTask current;
  return current;
}

}  // namespace detail
}  // namespace tavrin::runtime
