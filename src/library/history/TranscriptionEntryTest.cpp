#include "library/history/TranscriptionEntry.h"

#include <gtest/gtest.h>

#include "foundation/DateForms.h"
#include "foundation/JsonError.h"
#include "library/LibraryTestSupport.h"
#include "library/history/TranscriptionHistory.h"

namespace tavrin::library {
namespace {

using namespace std::chrono_literals;
using backend::TavrinAskDraftKind;
using cleanup::CommandRoute;
using foundation::Json;
using testing::uuidNumber;

const foundation::JsonCodingOptions kOptions = foundation::JsonCodingOptions::referenceDate();

TranscriptionEntry minimalEntry() {
  return TranscriptionEntry{.id = uuidNumber(1),
                            .timestamp = foundation::kReferenceDate + 700000000250ms,
                            .durationSeconds = 2.5,
                            .outcome = TranscriptionOutcome::success,
                            .source = ActivitySource::dictation,
                            .eventType = ActivityEventType::textInserted};
}

std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::string withMember(const std::string& objectText, const std::string& member) {
  return objectText.substr(0, objectText.size() - 1) + "," + member + "}";
}

TEST(TranscriptionEntryTest, MinimalEntryHasExactlySixKeysAndRoundTrips) {
  const std::string text = foundation::encodeJson(minimalEntry(), kOptions);
  const Json json = foundation::parseJson(text);
  EXPECT_EQ(keysOf(json), (std::vector<std::string>{"durationSeconds", "eventType", "id", "outcome", "source",
                                                    "timestamp"}));
  EXPECT_EQ(json["id"], uuidNumber(1).uuidString());
  EXPECT_DOUBLE_EQ(json["timestamp"].get<double>(), 700000000.25);
  EXPECT_EQ(foundation::decodeJson<TranscriptionEntry>(text, kOptions), minimalEntry());
}

TEST(TranscriptionEntryTest, FullEntryRoundTripsWithComposeKeys) {
  TranscriptionEntry entry = minimalEntry();
  entry.source = ActivitySource::command;
  entry.eventType = ActivityEventType::askDraft;
  entry.commandRoute = CommandRoute::rewriteSelection;
  entry.sttEngine = "Parakeet v3";
  entry.sttLatencyMs = 412;
  entry.legacyTitleOverride = "Old";
  entry.retainedContent = ActivityRetainedContent{
      .previewText = " preview ",
      .copyText = "copy",
      .userText = "user",
      .selectedText = "sel",
      .selectedTextTruncated = true,
      .appName = "Mail",
      .appCategory = "email",
      .sessionTitle = "s",
      .draftVersions = std::vector<std::string>{"a", "b"},
      .askKind = TavrinAskDraftKind::answer,
      .askVersions =
          std::vector<ActivityAskVersion>{{"one", TavrinAskDraftKind::draft}, {"two", std::nullopt}},
      .url = "https://example.org",
      .model = "m",
      .providerProfile = "p",
      .formatterLatencyMs = 12};
  const std::string text = foundation::encodeJson(entry, kOptions);
  const Json json = foundation::parseJson(text);
  EXPECT_EQ(json["eventType"], "composeDraft");
  EXPECT_EQ(json["commandRoute"], "rewrite_selection");
  EXPECT_EQ(json["retainedContent"]["composeKind"], "answer");
  EXPECT_EQ(json["retainedContent"]["composeVersions"][1], Json::parse(R"({"text":"two"})"));
  EXPECT_FALSE(json["retainedContent"].contains("askKind"));
  EXPECT_FALSE(json["retainedContent"].contains("askVersions"));
  EXPECT_EQ(foundation::decodeJson<TranscriptionEntry>(text, kOptions), entry);
}

TEST(TranscriptionEntryTest, DecodingIsStrictButIgnoresUnknownKeysAndNulls) {
  const std::string base = foundation::encodeJson(minimalEntry(), kOptions);
  struct Case {
    std::string name, text;
    bool decodes;
  };
  const Case cases[] = {
      {"extra key", withMember(base, R"("future":1)"), true},
      {"null content and route", withMember(base, R"("retainedContent":null,"commandRoute":null)"), true},
      {"askKind is not a stored key",
       withMember(base, R"("retainedContent":{"previewText":"x","askKind":"answer"})"), true},
      {"ask draft under its case name",
       R"({"id":"00000000-0000-4000-8000-000000000001","timestamp":1,"durationSeconds":1,"outcome":"success","source":"command","eventType":"askDraft"})",
       false},
      {"askConfirmed under its case name",
       R"({"id":"00000000-0000-4000-8000-000000000001","timestamp":1,"durationSeconds":1,"outcome":"success","source":"command","eventType":"askConfirmed"})",
       false},
      {"unknown outcome",
       R"({"id":"00000000-0000-4000-8000-000000000001","timestamp":1,"durationSeconds":1,"outcome":"meh","source":"command","eventType":"textInserted"})",
       false},
      {"malformed id",
       R"({"id":"1","timestamp":1,"durationSeconds":1,"outcome":"success","source":"command","eventType":"textInserted"})",
       false},
      {"missing source",
       R"({"id":"00000000-0000-4000-8000-000000000001","timestamp":1,"durationSeconds":1,"outcome":"success","eventType":"textInserted"})",
       false},
      {"duration as text",
       R"({"id":"00000000-0000-4000-8000-000000000001","timestamp":1,"durationSeconds":"1","outcome":"success","source":"dictation","eventType":"textInserted"})",
       false},
      {"unknown route", withMember(base, R"("commandRoute":"paste")"), false},
      {"unknown version kind",
       withMember(base,
                  R"("retainedContent":{"previewText":"x","composeVersions":[{"text":"t","kind":"memo"}]})"),
       false},
      {"content without preview", withMember(base, R"("retainedContent":{"copyText":"x"})"), false},
  };
  for (const Case& c : cases) {
    bool decoded = true;
    try {
      const auto entry = foundation::decodeJson<TranscriptionEntry>(c.text, kOptions);
      if (c.name == "askKind is not a stored key") {
        EXPECT_EQ(entry.retainedContent->askKind, std::nullopt);
      }
      if (c.name == "null content and route") {
        EXPECT_EQ(entry, minimalEntry());
      }
    } catch (const foundation::JsonDecodingError&) {
      decoded = false;
    }
    EXPECT_EQ(decoded, c.decodes) << c.name;
  }
}

TEST(TranscriptionEntryTest, StoredEventValuesAndTitles) {
  EXPECT_EQ(foundation::allCases<ActivityEventType>().size(), 17u);
  EXPECT_EQ(foundation::wireValue(ActivityEventType::askConfirmed), "composeConfirmed");
  EXPECT_EQ(title(ActivityEventType::matterNoteAndTimeEntrySaved), "Matter note + time entry saved");
  EXPECT_EQ(title(ActivityEventType::askDraft), "Ask");
  EXPECT_EQ(title(ActivitySource::command), "Ask");
}

TEST(TranscriptionEntryTest, LabelsAndSummaries) {
  struct Case {
    ActivitySource source;
    ActivityEventType eventType;
    TranscriptionOutcome outcome;
    std::optional<CommandRoute> route;
    std::optional<std::string> kind;
    std::string sourceLabel;
    std::optional<std::string> summary;
  };
  using enum ActivityEventType;
  const auto ok = TranscriptionOutcome::success;
  const Case cases[] = {
      {ActivitySource::dictation, textInserted, ok, {}, {}, "Dictation", {}},
      {ActivitySource::command, askDraft, ok, CommandRoute::rewriteSelection, "Rewrite", "Ask \u2022 Rewrite",
       "Ask \u00B7 draft"},
      {ActivitySource::command, rewriteApplied, ok, CommandRoute::snippetInsert, "Snippet",
       "Ask \u2022 Snippet", "Rewrite applied"},
      {ActivitySource::command, askDraft, ok, {}, {}, "Ask", "Ask \u00B7 draft"},
      {ActivitySource::command, askConfirmed, ok, {}, {}, "Ask", "Ask \u00B7 inserted"},
      {ActivitySource::command,
       assistantAnswered,
       ok,
       {},
       "Answer",
       "Ask \u2022 Answer",
       "Ask \u00B7 answer"},
      {ActivitySource::command, snippetInserted, ok, {}, "Snippet", "Ask \u2022 Snippet", "Snippet inserted"},
      {ActivitySource::things,
       captureFailed,
       TranscriptionOutcome::failed,
       {},
       "Things task",
       "Things \u2022 Things task",
       "Capture failed"},
      {ActivitySource::clio, legacyCapture, ok, {}, "Clio", "Clio \u2022 Clio", {}},
      {ActivitySource::clio,
       matterNoteAndTimeEntrySaved,
       ok,
       {},
       "Clio note + time entry",
       "Clio \u2022 Clio note + time entry",
       {}},
      {ActivitySource::clio, contactSaved, ok, {}, "Clio contact", "Clio \u2022 Clio contact", {}},
      {ActivitySource::dictation,
       noSpeechDetected,
       TranscriptionOutcome::noSpeech,
       {},
       {},
       "Dictation",
       "No speech detected"},
  };
  for (const Case& c : cases) {
    TranscriptionEntry entry = minimalEntry();
    entry.source = c.source;
    entry.eventType = c.eventType;
    entry.outcome = c.outcome;
    entry.commandRoute = c.route;
    EXPECT_EQ(entry.kindLabel(), c.kind) << c.sourceLabel;
    EXPECT_EQ(entry.sourceLabel(), c.sourceLabel);
    EXPECT_EQ(entry.summaryText(), c.summary) << c.sourceLabel;
  }
  TranscriptionEntry withPreview = minimalEntry();
  withPreview.retainedContent = ActivityRetainedContent{.previewText = "  spaced  "};
  EXPECT_EQ(withPreview.summaryText(), "  spaced  ");
  withPreview.retainedContent->previewText = " \n";
  EXPECT_EQ(withPreview.summaryText(), std::nullopt);
  withPreview.legacyTitleOverride = "Clio capture";
  EXPECT_EQ(withPreview.displayTitle(), "Clio capture");
  EXPECT_EQ(minimalEntry().displayTitle(), "Text inserted");
}

TEST(LegacyMigrationTest, ConvertsFormerRecords) {
  struct Case {
    std::string name;
    LegacyStoredTranscriptionEntry legacy;
    bool retention;
    ActivitySource source;
    ActivityEventType eventType;
    std::optional<std::string> titleOverride;
    std::optional<ActivityRetainedContent> content;
  };
  auto legacy = [](std::string text) {
    return LegacyStoredTranscriptionEntry{
        .id = uuidNumber(3), .text = std::move(text), .timestamp = {}, .durationSeconds = 1};
  };
  auto with = [](LegacyStoredTranscriptionEntry l, auto change) {
    change(l);
    return l;
  };
  using enum ActivityEventType;
  using D = TranscriptionDestination;
  using O = TranscriptionOutcome;
  const Case cases[] = {
      {"selection without transcript",
       with(legacy("Fixed"), [](auto& l) { l.originalSelectedText = "sel"; }),
       true,
       ActivitySource::command,
       rewriteApplied,
       {},
       ActivityRetainedContent{.previewText = "Fixed", .copyText = "Fixed"}},
      {"spoken command defaults to snippet",
       with(legacy("x"), [](auto& l) { l.rawCommandTranscript = "sig"; }),
       false,
       ActivitySource::command,
       snippetInserted,
       {},
       {}},
      {"stored route wins",
       with(legacy("x"),
            [](auto& l) {
              l.rawCommandTranscript = "c";
              l.commandRoute = CommandRoute::rewriteSelection;
            }),
       false,
       ActivitySource::command,
       rewriteApplied,
       {},
       {}},
      {"clio capture", with(legacy(" note "), [](auto& l) { l.destination = D::clio; }), true,
       ActivitySource::clio, legacyCapture, "Clio capture", ActivityRetainedContent{.previewText = " note "}},
      {"things failed",
       with(legacy("t"),
            [](auto& l) {
              l.destination = D::things;
              l.outcome = O::failed;
            }),
       true,
       ActivitySource::things,
       captureFailed,
       {},
       ActivityRetainedContent{.previewText = "t"}},
      {"things success",
       with(legacy("t"), [](auto& l) { l.destination = D::things; }),
       false,
       ActivitySource::things,
       taskAddedToThings,
       {},
       {}},
      {"blank text", legacy(" \n "), true, ActivitySource::dictation, textInserted, {}, {}},
      {"stale",
       with(legacy("a"), [](auto& l) { l.outcome = O::stale; }),
       false,
       ActivitySource::dictation,
       savedAfterInterruption,
       {},
       {}},
      {"too short",
       with(legacy("a"), [](auto& l) { l.outcome = O::tooShort; }),
       false,
       ActivitySource::dictation,
       captureTooShort,
       {},
       {}},
      {"no speech on clio",
       with(legacy("a"),
            [](auto& l) {
              l.outcome = O::noSpeech;
              l.destination = D::clio;
            }),
       false,
       ActivitySource::clio,
       noSpeechDetected,
       {},
       {}},
  };
  for (const Case& c : cases) {
    const TranscriptionEntry entry = TranscriptionHistory::migrateLegacyEntry(c.legacy, c.retention);
    EXPECT_EQ(entry.source, c.source) << c.name;
    EXPECT_EQ(entry.eventType, c.eventType) << c.name;
    EXPECT_EQ(entry.legacyTitleOverride, c.titleOverride) << c.name;
    EXPECT_EQ(entry.retainedContent, c.content) << c.name;
    EXPECT_EQ(entry.commandRoute, c.legacy.commandRoute) << c.name;
    EXPECT_EQ(entry.id, c.legacy.id);
  }
  const auto clio = TranscriptionHistory::migrateLegacyEntry(cases[3].legacy, true);
  EXPECT_EQ(clio.displayTitle(), "Clio capture");
  EXPECT_EQ(clio.sourceLabel(), "Clio \u2022 Clio");
}

}  // namespace
}  // namespace tavrin::library
