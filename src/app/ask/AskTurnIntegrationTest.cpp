// One Ask turn end to end on the private desktop of scripts/with-desktop: the window of our
// fixture application is looked up and photographed through X11 as the key-press prefetch,
// the request goes to a loopback backend that streams NDJSON, the card fills, the draft is
// confirmed, and the history entry and the debug bundle are left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/ask/Ask.h"
#include "app/ask/AskDiagnostics.h"
#include "app/ask/AskLoopbackBackend.h"
#include "foundation/Json.h"
#include "platform/x11/X11WindowImageSource.h"
#include "testsupport/Command.h"
#include "testsupport/PrivateDesktop.h"

namespace tavrin::app {
namespace {

using testing::AskLoopbackBackend;
using testsupport::ScriptedResponse;

// Reports every paste as verified and keeps its text.
class AskTurnPaster final : public insertion::TextPasting {
 public:
  std::optional<insertion::PasteTarget> captureFocusedPasteTarget(
      std::optional<insertion::AppCategory>, const std::optional<std::string>&) override {
    return insertion::PasteTarget{};
  }
  insertion::PasteOutcome paste(std::string_view text, const std::vector<insertion::ItalicSpan>&,
                                std::optional<insertion::AppCategory>,
                                const std::optional<std::string>&) override {
    pasted.emplace_back(text);
    return verified();
  }
  insertion::PasteOutcome pasteIntoCapturedTarget(
      std::string_view text, const std::vector<insertion::ItalicSpan>&, std::optional<insertion::AppCategory>,
      const std::optional<std::string>&, const std::optional<insertion::PasteTarget>&, bool) override {
    pasted.emplace_back(text);
    return verified();
  }
  std::vector<std::string> pasted;

 private:
  static insertion::PasteOutcome verified() {
    return {insertion::InsertionResult::verified, insertion::InsertionTransport::ax,
            insertion::ClipboardRestoreOutcome::untouched, std::nullopt};
  }
};

std::string askTurnLine(std::string_view json) { return std::string(json) + "\n"; }

TEST(AskTurnIntegrationTest, FromTheKeyPressToAConfirmedDraft) {
  REQUIRE_PRIVATE_DESKTOP();
  // The fixture application's window, for as long as the test runs.
  testsupport::BackgroundProcess window(
      {TAVRIN_DESKTOP_FIXTURE, "--title", "Ask Inbox", "--colour", "#2060c0", "--size", "480x320"});
  ASSERT_GT(window.pid(), 0);
  platform::X11WindowImageSource windows;
  bool mapped = false;
  for (int attempt = 0; attempt < 100 && !mapped; ++attempt) {
    if (const auto listed = windows.onScreenWindows())
      for (const auto& candidate : *listed)
        mapped = mapped || candidate.name == std::optional<std::string>("Ask Inbox");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(mapped);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it paint

  auto paster = std::make_shared<AskTurnPaster>();
  AskLoopbackBackend backend("ask-turn", [&](testing::AppStateKit& kit) {
    kit.screenCapture->granted = true;
    kit.services.paster = paster;
    kit.services.askScreenshots = DesktopAskScreenshots::x11(
        kit.main, foundation::diagnosticLogWriter(kit.environment->sharedDiagnosticLog()));
  });
  backend.server.route(
      "POST", testing::kAskStreamPath,
      ScriptedResponse::ok().streamed(
          {askTurnLine(R"({"type":"draft_delta","text":"Hi Sam,"})"),
           askTurnLine(R"({"type":"draft_delta","text":" thanks for the update."})"),
           askTurnLine(R"({"type":"response","response":{"contractVersion":"compose-draft-v1","turnId":"T",)"
                       R"("outcome":"success","operation":"insert","kind":"draft","text":"Hi Sam, thanks!",)"
                       R"("reason":"ok","issues":[],"model":"m"}})")},
          std::chrono::milliseconds(20)));
  auto& state = *backend.state;
  state.askDiagnostics().setAskDiagnosticsSaveDebugBundlesEnabled(true);

  // Key press: the context with the window to photograph, and the prefetch.
  insertion::ActiveWindow active;
  active.pid = window.pid();
  active.title = "Ask Inbox";
  cleanup::DictationContext context;
  context.appName = "Mail";
  context.appCategory = cleanup::AppCategory::email;
  context.windowTitle = "Ask Inbox";
  context.screenshotTarget = state.ask().askScreenshotTargetLookup()(active, context.windowTitle);
  ASSERT_TRUE(context.screenshotTarget);
  EXPECT_NE(context.screenshotTarget->windowID, 0);
  CaptureIntent intent;
  intent.action = shortcuts::HotkeyAction::command;
  intent.isCommandMode = true;
  intent.dictationContext = context;
  intent.askScreenshotPrefetchTask = state.ask().prefetchAskScreenshot(context, intent.selectionStatus);
  ASSERT_TRUE(intent.askScreenshotPrefetchTask);
  // Key release: the loading card.
  state.ask().presentAskLoadingAtRelease(intent);
  ASSERT_TRUE(state.ask().assistantTurnAnswerState().get());

  // The transcript arrives: request, screenshot, card, stream.
  std::vector<std::string> bodies;
  auto observer = state.ask().assistantTurnAnswerState().subscribe([&](const auto&, const auto& card) {
    if (card) bodies.push_back(card->body);
  });
  std::optional<backend::TavrinAskDraftResponse> response;
  backend::TavrinAskDraftRequest sent;
  auto turn = runtime::spawn(backend.kit.main, [&]() -> runtime::Task<> {
    ask::AskRequestSettings settings;
    settings.turnId = "TURN-E2E";
    auto request =
        ask::makeAskDraftRequest("reply to this email", context, intent.selectionStatus, {}, settings);
    auto resolving = state.ask().resolveAskScreenshot(std::move(request), context,
                                                      intent.askScreenshotPrefetchTask, intent);
    const auto attached = co_await resolving;
    EXPECT_FALSE(attached.missingRequiredScreenshot);
    sent = attached.request;
    state.ask().presentAskAnswer(sent, {}, "", attached.missingScreenContext);
    auto streaming = state.ask().streamAskDraft(sent);
    response = co_await streaming;
  });
  ASSERT_TRUE(backend.pumpUntil([&] { return turn.isDone(); }));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->text, "Hi Sam, thanks!");
  EXPECT_EQ(bodies.front(), "");
  EXPECT_EQ(bodies.back(), "Hi Sam, thanks!");
  EXPECT_EQ(backend.kit.records("compose.screenshot.captured").at(0).metadata.at("screenshotSource"),
            "prefetch");

  // The backend saw the window's JPEG.
  const auto received = foundation::Json::parse(backend.server.requests().at(0).body);
  const auto& shot = received.at("context").at("screenshot");
  EXPECT_EQ(shot.at("mediaType").get<std::string>(), "image/jpeg");
  EXPECT_FALSE(shot.at("base64Data").get<std::string>().empty());
  EXPECT_TRUE(received.at("capabilities").at("canCaptureScreenshot").get<bool>());

  // The pipeline's part after a draft: the session, its history entry and the bundle.
  app::AskDraftSession session;
  session.initialRequest = sent;
  session.response = *response;
  state.ask().setDraftSession(session);
  session.historyEntryID =
      state.ask().recordAskHistoryEntry(session, state.ask().assistantTurnAnswerState().get()->messages);
  state.ask().setDraftSession(session);
  state.askDiagnostics().saveAskDebugBundle(sent, "reply to this email", "reply to this email",
                                            "reply to this email", *response, std::nullopt, 250.0, intent);
  const auto bundle = backend.kit.records("compose.diagnostics.bundle_saved");
  ASSERT_EQ(bundle.size(), 1U);
  EXPECT_TRUE(std::filesystem::is_directory(bundle[0].metadata.at("path")));

  // Confirm.
  state.ask().confirmAskDraft(std::nullopt, std::nullopt);
  EXPECT_EQ(paster->pasted, std::vector<std::string>{"Hi Sam, thanks!"});
  EXPECT_FALSE(state.ask().askDraftSession());
  const auto entries = state.transcriptionHistory().entries();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].eventType, library::ActivityEventType::askDraft);
  EXPECT_EQ(entries[0].retainedContent->previewText, "Hi Sam, thanks!");
}

}  // namespace
}  // namespace tavrin::app
