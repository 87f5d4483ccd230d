#pragma once
// One line of the Ask compose-draft stream: a piece of the growing result, the final
// response, or the error that ends the request. Read only, never written. Plain value,
// any thread.

#include <optional>
#include <string>
#include <variant>

#include "backend/TavrinAskDraft.h"
#include "backend/TavrinAssistantTurnStreamError.h"
#include "backend/WireEnum.h"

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
  bool operator==(const TavrinAskDraftStreamEvent&) const = default;
};

template <>
struct WireValues<TavrinAskDraftStreamEvent::EventType> {
  using E = TavrinAskDraftStreamEvent::EventType;
  static constexpr std::array table{
      std::pair{E::draftDelta, std::string_view{"draft_delta"}},
      std::pair{E::response, std::string_view{"response"}},
      std::pair{E::error, std::string_view{"error"}},
  };
};

}  // namespace tavrin::backend
