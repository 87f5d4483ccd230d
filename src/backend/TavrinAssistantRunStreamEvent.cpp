#include "backend/TavrinAssistantRunStreamEvent.h"

#include "backend/StreamEventReader.h"

namespace tavrin::backend {
namespace streamevent {

namespace s = assistantstream;

s::Response readPayload(const JsonObjectReader& line, Tag<s::Response>) {
  return {line.field<TavrinAssistantTurnResponse>("response")};
}

s::AnswerStart readPayload(const JsonObjectReader& line, Tag<s::AnswerStart>) {
  return {line.field<TavrinAssistantTurnResponse>("response")};
}

s::AnswerDelta readPayload(const JsonObjectReader& line, Tag<s::AnswerDelta>) {
  return {line.field<std::string>("text")};
}

s::AnswerDone readPayload(const JsonObjectReader& line, Tag<s::AnswerDone>) {
  return {line.field<TavrinAssistantTurnResponse>("response")};
}

s::Error readPayload(const JsonObjectReader& line, Tag<s::Error>) {
  return {line.field<TavrinAssistantTurnStreamError>("error")};
}

s::RunStart readPayload(const JsonObjectReader& line, Tag<s::RunStart>) {
  return {line.field<TavrinAssistantTurnSession>("session")};
}

s::Progress readPayload(const JsonObjectReader& line, Tag<s::Progress>) {
  return {line.field<TavrinAssistantRunProgressEvent>("progress")};
}

}  // namespace streamevent

TavrinAssistantTurnStreamEvent tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                                std::type_identity<TavrinAssistantTurnStreamEvent>) {
  return streamevent::read<TavrinAssistantTurnStreamEvent>(json, decoder);
}

TavrinAssistantRunStreamEvent tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                               std::type_identity<TavrinAssistantRunStreamEvent>) {
  return streamevent::read<TavrinAssistantRunStreamEvent>(json, decoder);
}

}  // namespace tavrin::backend
