#include "backend/TavrinAskDraft.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/WireTestSupport.h"

namespace tavrin::backend {
namespace {

using testing::decode;
using testing::decodes;
using testing::encode;

TavrinAssistantScreenshot screenshot() {
  return {"active_window", "image/jpeg", "/9j/4AAQ", 1280, 720, 6, {}, {}, {}};
}

TEST(TavrinAssistantRunContext, EncodesPresentFieldsInFieldOrderAndRoundTrips) {
  struct Case {
    std::string name;
    TavrinAssistantRunContext context;
    std::string_view json;
  };
  auto full = TavrinAssistantRunContext{"com.example.Mail",
                                        "Mail",
                                        "email",
                                        "Inbox",
                                        "https://example.com/a?b=c",
                                        "Dear Sam",
                                        8,
                                        8,
                                        false,
                                        TavrinAssistantSelectionStatus::tooLarge,
                                        "Hi",
                                        "-4412345678901234567",
                                        screenshot()};
  const std::vector<Case> cases = {
      {"empty", {}, "{}"},
      {"full", full,
       R"({"appBundleId":"com.example.Mail","appName":"Mail","appCategory":"email","windowTitle":"Inbox",)"
       R"("url":"https://example.com/a?b=c","selectedText":"Dear Sam","selectedTextOriginalLength":8,)"
       R"("selectedTextIncludedLength":8,"selectedTextTruncated":false,"selectionStatus":"tooLarge",)"
       R"("focusedFieldText":"Hi","contextFingerprint":"-4412345678901234567","screenshot":{"captureMode":"active_window",)"
       R"("mediaType":"image/jpeg","base64Data":"/9j/4AAQ","width":1280,"height":720,"byteCount":6}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode(c.context), c.json);
    EXPECT_EQ(decode<TavrinAssistantRunContext>(c.json), c.context);
  }
}

TEST(TavrinAssistantRunContext, KeysAreCaseSensitiveAndSelectionStatusIsStrict) {
  EXPECT_EQ(decode<TavrinAssistantRunContext>(R"({"appBundleID":"com.example.Mail"})"),
            TavrinAssistantRunContext{});
  EXPECT_EQ(decode<TavrinAssistantRunContext>(R"({"selectionStatus":"captureFailed","url":null})"),
            TavrinAssistantRunContext{.selectionStatus = TavrinAssistantSelectionStatus::captureFailed});
  for (const auto json :
       {R"({"selectionStatus":"too_large"})", R"({"selectionStatus":"TooLarge"})",
        R"({"selectedTextOriginalLength":"8"})", R"({"selectedTextOriginalLength":8.5})",
        R"({"selectedTextTruncated":"false"})",
        R"({"screenshot":{"captureMode":"active_window","mediaType":"image/jpeg","base64Data":"",)"
        R"("width":1,"height":1}})",
        R"({"screenshot":{"captureMode":"active_window","mediaType":"image/jpeg","base64Data":"",)"
        R"("width":1.5,"height":1,"byteCount":0}})",
        R"({"screenshot":{"captureMode":"active_window","mediaType":"image/jpeg","base64Data":"",)"
        R"("width":"1","height":1,"byteCount":0}})"}) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(decodes<TavrinAssistantRunContext>(json));
  }
}

TEST(TavrinAssistantRunContext, ScreenshotsDifferingInByteCountMakeContextsUnequal) {
  TavrinAssistantRunContext a{.screenshot = screenshot()};
  TavrinAssistantRunContext b = a;
  b.screenshot->byteCount += 1;
  EXPECT_NE(a, b);
}

TEST(TavrinAssistantRunCapabilities, WritesAllNineKeysAndReadsAnySubset) {
  const TavrinAssistantRunCapabilities sent{
      true, true, false, true, false, false, "Europe/Berlin", "2026-03-01T09:05:09+01:00", true};
  const std::string json =
      R"({"canReplaceSelection":true,"canAttemptCursorInsert":true,"hasCapturedPasteTarget":false,)"
      R"("canShowCard":true,"canSpeak":false,"canCaptureScreenshot":false,"timeZone":"Europe/Berlin",)"
      R"("currentDateTime":"2026-03-01T09:05:09+01:00","supportsAnswerMarkdown":true})";
  EXPECT_EQ(encode(sent), json);
  EXPECT_EQ(decode<TavrinAssistantRunCapabilities>(json), sent);
  EXPECT_EQ(decode<TavrinAssistantRunCapabilities>(R"({"supportsAnswerMarkdown":true})"),
            TavrinAssistantRunCapabilities{.supportsAnswerMarkdown = true});
}

TEST(TavrinAskDraftRequest, EncodesKeysInFieldOrderAndRoundTrips) {
  struct Case {
    std::string name;
    TavrinAskDraftRequest request;
    std::string_view json;
  };
  const std::string turnId = "0F8E1D2C-3B4A-4596-8877-665544332211";
  const std::vector<Case> cases = {
      {"minimal",
       {"compose-draft-v1", turnId, "make it shorter", {}, {}, {}, {}, {}},
       R"({"contractVersion":"compose-draft-v1","turnId":"0F8E1D2C-3B4A-4596-8877-665544332211","utterance":"make it shorter"})"},
      {"follow-up",
       {"compose-draft-v1", turnId, "again", TavrinAssistantRunContext{.appName = "Notes"},
        TavrinAssistantRunCapabilities{.canSpeak = false},
        std::vector<TavrinAskDraftVersion>{{"m1", "first", "Draft one.", TavrinAskDraftKind::answer, {}},
                                           {{}, {}, "Two.", {}, "yesterday"}},
        std::vector<TavrinCloudFormattingRequest::VocabularyEntry>{{"Tavrin", {}}},
        TavrinAskDraftDiagnostics{true}},
       R"({"contractVersion":"compose-draft-v1","turnId":"0F8E1D2C-3B4A-4596-8877-665544332211","utterance":"again",)"
       R"("context":{"appName":"Notes"},"capabilities":{"canSpeak":false},"previousDrafts":[)"
       R"({"id":"m1","utterance":"first","text":"Draft one.","kind":"answer"},{"text":"Two.","createdAt":"yesterday"}],)"
       R"("vocabulary":[{"term":"Tavrin"}],"diagnostics":{"uploadDebugTrace":true}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode(c.request), c.json);
    EXPECT_EQ(decode<TavrinAskDraftRequest>(c.json), c.request);
  }
}

TEST(TavrinAskDraftRequest, AVersionWithAnUnknownKindFailsTheRequest) {
  EXPECT_FALSE(decodes<TavrinAskDraftRequest>(
      R"({"contractVersion":"c","turnId":"t","utterance":"u","previousDrafts":[{"text":"x","kind":"note"}]})"));
  EXPECT_FALSE(decodes<TavrinAskDraftRequest>(
      R"({"contractVersion":"c","turnId":"t","utterance":"u","context":{"selectionStatus":"unknown"}})"));
  EXPECT_FALSE(decodes<TavrinAskDraftRequest>(R"({"contractVersion":"c","turnId":"t"})"));
}

TavrinAskDraftResponse response(TavrinAskDraftKind kind) {
  return {"compose-draft-v1",
          "T1",
          TavrinAskDraftOutcome::success,
          TavrinAskDraftOperation::replace,
          kind,
          "Done.",
          {},
          "ok",
          {},
          {},
          {}};
}

TEST(TavrinAskDraftResponse, KindIsLenientAndAlwaysWritten) {
  struct Case {
    std::string_view kindMember;
    TavrinAskDraftKind expected;
  };
  const std::vector<Case> cases = {
      {"", TavrinAskDraftKind::draft},
      {R"("kind":null,)", TavrinAskDraftKind::draft},
      {R"("kind":"ANSWER",)", TavrinAskDraftKind::draft},
      {R"("kind":"Answer",)", TavrinAskDraftKind::draft},
      {R"("kind":"poem",)", TavrinAskDraftKind::draft},
      {R"("kind":"draft",)", TavrinAskDraftKind::draft},
      {R"("kind":"answer",)", TavrinAskDraftKind::answer},
  };
  for (const auto& c : cases) {
    const std::string json =
        std::string(R"({"contractVersion":"compose-draft-v1","turnId":"T1","outcome":"success",)"
                    R"("operation":"replace",)") +
        std::string(c.kindMember) + R"("text":"Done.","reason":"ok","issues":[]})";
    SCOPED_TRACE(json);
    const auto decoded = decode<TavrinAskDraftResponse>(json);
    EXPECT_EQ(decoded, response(c.expected));
    EXPECT_EQ(encode(decoded),
              std::string(R"({"contractVersion":"compose-draft-v1","turnId":"T1","outcome":"success",)"
                          R"("operation":"replace","kind":")") +
                  std::string(wireValue(c.expected)) + R"(","text":"Done.","reason":"ok","issues":[]})");
  }
  EXPECT_FALSE(decodes<TavrinAskDraftResponse>(
      R"({"contractVersion":"c","turnId":"T","outcome":"success","operation":"insert","kind":1,"text":"t","reason":"r","issues":[]})"));
}

TEST(TavrinAskDraftResponse, RequiredFieldsAndStrictEnumerations) {
  const std::string full =
      R"({"contractVersion":"c","turnId":"T","outcome":"unsupported","operation":"insert","kind":"answer","text":"t",)"
      R"("assistantNote":"n","reason":"r","issues":[{"code":"anything_at_all"},{"code":"x","field":"selection"}],)"
      R"("model":"m","providerProfile":"p"})";
  const TavrinAskDraftResponse expected{"c",
                                        "T",
                                        TavrinAskDraftOutcome::unsupported,
                                        TavrinAskDraftOperation::insert,
                                        TavrinAskDraftKind::answer,
                                        "t",
                                        "n",
                                        "r",
                                        {{"anything_at_all", {}}, {"x", "selection"}},
                                        "m",
                                        "p"};
  EXPECT_EQ(decode<TavrinAskDraftResponse>(full), expected);
  EXPECT_EQ(encode(expected), full);
  for (
      const auto json : {
          R"({"contractVersion":"c","turnId":"T","outcome":"success","operation":"insert","text":"t","reason":"r"})",
          R"({"contractVersion":"c","turnId":"T","outcome":"success","operation":"insert","text":"t","issues":[]})",
          R"({"contractVersion":"c","turnId":"T","outcome":"partial","operation":"insert","text":"t","reason":"r","issues":[]})",
          R"({"contractVersion":"c","turnId":"T","outcome":"success","operation":"append","text":"t","reason":"r","issues":[]})",
          R"({"contractVersion":"c","turnId":"T","outcome":"success","operation":"insert","text":"t","reason":"r","issues":[{"field":"x"}]})",
      }) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(decodes<TavrinAskDraftResponse>(json));
  }
}

}  // namespace
}  // namespace tavrin::backend
