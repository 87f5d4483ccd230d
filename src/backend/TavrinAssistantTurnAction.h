#pragma once
// An action that an assistant turn proposes: what it does, the tool it belongs to, the
// text or drafts it carries and the outside item it refers to. Nothing ties the
// optional parts to a kind. Plain values, any thread.

#include <optional>
#include <string>

#include "backend/TavrinAssistantArtifactDraft.h"
#include "backend/TavrinAssistantReviewCard.h"
#include "backend/TavrinJSON.h"

namespace tavrin::backend {

enum class TavrinAssistantTurnActionKind {
  replaceSelection,
  insertText,
  showReview,
  createCalendarEvent,
  reviewArtifact,
  calendarRead,
};

TAVRIN_JSON_ENUM_WIRE(TavrinAssistantTurnActionKind, (replaceSelection, "replace_selection"),
                      (insertText, "insert_text"), (showReview, "show_review"),
                      (createCalendarEvent, "create_calendar_event"), (reviewArtifact, "review_artifact"),
                      (calendarRead, "calendar_read"))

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

TAVRIN_JSON_ENUM_WIRE(TavrinAssistantToolName, (textAsk, "text.compose"), (textRewrite, "text.rewrite"),
                      (snippetInsert, "snippet.insert"), (thingsCreateTask, "things.create_task"),
                      (googleCalendarReadEvents, "google_calendar.read_events"),
                      (googleCalendarCreateEvent, "google_calendar.create_event"),
                      (googleCalendarUpdateEvent, "google_calendar.update_event"),
                      (googleCalendarCancelEvent, "google_calendar.cancel_event"))

enum class TavrinAssistantArtifactOperation {
  thingsCreateTask,
  googleCalendarCreateEvent,
  googleCalendarUpdateEvent,
  googleCalendarCancelEvent,
};

TAVRIN_JSON_ENUM_WIRE(TavrinAssistantArtifactOperation, (thingsCreateTask, "things.create_task"),
                      (googleCalendarCreateEvent, "google_calendar.create_event"),
                      (googleCalendarUpdateEvent, "google_calendar.update_event"),
                      (googleCalendarCancelEvent, "google_calendar.cancel_event"))

struct TavrinAssistantResourceRef {
  std::string provider{};
  std::optional<std::string> calendarId{};
  std::optional<std::string> eventId{};
  std::optional<std::string> htmlLink{};
  std::optional<std::string> taskId{};
  bool operator==(const TavrinAssistantResourceRef&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantResourceRef, provider, calendarId, eventId, htmlLink, taskId)
};

struct TavrinAssistantTurnAction {
  std::string id{};
  TavrinAssistantTurnActionKind kind{};
  std::optional<TavrinAssistantToolName> toolName{};
  std::optional<std::string> text{};
  std::optional<TavrinAssistantThingsTaskDraft> thingsTask{};
  std::optional<TavrinAssistantCalendarEventDraft> calendarEvent{};
  std::optional<TavrinAssistantCalendarReadAction> calendarRead{};
  std::optional<std::string> artifactId{};
  std::optional<std::string> actionId{};
  std::optional<TavrinAssistantArtifactOperation> operation{};
  std::optional<TavrinAssistantReviewCard> reviewCard{};
  std::optional<TavrinAssistantArtifactDraft> draft{};
  std::optional<TavrinAssistantResourceRef> resourceRef{};
  bool operator==(const TavrinAssistantTurnAction&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantTurnAction, id, kind, toolName, text, thingsTask, calendarEvent,
                     calendarRead, artifactId, actionId, operation, reviewCard, draft, resourceRef)
};

}  // namespace tavrin::backend
