#pragma once
// An action that an assistant turn proposes: what it does, the tool it belongs to, the
// text or drafts it carries and the outside item it refers to. Nothing ties the
// optional parts to a kind. Plain values, any thread.

#include <optional>
#include <string>

#include "backend/TavrinAssistantArtifactDraft.h"
#include "backend/TavrinAssistantReviewCard.h"
#include "backend/WireEnum.h"

namespace tavrin::backend {

enum class TavrinAssistantTurnActionKind {
  replaceSelection,
  insertText,
  showReview,
  createCalendarEvent,
  reviewArtifact,
  calendarRead,
};

template <>
struct WireValues<TavrinAssistantTurnActionKind> {
  using E = TavrinAssistantTurnActionKind;
  static constexpr std::array table{
      std::pair{E::replaceSelection, std::string_view{"replace_selection"}},
      std::pair{E::insertText, std::string_view{"insert_text"}},
      std::pair{E::showReview, std::string_view{"show_review"}},
      std::pair{E::createCalendarEvent, std::string_view{"create_calendar_event"}},
      std::pair{E::reviewArtifact, std::string_view{"review_artifact"}},
      std::pair{E::calendarRead, std::string_view{"calendar_read"}},
  };
};

enum class TavrinAssistantToolName {
  textAsk,
  textRewrite,
  snippetInsert,
  thingsCreateTask,
  googleCalendarReadEvents,
  googleCalendarCreateEvent,
  googleCalendarUpdateEvent,
  googleCalendarCancelEvent,
};

template <>
struct WireValues<TavrinAssistantToolName> {
  using E = TavrinAssistantToolName;
  static constexpr std::array table{
      std::pair{E::textAsk, std::string_view{"text.compose"}},
      std::pair{E::textRewrite, std::string_view{"text.rewrite"}},
      std::pair{E::snippetInsert, std::string_view{"snippet.insert"}},
      std::pair{E::thingsCreateTask, std::string_view{"things.create_task"}},
      std::pair{E::googleCalendarReadEvents, std::string_view{"google_calendar.read_events"}},
      std::pair{E::googleCalendarCreateEvent, std::string_view{"google_calendar.create_event"}},
      std::pair{E::googleCalendarUpdateEvent, std::string_view{"google_calendar.update_event"}},
      std::pair{E::googleCalendarCancelEvent, std::string_view{"google_calendar.cancel_event"}},
  };
};

enum class TavrinAssistantArtifactOperation {
  thingsCreateTask,
  googleCalendarCreateEvent,
  googleCalendarUpdateEvent,
  googleCalendarCancelEvent,
};

template <>
struct WireValues<TavrinAssistantArtifactOperation> {
  using E = TavrinAssistantArtifactOperation;
  static constexpr std::array table{
      std::pair{E::thingsCreateTask, std::string_view{"things.create_task"}},
      std::pair{E::googleCalendarCreateEvent, std::string_view{"google_calendar.create_event"}},
      std::pair{E::googleCalendarUpdateEvent, std::string_view{"google_calendar.update_event"}},
      std::pair{E::googleCalendarCancelEvent, std::string_view{"google_calendar.cancel_event"}},
  };
};

struct TavrinAssistantResourceRef {
  std::string provider;
  std::optional<std::string> calendarId;
  std::optional<std::string> eventId;
  std::optional<std::string> htmlLink;
  std::optional<std::string> taskId;
  bool operator==(const TavrinAssistantResourceRef&) const = default;
};

struct TavrinAssistantTurnAction {
  std::string id;
  TavrinAssistantTurnActionKind kind{};
  std::optional<TavrinAssistantToolName> toolName;
  std::optional<std::string> text;
  std::optional<TavrinAssistantThingsTaskDraft> thingsTask;
  std::optional<TavrinAssistantCalendarEventDraft> calendarEvent;
  std::optional<TavrinAssistantCalendarReadAction> calendarRead;
  std::optional<std::string> artifactId;
  std::optional<std::string> actionId;
  std::optional<TavrinAssistantArtifactOperation> operation;
  std::optional<TavrinAssistantReviewCard> reviewCard;
  std::optional<TavrinAssistantArtifactDraft> draft;
  std::optional<TavrinAssistantResourceRef> resourceRef;
  bool operator==(const TavrinAssistantTurnAction&) const = default;
};

}  // namespace tavrin::backend
