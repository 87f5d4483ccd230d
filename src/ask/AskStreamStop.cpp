#include "ask/AskStreamStop.h"

namespace tavrin::ask {

namespace {

const char* askStreamStopDescription(AskStreamStop reason) {
  switch (reason) {
    case AskStreamStop::closedByUser:
      return "The Ask card was closed.";
    case AskStreamStop::deadlineReached:
      return "The Ask answer did not finish in time.";
    case AskStreamStop::answerTooLong:
      return "The Ask answer grew too long.";
  }
  return "The Ask answer stopped.";
}

}  // namespace

AskStreamStopped::AskStreamStopped(AskStreamStop reason)
    : std::runtime_error(askStreamStopDescription(reason)), reason_(reason) {}

}  // namespace tavrin::ask
