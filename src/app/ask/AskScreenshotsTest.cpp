#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/ask/Ask.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using testing::AppStateKit;
using testing::FakeAskScreenshots;
using SelectionStatus = insertion::ContextCapture::SelectionStatus;

cleanup::DictationContextScreenshot askScreenshotFixtureImage(std::string mode = "window") {
  return {std::move(mode), "image/jpeg", "QUJD", 640, 400, 3, std::string("org.example.Mail"),
          std::nullopt,    std::nullopt};
}

cleanup::DictationContext askScreenshotFixtureContext() {
  cleanup::DictationContext context;
  context.appBundleID = "org.example.Mail";
  context.appCategory = cleanup::AppCategory::browser;
  context.fieldText = "Dear team";
  context.screenshotTarget = cleanup::DictationContextScreenshotTarget{
      4242, 77, std::string("org.example.Mail"), std::nullopt, std::nullopt, 3U};
  return context;
}

struct AskScreenshotsHarness {
  AskScreenshotsHarness() {
    kit.useUnredactedLog();
    kit.screenCapture->granted = true;
    state = kit.make();
  }

  backend::TavrinAskDraftRequest request(const std::optional<cleanup::DictationContext>& context,
                                         std::string utterance = "reply to this email") {
    ask::AskRequestSettings settings;
    settings.turnId = "TURN-1";
    return ask::makeAskDraftRequest(std::move(utterance), context, SelectionStatus::missing, {}, settings);
  }

  // Runs the resolution to its end on virtual time.
  Ask::AskScreenshotAttachmentResult resolve(const std::optional<cleanup::DictationContext>& context,
                                             std::optional<ask::ScreenshotTask> prefetch,
                                             std::string utterance = "reply to this email") {
    CaptureIntent intent;
    intent.isCommandMode = true;
    intent.dictationContext = context;
    std::optional<Ask::AskScreenshotAttachmentResult> result;
    auto task = runtime::spawn(kit.main, [&]() -> runtime::Task<> {
      auto resolving = state->ask().resolveAskScreenshot(request(context, std::move(utterance)), context,
                                                         std::move(prefetch), intent);
      result = co_await resolving;
    });
    kit.main.advance(30s);
    EXPECT_TRUE(task.isDone());
    return *result;
  }

  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

struct AskScreenshotsFixture : ::testing::Test, AskScreenshotsHarness {};

TEST(AskScreenshotsTest, EverySourceOfTheResolution) {
  using Reply = FakeAskScreenshots::Reply;
  struct Case {
    std::string_view source;
    std::optional<Reply> prefetch;  // none: no prefetch task
    Reply capture;
    bool timedOut;
  };
  const auto shot = askScreenshotFixtureImage();
  const Case cases[] = {
      {"prefetch", Reply{shot, 1s}, {}, false},
      {"prefetch_timeout_retry", Reply{shot, 10s}, {shot, 500ms}, true},
      {"prefetch_timeout_retry_failed", Reply{shot, 10s}, {std::nullopt, 500ms}, true},
      {"prefetch_timeout_retry_timeout", Reply{shot, 10s}, {shot, 2s}, true},
      {"prefetch_retry", Reply{std::nullopt, 1s}, {shot, 1s}, false},
      {"prefetch_retry_failed", Reply{std::nullopt, 1s}, {std::nullopt, 1s}, false},
      {"prefetch_retry_timeout", Reply{std::nullopt, 1s}, {shot, 5s}, true},
      {"direct", std::nullopt, {shot, 1s}, false},
      {"direct_failed", std::nullopt, {std::nullopt, 1s}, false},
      {"direct_timeout", std::nullopt, {shot, 5s}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source));
    AskScreenshotsHarness harness;
    auto& kit = harness.kit;
    const auto context = askScreenshotFixtureContext();
    std::optional<ask::ScreenshotTask> prefetch;
    if (c.prefetch) {
      kit.askScreenshots->replies.push_back(*c.prefetch);
      prefetch = harness.state->ask().prefetchAskScreenshot(context, SelectionStatus::missing);
      ASSERT_TRUE(prefetch);
      kit.main.runUntilIdle();
    }
    kit.askScreenshots->replies.push_back(c.capture);
    const auto result = harness.resolve(context, prefetch);

    const bool obtained = c.source == "prefetch" || c.source == "prefetch_timeout_retry" ||
                          c.source == "prefetch_retry" || c.source == "direct";
    const auto event =
        kit.records(obtained ? "compose.screenshot.captured" : "compose.screenshot.capture_failed");
    ASSERT_EQ(event.size(), 1U);
    EXPECT_EQ(event[0].metadata.at("screenshotSource"), c.source);
    EXPECT_EQ(event[0].metadata.at("screenshotTimedOut"), c.timedOut ? "true" : "false");
    EXPECT_EQ(event[0].metadata.at("screenshotPrefetchTaskPresent"), c.prefetch ? "true" : "false");
    EXPECT_EQ(event[0].metadata.at("screenshotWindowID"), "4242");
    EXPECT_EQ(event[0].metadata.at("screenshotFallbackDisplayID"), "3");
    EXPECT_EQ(event[0].metadata.at("isCommandMode"), "true");
    EXPECT_EQ(result.missingRequiredScreenshot, !obtained);
    EXPECT_FALSE(result.missingScreenContext);
    ASSERT_TRUE(result.request.context);
    EXPECT_EQ(result.request.context->screenshot.has_value(), obtained);
    EXPECT_EQ(result.request.capabilities->canCaptureScreenshot, obtained);
    // A prefetch cancelled by the 4 s limit reports nothing of its own.
    const bool prefetchTimedOut = c.source.starts_with("prefetch_timeout");
    EXPECT_EQ(kit.records("compose.screenshot.prefetch_completed").size(),
              c.prefetch && c.prefetch->screenshot && !prefetchTimedOut ? 1U : 0U);
  }
}

TEST_F(AskScreenshotsFixture, AScreenshotTheContextHoldsIsUsedWithoutWaiting) {
  auto context = askScreenshotFixtureContext();
  context.screenshot = askScreenshotFixtureImage("context");
  const auto result = resolve(context, std::nullopt);
  EXPECT_TRUE(kit.askScreenshots->captured.empty());
  const auto event = kit.records("compose.screenshot.captured");
  ASSERT_EQ(event.size(), 1U);
  EXPECT_EQ(event[0].metadata.at("screenshotSource"), "context");
  EXPECT_EQ(event[0].metadata.at("screenshotMode"), "context");
  EXPECT_EQ(result.request.context->screenshot->captureMode, "context");
}

TEST_F(AskScreenshotsFixture, WithoutScreenAccessNothingIsCapturedAndTheFlagsSayWhy) {
  kit.screenCapture->granted = false;
  const auto context = askScreenshotFixtureContext();
  EXPECT_FALSE(state->ask().prefetchAskScreenshot(context, SelectionStatus::missing));
  const auto skipped = kit.records("compose.screenshot.prefetch_skipped_permission");
  ASSERT_EQ(skipped.size(), 1U);
  EXPECT_EQ(skipped[0].metadata.at("screenContextAccessStatus"), "not_set_up");
  EXPECT_EQ(skipped[0].metadata.at("appCategory"), "browser");

  struct Case {
    std::string utterance;
    bool missingRequired;
    bool missingScreenContext;
  };
  for (const Case& c : {Case{"reply to this email", true, false}, Case{"what time is it", false, true}}) {
    SCOPED_TRACE(c.utterance);
    const auto result = resolve(context, std::nullopt, c.utterance);
    EXPECT_EQ(result.missingRequiredScreenshot, c.missingRequired);
    EXPECT_EQ(result.missingScreenContext, c.missingScreenContext);
    EXPECT_FALSE(result.request.context->screenshot);
  }
  EXPECT_EQ(kit.records("compose.screenshot.capture_skipped_permission").size(), 2U);
  EXPECT_TRUE(kit.askScreenshots->captured.empty());

  // Access granted before the resolution: a direct capture.
  kit.screenCapture->granted = true;
  kit.askScreenshots->replies.push_back({askScreenshotFixtureImage(), 1s});
  const auto direct = resolve(context, std::nullopt);
  EXPECT_EQ(kit.records("compose.screenshot.captured").at(0).metadata.at("screenshotSource"), "direct");
  EXPECT_TRUE(direct.request.context->screenshot);
}

TEST_F(AskScreenshotsFixture, NoTargetOrACoveringSelectionNeedsNoScreenshotAndLogsNothing) {
  auto noTarget = askScreenshotFixtureContext();
  noTarget.screenshotTarget.reset();
  auto covering = askScreenshotFixtureContext();
  covering.selectedText = std::string(90, 'a');
  covering.fieldText = "Before " + *covering.selectedText + " after";
  for (const auto& context : {noTarget, covering}) {
    const auto status = context.selectedText ? SelectionStatus::confirmed : SelectionStatus::missing;
    EXPECT_FALSE(state->ask().prefetchAskScreenshot(context, status));
  }
  const auto result = resolve(noTarget, std::nullopt);
  EXPECT_FALSE(result.missingRequiredScreenshot);
  EXPECT_FALSE(result.missingScreenContext);
  EXPECT_TRUE(kit.records("compose.screenshot.prefetch_started").empty());
  EXPECT_TRUE(kit.records("compose.screenshot.capture_failed").empty());
  EXPECT_TRUE(kit.askScreenshots->captured.empty());
}

TEST_F(AskScreenshotsFixture, APrefetchCancelledByTheCaptureResetYieldsNothingAndIsRetried) {
  const auto context = askScreenshotFixtureContext();
  kit.askScreenshots->replies.push_back({askScreenshotFixtureImage(), 2s});
  auto prefetch = state->ask().prefetchAskScreenshot(context, SelectionStatus::missing);
  ASSERT_TRUE(prefetch);
  kit.main.runUntilIdle();
  prefetch->cancel();
  kit.askScreenshots->replies.push_back({std::nullopt, 1s});
  resolve(context, prefetch);
  EXPECT_EQ(kit.records("compose.screenshot.capture_failed").at(0).metadata.at("screenshotSource"),
            "prefetch_retry_failed");
  EXPECT_TRUE(kit.records("compose.screenshot.prefetch_completed").empty());
  EXPECT_TRUE(kit.records("compose.screenshot.prefetch_failed").empty());
  ASSERT_EQ(kit.askScreenshots->captured.size(), 2U);
  EXPECT_EQ(kit.askScreenshots->captured[1].windowID, 4242);
}

TEST_F(AskScreenshotsFixture, TheContextCaptureLookupAsksTheDesktopSeam) {
  kit.askScreenshots->lookupAnswer = askScreenshotFixtureContext().screenshotTarget;
  insertion::ActiveWindow window;
  window.pid = 77;
  const auto found = state->ask().askScreenshotTargetLookup()(window, std::string("Inbox"));
  EXPECT_EQ(found, kit.askScreenshots->lookupAnswer);
  ASSERT_EQ(kit.askScreenshots->lookups.size(), 1U);
  EXPECT_EQ(kit.askScreenshots->lookups[0].second, std::optional<std::string>("Inbox"));
}

}  // namespace
}  // namespace tavrin::app
