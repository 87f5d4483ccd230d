#pragma once
// Drafts of work in an outside tool that an assistant action can carry: a calendar
// event, a Things task with the source it was captured from, and the artifact draft
// that is one of the two, told apart by its JSON shape alone. Dates, times and zones
// are opaque texts. Plain values, any thread.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backend/TavrinJSON.h"

namespace tavrin::backend {

struct TavrinAssistantCalendarEventDraft {
  std::string title{};
  std::string startDateTime{};
  std::string endDateTime{};
  std::string timeZone{};
  std::optional<std::string> location{};
  std::optional<std::string> description{};
  bool operator==(const TavrinAssistantCalendarEventDraft&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantCalendarEventDraft, title, startDateTime, endDateTime, timeZone, location,
                     description)
};

struct TavrinAssistantCaptureSource {
  std::string instruction{};
  std::optional<std::string> selectedText{};
  std::optional<std::string> url{};
  std::optional<std::string> pageTitle{};
  std::optional<std::string> appName{};
  std::optional<std::string> capturedAt{};
  bool operator==(const TavrinAssistantCaptureSource&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantCaptureSource, instruction, selectedText, url, pageTitle, appName,
                     capturedAt)
};

struct TavrinAssistantThingsTaskDraft {
  std::string title{};
  std::optional<std::string> notes{};
  std::optional<std::vector<std::string>> checklistItems{};
  std::optional<std::string> when{};
  std::optional<std::string> deadline{};
  std::optional<std::vector<std::string>> tags{};
  std::optional<std::string> list{};
  std::optional<std::string> listId{};
  std::optional<std::string> heading{};
  std::optional<std::string> headingId{};
  std::optional<TavrinAssistantCaptureSource> captureSource{};
  bool operator==(const TavrinAssistantThingsTaskDraft&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantThingsTaskDraft, title, notes, checklistItems, when, deadline, tags, list,
                     listId, heading, headingId, captureSource)
};

// Written as the payload's own object with no discriminator; read as a calendar event
// when that reads, else as a Things task, else "Unsupported Assistant artifact draft.".
struct TavrinAssistantArtifactDraft {
  std::variant<TavrinAssistantCalendarEventDraft, TavrinAssistantThingsTaskDraft> draft;
  bool operator==(const TavrinAssistantArtifactDraft&) const = default;

  friend Json tavrinJsonEncode(const TavrinAssistantArtifactDraft& draft, JsonEncoder& encoder);
  friend TavrinAssistantArtifactDraft tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                                       std::type_identity<TavrinAssistantArtifactDraft>);
};

}  // namespace tavrin::backend
