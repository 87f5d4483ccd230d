#include "backend/TavrinAskDraftStreamEvent.h"

#include "backend/StreamEventReader.h"

namespace tavrin::backend {
namespace streamevent {

using Event = TavrinAskDraftStreamEvent;

Event::DraftDelta readPayload(const JsonObjectReader& line, Tag<Event::DraftDelta>) {
  return {line.field<std::string>("text"), line.optionalField<TavrinAskDraftKind>("kind")};
}

Event::Response readPayload(const JsonObjectReader& line, Tag<Event::Response>) {
  return {line.field<TavrinAskDraftResponse>("response")};
}

Event::Error readPayload(const JsonObjectReader& line, Tag<Event::Error>) {
  return {line.field<TavrinAssistantTurnStreamError>("error")};
}

}  // namespace streamevent

TavrinAskDraftStreamEvent tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                           std::type_identity<TavrinAskDraftStreamEvent>) {
  return streamevent::read<TavrinAskDraftStreamEvent>(json, decoder);
}

}  // namespace tavrin::backend
