#include "backend/TavrinAssistantTurnAction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "backend/TavrinAssistantTurnResponse.h"
#include "backend/WireTestSupport.h"

namespace tavrin::backend {
namespace {

using testing::decode;
using testing::decodes;
using testing::encode;
using Value = TavrinAssistantReviewCardFieldValue;

TEST(TavrinAssistantTurnAction, OnlyIdAndKindAreRequired) {
  const auto action =
      decode<TavrinAssistantTurnAction>(R"({"kind":"insert_text","id":"a1","toolName":null})");
  EXPECT_EQ(action,
            (TavrinAssistantTurnAction{.id = "a1", .kind = TavrinAssistantTurnActionKind::insertText}));
  EXPECT_EQ(encode(action), R"({"id":"a1","kind":"insert_text"})");
  for (
      const auto json : {
          R"({"id":"a1","kind":"insertText"})",
          R"({"id":"a1"})",
          R"({"id":"a1","kind":null})",
          R"({"kind":"insert_text"})",
          R"({"id":"a1","kind":"insert_text","toolName":"text"})",
          R"({"id":"a1","kind":"insert_text","toolName":"textAsk"})",
          R"({"id":"a1","kind":"insert_text","operation":"google_calendar.read_events"})",
          R"({"id":"a1","kind":"insert_text","text":5})",
          R"({"id":"a1","kind":"show_review","reviewCard":{"id":"c","title":"t","primaryActionLabel":"OK","cancelActionLabel":"No"}})",
          R"({"id":"a1","kind":"calendar_read","calendarRead":{"intent":"list_events","query":{"timeMin":"a","timeMax":"b"},"prompt":"p"}})",
          R"({"id":"a1","kind":"calendar_read","calendarRead":{"intent":"answer_events","query":{"timeMin":"a","timeMax":"b"}}})",
          R"({"id":"a1","kind":"calendar_read","calendarRead":{"intent":"answer_events","query":{"timeMin":"a"},"prompt":"p"}})",
          R"({"id":"a1","kind":"calendar_read","calendarRead":{"intent":"answer_events","query":{"timeMin":"a","timeMax":"b","maxResults":"5"},"prompt":"p"}})",
          R"({"id":"a1","kind":"review_artifact","thingsTask":{"title":"t","captureSource":{"url":"u"}}})",
          R"({"id":"a1","kind":"review_artifact","thingsTask":{"title":"t","checklistItems":{}}})",
          R"({"id":"a1","kind":"review_artifact","resourceRef":{"eventId":"e"}})",
      }) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(decodes<TavrinAssistantTurnAction>(json));
  }
}

TEST(TavrinAssistantTurnAction, EveryFieldEncodesInDeclarationOrderAndRoundTrips) {
  const TavrinAssistantTurnAction action{
      "a1",
      TavrinAssistantTurnActionKind::reviewArtifact,
      TavrinAssistantToolName::textAsk,
      "Insert me",
      TavrinAssistantThingsTaskDraft{.title = "Buy milk", .checklistItems = std::vector<std::string>{}},
      TavrinAssistantCalendarEventDraft{
          "Standup", "2026-03-02T09:00", "2026-03-02T09:15", "Europe/Berlin", {}, {}},
      TavrinAssistantCalendarReadAction{TavrinAssistantCalendarReadIntent::resolveCancelEvent,
                                        {"primary", "a", "b", "standup", 5},
                                        "Which one?"},
      "art-1",
      "act-1",
      TavrinAssistantArtifactOperation::googleCalendarCancelEvent,
      TavrinAssistantReviewCard{
          "c1", "Check", {}, {{"k", "Title", "text", Value{"Standup"}, {}}}, "Create", "Cancel"},
      TavrinAssistantArtifactDraft{TavrinAssistantThingsTaskDraft{.title = "Draft"}},
      TavrinAssistantResourceRef{"google_calendar", "primary", "e1", "https://calendar.example/e1", {}}};
  const std::string json =
      R"({"id":"a1","kind":"review_artifact","toolName":"text.compose","text":"Insert me",)"
      R"("thingsTask":{"title":"Buy milk","checklistItems":[]},)"
      R"("calendarEvent":{"title":"Standup","startDateTime":"2026-03-02T09:00","endDateTime":"2026-03-02T09:15","timeZone":"Europe/Berlin"},)"
      R"("calendarRead":{"intent":"resolve_cancel_event","query":{"calendarId":"primary","timeMin":"a","timeMax":"b","query":"standup","maxResults":5},"prompt":"Which one?"},)"
      R"("artifactId":"art-1","actionId":"act-1","operation":"google_calendar.cancel_event",)"
      R"("reviewCard":{"id":"c1","title":"Check","fields":[{"key":"k","label":"Title","type":"text","value":"Standup"}],"primaryActionLabel":"Create","cancelActionLabel":"Cancel"},)"
      R"("draft":{"title":"Draft"},)"
      R"("resourceRef":{"provider":"google_calendar","calendarId":"primary","eventId":"e1","htmlLink":"https://calendar.example/e1"}})";
  EXPECT_EQ(encode(action), json);
  EXPECT_EQ(decode<TavrinAssistantTurnAction>(json), action);
  auto other = action;
  other.resourceRef->taskId = "t";
  EXPECT_NE(action, other);
  EXPECT_NE((TavrinAssistantTurnAction{.id = "a", .text = ""}), (TavrinAssistantTurnAction{.id = "a"}));
}

TEST(TavrinAssistantArtifactDraft, ShapeDecidesTheCase) {
  using Draft = TavrinAssistantArtifactDraft;
  struct Case {
    std::string_view json;
    std::optional<Draft> expected;  // absent: "Unsupported Assistant artifact draft."
  };
  const TavrinAssistantCalendarEventDraft standup{"Standup", "s", "e", "UTC", {}, {}};
  const std::vector<Case> cases = {
      {R"({"title":"Standup","startDateTime":"s","endDateTime":"e","timeZone":"UTC","notes":"n","tags":["x"]})",
       Draft{standup}},
      {R"({"title":"Standup","startDateTime":"s","endDateTime":"e","timeZone":"UTC","location":null})",
       Draft{standup}},
      {R"({"title":"Standup","startDateTime":"s"})",
       Draft{TavrinAssistantThingsTaskDraft{.title = "Standup"}}},
      {R"({"title":"Buy milk","notes":"2 litres"})",
       Draft{TavrinAssistantThingsTaskDraft{.title = "Buy milk", .notes = "2 litres"}}},
      {R"({"title":"Standup","startDateTime":"s","endDateTime":"e","timeZone":"UTC","location":3})",
       Draft{TavrinAssistantThingsTaskDraft{.title = "Standup"}}},
      {R"({"title":"Standup","startDateTime":"s","endDateTime":"e","timeZone":7})",
       Draft{TavrinAssistantThingsTaskDraft{.title = "Standup"}}},
      {R"({})", std::nullopt},
      {R"({"notes":"no title"})", std::nullopt},
      {R"({"title":"t","tags":"not a list"})", std::nullopt},
      {R"("Standup")", std::nullopt},
      {R"(["title"])", std::nullopt},
      {R"(7)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    if (c.expected) {
      EXPECT_EQ(decode<Draft>(c.json), *c.expected);
    } else {
      try {
        decode<Draft>(c.json);
        ADD_FAILURE() << "decoded";
      } catch (const TavrinJSON::DecodingError& e) {
        EXPECT_EQ(e.detail(), "Unsupported Assistant artifact draft.") << e.what();
        EXPECT_EQ(e.code(), foundation::JsonDecodingErrorCode::invalidValue);
      }
    }
  }
}

TEST(TavrinAssistantArtifactDraft, EncodingKeepsTheCaseAcrossARoundTrip) {
  using Draft = TavrinAssistantArtifactDraft;
  for (const auto& draft : {Draft{TavrinAssistantThingsTaskDraft{.title = "t"}},
                            Draft{TavrinAssistantCalendarEventDraft{"t", "s", "e", "z", "Room 1", "desc"}},
                            Draft{TavrinAssistantThingsTaskDraft{
                                "t", "n", std::vector<std::string>{"a", "b"}, "today", "2026-03-03",
                                std::vector<std::string>{"work"}, "Inbox", "l1", "Later", "h1",
                                TavrinAssistantCaptureSource{"remind me", "sel", "https://x", "X", "Browser",
                                                             "2026-03-01T08:05:09Z"}}}}) {
    EXPECT_EQ(decode<Draft>(encode(draft)), draft);
  }
  EXPECT_EQ(encode(Draft{TavrinAssistantThingsTaskDraft{.title = "t"}}), R"({"title":"t"})");
  EXPECT_EQ(encode(Draft{TavrinAssistantCalendarEventDraft{"t", "s", "e", "z", "Room 1", {}}}),
            R"({"title":"t","startDateTime":"s","endDateTime":"e","timeZone":"z","location":"Room 1"})");
}

TEST(TavrinAssistantReviewCardField, ValueIsTheJsonTypeOfTheScalar) {
  struct Case {
    std::string_view value;  // the text after "value": (empty: no key)
    std::optional<Value> expected;
  };
  const std::vector<Case> cases = {
      {"true", Value{true}},
      {"false", Value{false}},
      {"42", Value{42.0}},
      {"-0.5", Value{-0.5}},
      {"1e3", Value{1000.0}},
      {R"("42")", Value{std::string("42")}},
      {R"("")", Value{std::string()}},
      {R"({"a":1})", Value{Value::Null{}}},
      {"[1]", Value{Value::Null{}}},
      {"[]", Value{Value::Null{}}},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string json =
        c.value.empty() ? std::string(R"({"key":"k","label":"l","type":"t"})")
                        : R"({"key":"k","label":"l","type":"t","value":)" + std::string(c.value) + "}";
    SCOPED_TRACE(json);
    EXPECT_EQ(decode<TavrinAssistantReviewCardField>(json).value, c.expected);
  }
}

TEST(TavrinAssistantReviewCardField, ANullValueWritesNullAndReadsBackAbsent) {
  const TavrinAssistantReviewCardField field{"k", "l", "t", Value{Value::Null{}}, "required"};
  EXPECT_EQ(encode(field), R"({"key":"k","label":"l","type":"t","value":null,"validationError":"required"})");
  EXPECT_EQ(decode<TavrinAssistantReviewCardField>(encode(field)).value, std::nullopt);
  EXPECT_EQ(encode(TavrinAssistantReviewCardField{"k", "l", "t", Value{1.5}, {}}),
            R"({"key":"k","label":"l","type":"t","value":1.5})");
  EXPECT_EQ(encode(TavrinAssistantReviewCardField{"k", "l", "t", Value{std::string("1")}, {}}),
            R"({"key":"k","label":"l","type":"t","value":"1"})");
}

TEST(TavrinAssistantReviewCardFieldValue, NumbersCompareAsDoubles) {
  EXPECT_NE(Value{1.0}, Value{std::string("1")});
  EXPECT_EQ(Value{0.0}, Value{-0.0});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(Value{nan}, Value{nan});
  EXPECT_NE(Value{true}, Value{1.0});
}

TEST(TavrinAssistantReviewCardFieldValue, ANumberThatIsNotFiniteCannotBeWritten) {
  for (const double number :
       {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    const TavrinAssistantReviewCard card{"c", "t", {}, {{"k", "l", "t", Value{number}, {}}}, "OK", "No"};
    try {
      encode(card);
      ADD_FAILURE() << "encoded " << number;
    } catch (const TavrinJSON::EncodingError& e) {
      EXPECT_EQ(e.path(), "fields[0].value");
    }
  }
}

TEST(TavrinAssistantReviewCard, FieldsMayBeEmptyButAreRequired) {
  EXPECT_EQ(
      decode<TavrinAssistantReviewCard>(
          R"({"id":"c","title":"t","subtitle":null,"fields":[],"primaryActionLabel":"OK","cancelActionLabel":"No"})"),
      (TavrinAssistantReviewCard{"c", "t", {}, {}, "OK", "No"}));
  EXPECT_FALSE(decodes<TavrinAssistantReviewCard>(
      R"({"id":"c","title":"t","primaryActionLabel":"OK","cancelActionLabel":"No"})"));
}

TEST(TavrinAssistantTurnResponse, RequiredListsAndOptionalSpeechAndDisplay) {
  const std::string session =
      R"({"id":"s","decision":"new","anchor":"focused_app","title":"t","contextFingerprint":"-12"})";
  const TavrinAssistantTurnResponse bare{
      "v",
      {"s", TavrinAssistantTurnSessionDecision::new_, TavrinAssistantTurnAnchor::focusedApp, "t", "-12"},
      TavrinAssistantTurnOutcome::noop,
      {},
      {},
      {},
      {},
      "r"};
  EXPECT_EQ(decode<TavrinAssistantTurnResponse>(
                R"({"contractVersion":"v","session":)" + session +
                R"(,"outcome":"noop","issues":[],"speech":null,"display":null,"actions":[],"reason":"r"})"),
            bare);
  EXPECT_EQ(encode(bare), R"({"contractVersion":"v","session":)" + session +
                              R"(,"outcome":"noop","issues":[],"actions":[],"reason":"r"})");
  auto full = bare;
  full.issues = {{"missing_selection", "selection"}, {"x", {}}};
  full.speech = TavrinAssistantTurnSpeech{"Done", true};
  full.display = TavrinAssistantTurnDisplay{"Title", "Body"};
  full.actions = {{.id = "a", .kind = TavrinAssistantTurnActionKind::replaceSelection, .text = "new"}};
  EXPECT_EQ(
      encode(full),
      R"({"contractVersion":"v","session":)" + session +
          R"(,"outcome":"noop","issues":[{"code":"missing_selection","field":"selection"},{"code":"x"}],)"
          R"("speech":{"text":"Done","shouldSpeak":true},"display":{"title":"Title","body":"Body"},)"
          R"("actions":[{"id":"a","kind":"replace_selection","text":"new"}],"reason":"r"})");
  EXPECT_EQ(decode<TavrinAssistantTurnResponse>(encode(full)), full);
  const TavrinAssistantRunProgressEvent progress{
      "plan",   "done", 10, 9, 2, "fast", "p", "m", TavrinAssistantToolName::googleCalendarReadEvents,
      "answer", "ok"};
  EXPECT_EQ(
      encode(progress),
      R"({"stage":"plan","status":"done","elapsedMs":10,"durationMs":9,"iteration":2,"lane":"fast",)"
      R"("providerProfile":"p","model":"m","toolName":"google_calendar.read_events","outcome":"answer","reason":"ok"})");
  EXPECT_EQ(decode<TavrinAssistantRunProgressEvent>(encode(progress)), progress);
  EXPECT_FALSE(decodes<TavrinAssistantTurnResponse>(R"({"contractVersion":"v","session":)" + session +
                                                    R"(,"outcome":"noop","actions":[],"reason":"r"})"));
  EXPECT_FALSE(decodes<TavrinAssistantTurnResponse>(
      R"({"contractVersion":"v","session":)" + session +
      R"(,"outcome":"noop","issues":[],"actions":[{"id":"a"}],"reason":"r"})"));
  EXPECT_FALSE(decodes<TavrinAssistantTurnSpeech>(R"({"text":"t","shouldSpeak":"yes"})"));
}

}  // namespace
}  // namespace tavrin::backend
