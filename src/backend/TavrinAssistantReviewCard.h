#pragma once
// A card of labelled fields that an assistant action asks the user to review, and the
// calendar read request an action can carry. Plain values, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backend/TavrinJSON.h"

namespace tavrin::backend {

// A bare JSON scalar. Reading never fails: an object or an array reads as null.
struct TavrinAssistantReviewCardFieldValue {
  struct Null {
    bool operator==(const Null&) const = default;
  };
  // Numbers compare as doubles: 0 equals -0 and a NaN equals nothing.
  std::variant<std::string, double, bool, Null> value;
  bool operator==(const TavrinAssistantReviewCardFieldValue&) const = default;

  friend Json tavrinJsonEncode(const TavrinAssistantReviewCardFieldValue& value, JsonEncoder& encoder);
  friend TavrinAssistantReviewCardFieldValue tavrinJsonDecode(
      const Json& json, JsonDecoder& decoder, std::type_identity<TavrinAssistantReviewCardFieldValue>);
};

struct TavrinAssistantReviewCardField {
  std::string key{};
  std::string label{};
  std::string type{};
  std::optional<TavrinAssistantReviewCardFieldValue> value{};
  std::optional<std::string> validationError{};
  bool operator==(const TavrinAssistantReviewCardField&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantReviewCardField, key, label, type, value, validationError)
};

struct TavrinAssistantReviewCard {
  std::string id{};
  std::string title{};
  std::optional<std::string> subtitle{};
  std::vector<TavrinAssistantReviewCardField> fields{};
  std::string primaryActionLabel{};
  std::string cancelActionLabel{};
  bool operator==(const TavrinAssistantReviewCard&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantReviewCard, id, title, subtitle, fields, primaryActionLabel,
                     cancelActionLabel)
};

enum class TavrinAssistantCalendarReadIntent { answerEvents, resolveCancelEvent };

TAVRIN_JSON_ENUM_WIRE(TavrinAssistantCalendarReadIntent, (answerEvents, "answer_events"),
                      (resolveCancelEvent, "resolve_cancel_event"))

struct TavrinAssistantCalendarReadQuery {
  std::optional<std::string> calendarId{};
  std::string timeMin{};
  std::string timeMax{};
  std::optional<std::string> query{};
  std::optional<std::int64_t> maxResults{};
  bool operator==(const TavrinAssistantCalendarReadQuery&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantCalendarReadQuery, calendarId, timeMin, timeMax, query, maxResults)
};

struct TavrinAssistantCalendarReadAction {
  TavrinAssistantCalendarReadIntent intent{};
  TavrinAssistantCalendarReadQuery query{};
  std::string prompt{};
  bool operator==(const TavrinAssistantCalendarReadAction&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantCalendarReadAction, intent, query, prompt)
};

}  // namespace tavrin::backend
