#pragma once
// One record of the activity history: a dictation, command, Ask turn or failed capture,
// with the texts kept with it while the user allows it, its enumerations and the fixed
// display texts derived from it. The JSON form is the one of the history file (dates in
// seconds since 2001). Plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/TavrinAskDraft.h"
#include "cleanup/CommandRoute.h"
#include "foundation/JsonCoding.h"
#include "foundation/Uuid.h"

namespace tavrin::library {

enum class TranscriptionOutcome { success, noSpeech, tooShort, failed, stale };
TAVRIN_JSON_ENUM(TranscriptionOutcome, success, noSpeech, tooShort, failed, stale)

enum class ActivitySource { dictation, command, things, clio };
TAVRIN_JSON_ENUM(ActivitySource, dictation, command, things, clio)

enum class ActivityEventType {
  textInserted,
  rewriteApplied,
  snippetInserted,
  taskAddedToThings,
  timeEntrySaved,
  matterNoteSaved,
  matterNoteAndTimeEntrySaved,
  taskSaved,
  contactSaved,
  assistantAnswered,
  askDraft,
  askConfirmed,
  noSpeechDetected,
  captureTooShort,
  captureFailed,
  savedAfterInterruption,
  legacyCapture,
};
TAVRIN_JSON_ENUM_WIRE(ActivityEventType, (textInserted, "textInserted"), (rewriteApplied, "rewriteApplied"),
                      (snippetInserted, "snippetInserted"), (taskAddedToThings, "taskAddedToThings"),
                      (timeEntrySaved, "timeEntrySaved"), (matterNoteSaved, "matterNoteSaved"),
                      (matterNoteAndTimeEntrySaved, "matterNoteAndTimeEntrySaved"), (taskSaved, "taskSaved"),
                      (contactSaved, "contactSaved"), (assistantAnswered, "assistantAnswered"),
                      (askDraft, "composeDraft"), (askConfirmed, "composeConfirmed"),
                      (noSpeechDetected, "noSpeechDetected"), (captureTooShort, "captureTooShort"),
                      (captureFailed, "captureFailed"), (savedAfterInterruption, "savedAfterInterruption"),
                      (legacyCapture, "legacyCapture"))

// "Dictation", "Ask", "Things", "Clio".
std::string_view title(ActivitySource source);
// The title of an event ("Text inserted", "Ask", ...).
std::string_view title(ActivityEventType eventType);

struct ActivityAskVersion {
  std::string text{};
  std::optional<backend::TavrinAskDraftKind> kind{};
  bool operator==(const ActivityAskVersion&) const = default;
  TAVRIN_JSON_FIELDS(ActivityAskVersion, text, kind)
};

struct ActivityRetainedContent {
  std::string previewText{};
  std::optional<std::string> copyText{};
  std::optional<std::string> userText{};
  std::optional<std::string> selectedText{};
  std::optional<bool> selectedTextTruncated{};
  std::optional<std::string> appName{};
  std::optional<std::string> appCategory{};
  std::optional<std::string> sessionTitle{};
  std::optional<std::vector<std::string>> draftVersions{};
  std::optional<backend::TavrinAskDraftKind> askKind{};          // stored as "composeKind"
  std::optional<std::vector<ActivityAskVersion>> askVersions{};  // stored as "composeVersions"
  std::optional<std::string> url{};
  std::optional<std::string> model{};
  std::optional<std::string> providerProfile{};
  std::optional<std::int64_t> formatterLatencyMs{};

  bool operator==(const ActivityRetainedContent&) const = default;

  // The content of a former-layout record's text: none when the text is blank; the copy
  // text only for dictations and commands.
  static std::optional<ActivityRetainedContent> legacyContent(ActivitySource source, const std::string& text);

  friend foundation::Json tavrinJsonEncode(const ActivityRetainedContent& content,
                                           foundation::JsonEncoder& encoder);
  friend ActivityRetainedContent tavrinJsonDecode(const foundation::Json& json,
                                                  foundation::JsonDecoder& decoder,
                                                  std::type_identity<ActivityRetainedContent>);
};

struct TranscriptionEntry {
  foundation::Uuid id{};
  runtime::WallTime timestamp{};
  double durationSeconds = 0;
  TranscriptionOutcome outcome = TranscriptionOutcome::success;
  ActivitySource source = ActivitySource::dictation;
  ActivityEventType eventType = ActivityEventType::textInserted;
  std::optional<ActivityRetainedContent> retainedContent{};
  std::optional<cleanup::CommandRoute> commandRoute{};
  std::optional<std::string> sttEngine{};
  std::optional<std::int64_t> sttLatencyMs{};
  std::optional<std::string> legacyTitleOverride{};

  bool operator==(const TranscriptionEntry&) const = default;
  TAVRIN_JSON_FIELDS(TranscriptionEntry, id, timestamp, durationSeconds, outcome, source, eventType,
                     retainedContent, commandRoute, sttEngine, sttLatencyMs, legacyTitleOverride)

  // The event title, except in the three Ask events ("Ask · answer", "Ask · draft", "Ask · inserted").
  std::string_view commandSummaryTitle() const;
  // The legacy title override when there is one, else the event title.
  std::string displayTitle() const;
  // What kind of activity within its source ("Rewrite", "Clio task", ...), if any.
  std::optional<std::string> kindLabel() const;
  // The source title, followed by " • " and the kind label when there is one.
  std::string sourceLabel() const;
  // The retained preview when it is not blank, else a title for failures (the display title)
  // and commands.
  std::optional<std::string> summaryText() const;
};

}  // namespace tavrin::library
