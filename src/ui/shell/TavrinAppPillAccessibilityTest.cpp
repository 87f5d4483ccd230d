// The built tavrin app's pill as a screen reader meets it over the accessibility bus: during a
// recording the pill says so, and the Ask card's answer is read through its text, its Copy and
// its "Close Ask draft" pressed through their actions, doing what their clicks do.
#include <algorithm>

#include "platform/atspi/AtspiTestTree.h"
#include "ui/shell/TavrinAppTest.h"

namespace tavrin::ui::shell {
namespace {

// What the private display's clipboard holds, as another application pastes it.
std::string pillClipboardText() {
  return testsupport::runCommand("timeout 5 xclip -o -selection clipboard 2>/dev/null").output;
}

TEST_F(TavrinAppTest, AScreenReaderFindsTheRecordingPillByWhatItSays) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  vocalframe::platform::testing::writeSpellingRecogniser(
      home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx", {"please", "send"});
  seedOnboarded();
  std::optional<testsupport::BackgroundProcess> window;
  startWithFixtureInFront(window, {"--focus", "line"}, [&] { return logged("model.warmup.success"); });
  const auto reader = platform::AtspiSession::start();
  ASSERT_TRUE(reader) << "the accessibility bus did not answer";
  const bool found = holdingInQuiet("Super_R", [&] {
    return platform::becomesAtspiElement(*reader, {"frame", "Recording", ""}, app);
  });
  EXPECT_TRUE(found) << "the recording pill is not on the bus\n" << log();
  EXPECT_TRUE(logged("recording.requested")) << log();
  EXPECT_EQ(terminate(), 0);
}

TEST_F(TavrinAppTest, AScreenReaderReadsTheAskAnswerAndPressesCopyAndCloseAskDraft) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  backend::LoopbackOAuthServer identity;
  backend::LoopbackTavrinBackend tavrinBackend;
  tavrinBackend.server.route("POST", "/v1/ai/compose-drafts/stream",
                             testsupport::ScriptedResponse::ok().streamed(
                                 {R"({"type":"draft_delta","text":"**Paris** is"})"
                                  "\n",
                                  askResponseLine("answer", "**Paris** is the capital of *France*.")},
                                 200ms));
  std::optional<testsupport::BackgroundProcess> window;
  askAboutTheSelectedText(window, tavrinBackend, identity);
  ASSERT_TRUE(waitForApp([&] { return logged("compose.draft.presented"); })) << log();
  std::string card;
  ASSERT_TRUE(waitForApp([&] { return !(card = windowOfSize("494x494")).empty(); })) << "no card";
  const auto reader = platform::AtspiSession::start();
  ASSERT_TRUE(reader) << "the accessibility bus did not answer";
  EXPECT_TRUE(platform::becomesAtspiElement(*reader, {"frame", "Ask", ""}, app)) << log();
  EXPECT_EQ(platform::atspiTextOf(*reader, {"paragraph", "", std::nullopt}, app),
            "Paris is the capital of France.");

  // "Copied" shows for a moment only, so it is heard as the reader hears it, not looked for later.
  platform::AtspiEventRecorder recorder(*reader, {"object:property-change:accessible-name"});
  ASSERT_TRUE(platform::pressAtspiElement(*reader, {"push button", "Copy", std::nullopt}, app)) << log();
  EXPECT_TRUE(waitForApp([] { return pillClipboardText() == "Paris is the capital of France."; }))
      << pillClipboardText();
  EXPECT_TRUE(waitForApp([&] {
    return std::ranges::any_of(recorder.heard(), [](const platform::AtspiHeardEvent& event) {
      return event.text == "Copied" || event.name == "Copied";
    });
  }));

  ASSERT_TRUE(platform::pressAtspiElement(*reader, {"push button", "Close Ask draft", std::nullopt}, app))
      << log();
  EXPECT_TRUE(waitForApp([&] { return logged("assistant.turn.answer.dismissed"); })) << log();
  EXPECT_TRUE(waitForApp([&] { return !isViewable(card); })) << "the card stays";
  EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace tavrin::ui::shell
