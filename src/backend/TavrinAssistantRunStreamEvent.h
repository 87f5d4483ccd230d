#pragma once
// The events of the assistant's turn stream and run stream: a complete response, the
// start, pieces and end of an answer, an error, and for a run also its start and
// progress reports. Read only, never written. Plain values, any thread.

#include <string>
#include <variant>

#include "backend/TavrinAssistantTurnResponse.h"
#include "backend/TavrinAssistantTurnStreamError.h"
#include "backend/TavrinJSON.h"

namespace tavrin::backend {

// The payloads of the two streams' cases; a turn response is carried by three cases
// that only the case tells apart.
namespace assistantstream {
struct Response {
  TavrinAssistantTurnResponse response{};
  bool operator==(const Response&) const = default;
};
struct AnswerStart {
  TavrinAssistantTurnResponse response{};
  bool operator==(const AnswerStart&) const = default;
};
struct AnswerDelta {
  std::string text{};
  bool operator==(const AnswerDelta&) const = default;
};
struct AnswerDone {
  TavrinAssistantTurnResponse response{};
  bool operator==(const AnswerDone&) const = default;
};
struct Error {
  TavrinAssistantTurnStreamError error{};
  bool operator==(const Error&) const = default;
};
struct RunStart {
  TavrinAssistantTurnSession session{};
  bool operator==(const RunStart&) const = default;
};
struct Progress {
  TavrinAssistantRunProgressEvent progress{};
  bool operator==(const Progress&) const = default;
};
}  // namespace assistantstream

struct TavrinAssistantTurnStreamEvent {
  // The wire values of "type", in the order of the payload alternatives below.
  enum class EventType { response, answerStart, answerDelta, answerDone, error };

  std::variant<assistantstream::Response, assistantstream::AnswerStart, assistantstream::AnswerDelta,
               assistantstream::AnswerDone, assistantstream::Error>
      event;

  EventType type() const { return static_cast<EventType>(event.index()); }
  bool operator==(const TavrinAssistantTurnStreamEvent&) const = default;

  friend TavrinAssistantTurnStreamEvent tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                                         std::type_identity<TavrinAssistantTurnStreamEvent>);
};

struct TavrinAssistantRunStreamEvent {
  // The wire values of "type", in the order of the payload alternatives below.
  enum class EventType { runStart, progress, response, answerStart, answerDelta, answerDone, error };

  std::variant<assistantstream::RunStart, assistantstream::Progress, assistantstream::Response,
               assistantstream::AnswerStart, assistantstream::AnswerDelta, assistantstream::AnswerDone,
               assistantstream::Error>
      event;

  EventType type() const { return static_cast<EventType>(event.index()); }
  bool operator==(const TavrinAssistantRunStreamEvent&) const = default;

  friend TavrinAssistantRunStreamEvent tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                                        std::type_identity<TavrinAssistantRunStreamEvent>);
};

TAVRIN_JSON_ENUM_WIRE(TavrinAssistantTurnStreamEvent::EventType, (response, "response"),
                      (answerStart, "answer_start"), (answerDelta, "answer_delta"),
                      (answerDone, "answer_done"), (error, "error"))

TAVRIN_JSON_ENUM_WIRE(TavrinAssistantRunStreamEvent::EventType, (runStart, "run_start"),
                      (progress, "progress"), (response, "response"), (answerStart, "answer_start"),
                      (answerDelta, "answer_delta"), (answerDone, "answer_done"), (error, "error"))

}  // namespace tavrin::backend
