#include "ask/AskDraftRequestBuilder.h"

#include <gtest/gtest.h>

#include <set>

#include "backend/TavrinJSON.h"

namespace tavrin::ask {
namespace {

using backend::TavrinJSON;
using cleanup::AppCategory;
using cleanup::DictationContext;

AskRequestSettings settings() {
  return AskRequestSettings{"TURN-1",     std::nullopt,    false,
                            std::nullopt, "Europe/Berlin", "2026-12-13T02:30:05+01:00"};
}

DictationContext mailContext() {
  DictationContext context;
  context.appBundleID = "org.gnome.Evolution";
  context.appName = "Evolution";
  context.appCategory = AppCategory::email;
  context.windowTitle = "Inbox";
  context.fieldText = "Dear Ada,";
  context.selectedText = "Ada";
  context.selectedTextOriginalLength = 3;
  context.selectedTextIncludedLength = 3;
  context.screenshotTarget.emplace();
  context.screenshotTarget->windowID = 42;
  return context;
}

TEST(AskDraftRequestBuilderTest, ANewTurnIsEncodedByteForByte) {
  const auto context = mailContext();
  auto withVocabulary = settings();
  withVocabulary.vocabulary =
      askVocabulary(true, {library::CustomVocabulary::DictionaryEntry{"id", "Tavrin", "the app", {}}});
  withVocabulary.hasCapturedPasteTarget = true;
  const auto request =
      makeAskDraftRequest("reply to her", context, SelectionStatus::confirmed, {}, withVocabulary);
  const std::string fingerprint = *askContextFingerprint(context, SelectionStatus::confirmed);
  EXPECT_EQ(
      TavrinJSON::encoder.encode(request),
      R"({"contractVersion":"compose-draft-v1","turnId":"TURN-1","utterance":"reply to her","context":{)"
      R"("appBundleId":"org.gnome.Evolution","appName":"Evolution","appCategory":"email","windowTitle":"Inbox",)"
      R"("selectedText":"Ada","selectedTextOriginalLength":3,"selectedTextIncludedLength":3,)"
      R"("selectionStatus":"confirmed","focusedFieldText":"Dear Ada,","contextFingerprint":")" +
          fingerprint +
          R"("},"capabilities":{"canReplaceSelection":true,"canAttemptCursorInsert":true,)"
          R"("hasCapturedPasteTarget":true,"canShowCard":true,"canSpeak":false,"canCaptureScreenshot":false,)"
          R"("timeZone":"Europe/Berlin","currentDateTime":"2026-12-13T02:30:05+01:00",)"
          R"("supportsAnswerMarkdown":true},"vocabulary":[{"term":"Tavrin","description":"the app"}]})");
}

TEST(AskDraftRequestBuilderTest, OptionalMembersAppearOnlyWhenTheyCarrySomething) {
  const auto bare = makeAskDraftRequest("hi", std::nullopt, SelectionStatus::missing, {}, settings());
  EXPECT_FALSE(bare.context);
  EXPECT_FALSE(bare.previousDrafts);
  EXPECT_FALSE(bare.vocabulary);
  EXPECT_FALSE(bare.diagnostics);
  EXPECT_EQ(bare.capabilities->canReplaceSelection, false);
  EXPECT_EQ(makeAskDraftRequest("hi", std::nullopt, SelectionStatus::confirmed, {}, settings())
                .capabilities->canReplaceSelection,
            true);

  auto truncated = mailContext();
  truncated.selectedTextTruncated = true;
  EXPECT_EQ(makeAskDraftRequest("x", truncated, SelectionStatus::tooLarge, {}, settings())
                .context->selectedTextTruncated,
            true);
  EXPECT_FALSE(makeAskDraftRequest("x", mailContext(), SelectionStatus::tooLarge, {}, settings())
                   .context->selectedTextTruncated);
  auto secure = makeAskDraftRequest("x", mailContext(), SelectionStatus::secureInputBlocked, {}, settings());
  EXPECT_EQ(secure.context->selectionStatus, backend::TavrinAssistantSelectionStatus::captureFailed);
  EXPECT_NE(secure.context->contextFingerprint,
            askContextFingerprint(mailContext(), SelectionStatus::captureFailed))
      << "the fingerprint keeps the capture's own status";

  EXPECT_FALSE(askVocabulary(false, {library::CustomVocabulary::DictionaryEntry{"id", "Tavrin", {}, {}}}));
  EXPECT_FALSE(askVocabulary(true, {}));
  EXPECT_FALSE(askDraftDiagnostics(true, false));
  EXPECT_FALSE(askDraftDiagnostics(false, true));
  EXPECT_EQ(askDraftDiagnostics(true, true), backend::TavrinAskDraftDiagnostics{true});
}

TEST(AskDraftRequestBuilderTest, AFollowUpRepeatsTheFirstTurnsContextAndCapabilities) {
  auto first = settings();
  first.hasCapturedPasteTarget = true;
  const auto initial = makeAskDraftRequest("reply", mailContext(), SelectionStatus::confirmed, {}, first);
  auto next = settings();
  next.turnId = "TURN-2";
  next.diagnostics = askDraftDiagnostics(true, true);
  const std::vector<backend::TavrinAskDraftVersion> drafts{
      {"v1", "reply", "Hello", backend::TavrinAskDraftKind::draft}};
  const auto followUp = makeAskDraftPayload("shorter", initial, drafts, next);
  EXPECT_EQ(followUp.turnId, "TURN-2");
  EXPECT_EQ(followUp.context, initial.context);
  EXPECT_EQ(followUp.capabilities, initial.capabilities);
  EXPECT_EQ(followUp.previousDrafts, drafts);
  EXPECT_EQ(followUp.diagnostics, backend::TavrinAskDraftDiagnostics{true});
  EXPECT_EQ(followUp.contractVersion, "compose-draft-v1");
}

TEST(AskDraftRequestBuilderTest, FingerprintsFollowTheFieldsTheStatusNames) {
  const SipHashKey key{1, 2};
  const auto base = mailContext();
  const auto fingerprint = [&](const DictationContext& context, SelectionStatus status) {
    return *askContextFingerprint(context, status, key);
  };
  EXPECT_FALSE(askContextFingerprint(std::nullopt, SelectionStatus::confirmed, key));
  EXPECT_EQ(fingerprint(base, SelectionStatus::confirmed),
            fingerprint(mailContext(), SelectionStatus::confirmed));
  auto otherField = base;
  otherField.fieldText = "Dear Bob,";
  EXPECT_EQ(fingerprint(base, SelectionStatus::confirmed),
            fingerprint(otherField, SelectionStatus::confirmed));
  EXPECT_NE(fingerprint(base, SelectionStatus::missing), fingerprint(otherField, SelectionStatus::missing));
  auto longField = base;
  longField.fieldText = std::string(1000, 'a') + "tail one";
  auto otherTail = base;
  otherTail.fieldText = std::string(1000, 'a') + "tail two";
  EXPECT_EQ(fingerprint(longField, SelectionStatus::missing),
            fingerprint(otherTail, SelectionStatus::missing));
  auto noTitle = base;
  noTitle.windowTitle.reset();
  auto emptyTitle = base;
  emptyTitle.windowTitle = "";
  EXPECT_NE(fingerprint(noTitle, SelectionStatus::confirmed),
            fingerprint(emptyTitle, SelectionStatus::confirmed));
  auto cut = base;
  cut.selectedTextTruncated = true;
  EXPECT_NE(fingerprint(base, SelectionStatus::tooLarge), fingerprint(cut, SelectionStatus::tooLarge));
  EXPECT_NE(fingerprint(base, SelectionStatus::captureFailed),
            fingerprint(base, SelectionStatus::secureInputBlocked));
  EXPECT_NE(fingerprint(base, SelectionStatus::confirmed),
            *askContextFingerprint(base, SelectionStatus::confirmed, {3, 4}));
}

TEST(AskDraftRequestBuilderTest, ScreenReferencesMatchWholeWords) {
  struct Case {
    const char* utterance;
    bool refers;
  };
  const Case cases[] = {
      {"Reply: tell him yes", true},
      {"replying is hard", false},
      {"what is on the screen?", true},
      {"fix it", true},
      {"rewrite items", false},
      {"Summarize this, please", true},
      {"write back soon", true},
      {"", false},
      {"...", false},
      {"what's the weather", false},
      {"look ABOVE", true},
      {"translate-this now", true},
  };
  for (const auto& c : cases) EXPECT_EQ(refersToScreenContent(c.utterance), c.refers) << c.utterance;
  EXPECT_EQ(intentMatchingText("Don't  STOP—now 42!"), "don t stop now 42");
  EXPECT_EQ(intentMatchingText("Ärger über Café"), "ärger über café");
}

TEST(AskDraftRequestBuilderTest, AScreenshotIsWantedOnlyWhereTheUtteranceNeedsOne) {
  const std::string selection79(79, 's');
  const std::string selection80(80, 's');
  const auto with = [](auto change) {
    auto context = mailContext();
    context.selectedText.reset();
    change(context);
    return context;
  };
  struct Case {
    const char* name;
    DictationContext context;
    SelectionStatus status;
    const char* utterance;
    bool required;
  };
  const std::vector<Case> cases = {
      {"email, reply", with([](auto&) {}), SelectionStatus::missing, "reply to this email", true},
      {"code app", with([](auto& c) { c.appCategory = AppCategory::code; }), SelectionStatus::missing,
       "answer this email", false},
      {"browser", with([](auto& c) { c.appCategory = AppCategory::browser; }), SelectionStatus::missing,
       "answer this email", true},
      {"no target", with([](auto& c) { c.screenshotTarget.reset(); }), SelectionStatus::missing,
       "reply to him", false},
      {"already held", with([](auto& c) { c.screenshot = cleanup::DictationContextScreenshot{}; }),
       SelectionStatus::missing, "reply to him", false},
      {"blank selection", with([](auto& c) { c.selectedText = "  \n"; }), SelectionStatus::confirmed,
       "reply to him", true},
      {"real selection", with([](auto& c) { c.selectedText = "Ada"; }), SelectionStatus::confirmed,
       "reply to him", false},
      {"not about the screen", with([](auto&) {}), SelectionStatus::missing, "what time is it", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(askScreenshotRequired(c.context, c.status, c.utterance), c.required) << c.name;
  EXPECT_FALSE(askScreenshotRequired(std::nullopt, SelectionStatus::missing, "reply to this email"));

  auto covering = mailContext();
  covering.selectedText = selection80;
  covering.fieldText = "Note:  " + selection80 + "\n";
  EXPECT_TRUE(selectionCoversFocusedField(covering, SelectionStatus::confirmed));
  EXPECT_FALSE(selectionCoversFocusedField(covering, SelectionStatus::tooLarge));
  covering.selectedText = selection79;
  EXPECT_FALSE(selectionCoversFocusedField(covering, SelectionStatus::confirmed));
}

TEST(AskDraftRequestBuilderTest, AttachingAScreenshotSetsOnlyItAndTheCaptureFlag) {
  const auto request = makeAskDraftRequest("reply", mailContext(), SelectionStatus::missing, {}, settings());
  const cleanup::DictationContextScreenshot shot{"window", "image/jpeg", "QUJD", 640,    480,
                                                 3,        "org.x",      "X",    "Inbox"};
  const auto attached = askDraftRequestAttachingScreenshot(request, shot);
  EXPECT_EQ(attached.context->screenshot,
            (backend::TavrinAssistantScreenshot{"window", "image/jpeg", "QUJD", 640, 480, 3, "org.x", "X",
                                                "Inbox"}));
  auto expected = request;
  expected.context->screenshot = attached.context->screenshot;
  expected.capabilities->canCaptureScreenshot = true;
  EXPECT_EQ(attached, expected);
  const auto without = askDraftRequestAttachingScreenshot(request, std::nullopt);
  EXPECT_FALSE(without.context->screenshot);
  EXPECT_EQ(without.capabilities->canCaptureScreenshot, true);
  backend::TavrinAskDraftRequest bare;
  EXPECT_EQ(askDraftRequestAttachingScreenshot(bare, shot), bare);
}

}  // namespace
}  // namespace tavrin::ask
