#include "backend/TavrinAskDraftStreamEvent.h"

#include "backend/StreamEventReader.h"
#include "foundation/UnicodeText.h"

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

std::optional<TavrinAskDraftStreamEvent> TavrinAskDraftStreamEvent::fromLine(std::string_view line) {
  const std::string_view text = foundation::trimmed(line);
  if (text.empty()) return std::nullopt;
  return TavrinJSON::decoder.decode<TavrinAskDraftStreamEvent>(text);
}

TavrinAskDraftStreamEvent tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                           std::type_identity<TavrinAskDraftStreamEvent>) {
  return streamevent::read<TavrinAskDraftStreamEvent>(json, decoder);
}

}  // namespace tavrin::backend
