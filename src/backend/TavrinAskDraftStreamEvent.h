#pragma once
// One line of the Ask compose-draft stream: a piece of the growing result, the final
// response, or the error that ends the request. Read only, never written. Plain value,
// any thread.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "backend/TavrinAskDraft.h"
#include "backend/TavrinAssistantTurnStreamError.h"
#include "backend/TavrinJSON.h"

namespace tavrin::backend {

struct TavrinAskDraftStreamEvent {
  // The wire values of "type", in the order of the payload alternatives below.
  enum class EventType { draftDelta, response, error };

  struct DraftDelta {
    std::string text;
    std::optional<TavrinAskDraftKind> kind;
    bool operator==(const DraftDelta&) const = default;
  };
  struct Response {
    TavrinAskDraftResponse response;
    bool operator==(const Response&) const = default;
  };
  struct Error {
    TavrinAssistantTurnStreamError error;
    bool operator==(const Error&) const = default;
  };

  std::variant<DraftDelta, Response, Error> event;

  EventType type() const { return static_cast<EventType>(event.index()); }

  // The event of one line of the stream: white space and line breaks around it are
  // not part of it, and a line that is empty after trimming carries no event (absent).
  // Throws TavrinJSON::DecodingError for a line that does not read as an event.
  static std::optional<TavrinAskDraftStreamEvent> fromLine(std::string_view line);
  bool operator==(const TavrinAskDraftStreamEvent&) const = default;

  friend TavrinAskDraftStreamEvent tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                                    std::type_identity<TavrinAskDraftStreamEvent>);
};

TAVRIN_JSON_ENUM_WIRE(TavrinAskDraftStreamEvent::EventType, (draftDelta, "draft_delta"),
                      (response, "response"), (error, "error"))

}  // namespace tavrin::backend
