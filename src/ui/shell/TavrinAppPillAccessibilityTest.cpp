// The built tavrin app's pill as a screen reader meets it over the accessibility bus: during a
// recording the pill says so, and the Ask card's answer is read through its text, its Copy and
// its "Close Ask draft" pressed through their actions, doing what their clicks do.
#include <atomic>
#include <stdexcept>
#include <thread>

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
  waitUntilTheKeyListenerHears();
  foundation::runAndCollect("/usr/bin/xdotool", {"keydown", "Super_R"});
  // The microphone hears quiet while the key is held: a recording that hears nothing ends.
  std::atomic<bool> held = true;
  std::thread microphone([&held] {
    const std::vector<float> quiet(4800 * 2, 0.0F);
    try {
      for (; held; std::this_thread::sleep_for(100ms)) platform::pulse::feedTestMicrophone(quiet);
    } catch (const std::runtime_error&) {
      // No recording reads the microphone any more: the search below tells.
    }
  });
  const bool found = platform::becomesAtspiElement(*reader, {"frame", "Recording", ""}, app);
  held = false;
  microphone.join();
  foundation::runAndCollect("/usr/bin/xdotool", {"keyup", "Super_R"});
  EXPECT_TRUE(found) << "the recording pill is not on the bus\n" << log();
  EXPECT_TRUE(logged("recording.requested")) << log();
  EXPECT_EQ(terminate(), 0);
}

TEST_F(TavrinAppTest, AScreenReaderReadsTheAskAnswerAndPressesCopyAndCloseAskDraft) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  backend::LoopbackOAuthServer identity;
  backend::LoopbackTavrinBackend tavrinBackend;
  tavrinBackend.server.route(
      "POST", "/v1/ai/compose-drafts/stream",
      testsupport::ScriptedResponse::ok().streamed(
          {R"({"type":"draft_delta","text":"**Paris** is"})"
           "\n",
           R"({"type":"response","response":{"contractVersion":"compose-draft-v1","turnId":"T",)"
           R"("outcome":"success","operation":"replace","kind":"answer",)"
           R"("text":"**Paris** is the capital of *France*.","reason":"ok","issues":[],"model":"m"}})"
           "\n"},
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

  ASSERT_TRUE(platform::pressAtspiElement(*reader, {"push button", "Copy", std::nullopt}, app)) << log();
  EXPECT_TRUE(waitForApp([] { return pillClipboardText() == "Paris is the capital of France."; }))
      << pillClipboardText();
  EXPECT_TRUE(platform::becomesAtspiElement(*reader, {"push button", "Copied", std::nullopt}, app));

  ASSERT_TRUE(platform::pressAtspiElement(*reader, {"push button", "Close Ask draft", std::nullopt}, app))
      << log();
  EXPECT_TRUE(waitForApp([&] { return logged("assistant.turn.answer.dismissed"); })) << log();
  EXPECT_TRUE(waitForApp([&] { return !isViewable(card); })) << "the card stays";
  EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace tavrin::ui::shell
