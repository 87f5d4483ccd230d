#pragma once
// The bounds of one Ask answer stream (a total deadline, the largest answer text) and the
// typed end of a stream stopped short of its answer: closed with its card, too late, or too
// long. Any thread.

#include <chrono>
#include <cstddef>
#include <stdexcept>

namespace tavrin::ask {

// A stream that keeps sending never ends by itself: the whole answer must arrive within this.
inline constexpr std::chrono::seconds kAskStreamDeadline{300};
// The most answer text (streamed fragments together, or the final text) one stream may bring.
inline constexpr std::size_t kAskAnswerMaxBytes = 256 * 1024;

enum class AskStreamStop { closedByUser, deadlineReached, answerTooLong };

class AskStreamStopped : public std::runtime_error {
 public:
  explicit AskStreamStopped(AskStreamStop reason);
  AskStreamStop reason() const { return reason_; }

 private:
  AskStreamStop reason_;
};

}  // namespace tavrin::ask
