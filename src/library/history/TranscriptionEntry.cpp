#include "library/history/TranscriptionEntry.h"

#include "foundation/UnicodeText.h"

namespace tavrin::library {

using foundation::Json;
using foundation::JsonObjectReader;
using foundation::JsonObjectWriter;

std::string_view title(ActivitySource source) {
  switch (source) {
    case ActivitySource::dictation:
      return "Dictation";
    case ActivitySource::command:
      return "Ask";
    case ActivitySource::things:
      return "Things";
    case ActivitySource::clio:
      return "Clio";
  }
  return {};
}

std::string_view title(ActivityEventType eventType) {
  using enum ActivityEventType;
  switch (eventType) {
    case textInserted:
      return "Text inserted";
    case rewriteApplied:
      return "Rewrite applied";
    case snippetInserted:
      return "Snippet inserted";
    case taskAddedToThings:
      return "Task added to Things";
    case timeEntrySaved:
      return "Time entry saved";
    case matterNoteSaved:
      return "Matter note saved";
    case matterNoteAndTimeEntrySaved:
      return "Matter note + time entry saved";
    case taskSaved:
      return "Task saved";
    case contactSaved:
      return "Contact saved";
    case assistantAnswered:
    case askDraft:
    case askConfirmed:
      return "Ask";
    case noSpeechDetected:
      return "No speech detected";
    case captureTooShort:
      return "Capture too short";
    case captureFailed:
      return "Capture failed";
    case savedAfterInterruption:
      return "Saved after interruption";
    case legacyCapture:
      return "Capture recorded";
  }
  return {};
}

Json tavrinJsonEncode(const ActivityRetainedContent& c, foundation::JsonEncoder& encoder) {
  JsonObjectWriter object{encoder};
  object.field("previewText", c.previewText)
      .field("copyText", c.copyText)
      .field("userText", c.userText)
      .field("selectedText", c.selectedText)
      .field("selectedTextTruncated", c.selectedTextTruncated)
      .field("appName", c.appName)
      .field("appCategory", c.appCategory)
      .field("sessionTitle", c.sessionTitle)
      .field("draftVersions", c.draftVersions)
      .field("composeKind", c.askKind)
      .field("composeVersions", c.askVersions)
      .field("url", c.url)
      .field("model", c.model)
      .field("providerProfile", c.providerProfile)
      .field("formatterLatencyMs", c.formatterLatencyMs);
  return object.take();
}

ActivityRetainedContent tavrinJsonDecode(const Json& json, foundation::JsonDecoder& decoder,
                                         std::type_identity<ActivityRetainedContent>) {
  const JsonObjectReader object{decoder, json};
  using Strings = std::vector<std::string>;
  return ActivityRetainedContent{
      .previewText = object.field<std::string>("previewText"),
      .copyText = object.optionalField<std::string>("copyText"),
      .userText = object.optionalField<std::string>("userText"),
      .selectedText = object.optionalField<std::string>("selectedText"),
      .selectedTextTruncated = object.optionalField<bool>("selectedTextTruncated"),
      .appName = object.optionalField<std::string>("appName"),
      .appCategory = object.optionalField<std::string>("appCategory"),
      .sessionTitle = object.optionalField<std::string>("sessionTitle"),
      .draftVersions = object.optionalField<Strings>("draftVersions"),
      .askKind = object.optionalField<backend::TavrinAskDraftKind>("composeKind"),
      .askVersions = object.optionalField<std::vector<ActivityAskVersion>>("composeVersions"),
      .url = object.optionalField<std::string>("url"),
      .model = object.optionalField<std::string>("model"),
      .providerProfile = object.optionalField<std::string>("providerProfile"),
      .formatterLatencyMs = object.optionalField<std::int64_t>("formatterLatencyMs"),
  };
}

std::optional<ActivityRetainedContent> ActivityRetainedContent::legacyContent(ActivitySource source,
                                                                              const std::string& text) {
  if (foundation::trimmed(text).empty()) return std::nullopt;
  ActivityRetainedContent content{.previewText = text};
  if (source == ActivitySource::dictation || source == ActivitySource::command) content.copyText = text;
  return content;
}

std::string_view TranscriptionEntry::commandSummaryTitle() const {
  switch (eventType) {
    case ActivityEventType::assistantAnswered:
      return "Ask \u00B7 answer";
    case ActivityEventType::askDraft:
      return "Ask \u00B7 draft";
    case ActivityEventType::askConfirmed:
      return "Ask \u00B7 inserted";
    default:
      return title(eventType);
  }
}

std::string TranscriptionEntry::displayTitle() const {
  return legacyTitleOverride ? *legacyTitleOverride : std::string(title(eventType));
}

std::optional<std::string> TranscriptionEntry::kindLabel() const {
  using enum ActivityEventType;
  switch (source) {
    case ActivitySource::dictation:
      return std::nullopt;
    case ActivitySource::things:
      return "Things task";
    case ActivitySource::command:
      if (commandRoute) return *commandRoute == cleanup::CommandRoute::snippetInsert ? "Snippet" : "Rewrite";
      switch (eventType) {
        case assistantAnswered:
          return "Answer";
        case snippetInserted:
          return "Snippet";
        case rewriteApplied:
          return "Rewrite";
        default:
          return std::nullopt;
      }
    case ActivitySource::clio:
      switch (eventType) {
        case timeEntrySaved:
          return "Clio time entry";
        case matterNoteSaved:
          return "Clio matter note";
        case matterNoteAndTimeEntrySaved:
          return "Clio note + time entry";
        case taskSaved:
          return "Clio task";
        case contactSaved:
          return "Clio contact";
        default:
          return "Clio";
      }
  }
  return std::nullopt;
}

std::string TranscriptionEntry::sourceLabel() const {
  std::string label(title(source));
  if (const auto kind = kindLabel()) label += " \u2022 " + *kind;
  return label;
}

std::optional<std::string> TranscriptionEntry::summaryText() const {
  if (retainedContent && !foundation::trimmed(retainedContent->previewText).empty()) {
    return retainedContent->previewText;
  }
  // A failure's cause, when its title names one, replaces the event title here too.
  if (outcome != TranscriptionOutcome::success) return displayTitle();
  if (source == ActivitySource::command) return std::string(commandSummaryTitle());
  return std::nullopt;
}

}  // namespace tavrin::library
