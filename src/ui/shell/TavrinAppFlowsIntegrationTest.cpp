// The built tavrin app on the private desktop, driven as a user drives it: the account's web
// windows, Escape on an Ask answer, Retry after a failed dictation and a long run of
// dictations.
#include "foundation/Json.h"
#include "platform/atspi/AtspiTestTree.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "testsupport/LoopbackModelHub.h"
#include "ui/shell/TavrinAppTest.h"

namespace tavrin::ui::shell {
namespace {

// Whether the app still runs (it is our child: an end leaves its status to be collected).
bool stillRuns(pid_t app) {
  int status = 0;
  return app > 0 && ::waitpid(app, &status, WNOHANG) == 0;
}

bool requested(const testsupport::LoopbackHttpServer& server, const std::string& path) {
  for (const auto& request : server.requests())
    if (request.path == path) return true;
  return false;
}

// The paths a loopback server was asked for, in order, for failure messages.
std::string requestedPaths(const testsupport::LoopbackHttpServer& server) {
  std::string paths;
  for (const auto& request : server.requests()) paths += request.method + " " + request.path + "\n";
  return paths;
}

// Whether the app shows its sign-in window (the logout's too).
bool webWindowShown() {
  return !foundation::runAndCollect("/usr/bin/xdotool",
                                    {"search", "--onlyvisible", "--name", "Sign in to Tavrin"})
              .output.empty();
}

// The X11 id of the window that has the keyboard.
std::string activeWindow() {
  const auto output = foundation::runAndCollect("/usr/bin/xdotool", {"getactivewindow"}).output;
  return output.substr(0, output.find('\n'));
}

// The X11 id xdotool gives a window (decimal), for comparing with xwininfo's hexadecimal one.
std::string decimalWindowID(const std::string& hexadecimal) {
  return hexadecimal.empty() ? std::string() : std::to_string(std::stoul(hexadecimal, nullptr, 16));
}

// The account's web windows run on Qt WebEngine, whose views take the keyboard as they open:
// with the app's accessibility factories installed, the logout window of Sign Out and the
// e-mail sign-in window open and do their work, and the app lives on. Run as the machine's
// user, as users run it: for root, whose web engine does not start with its sandbox on, the
// sign-in window is refused and says why on screen and in the log, and the app lives on.
TEST_F(TavrinAppTest, TheLogoutAndTheEmailSignInWindowsOpenAndTheAppLivesOn) {
  struct Case {
    const char* name;
    bool signedIn;
    const char* button;
    const char* page;
  };
  const Case cases[] = {{"Sign Out's logout window", true, "Sign Out", "/logout"},
                        {"the e-mail sign-in window", false, "Sign In with Email", "/oauth2/authorize"}};
  const bool root = ::getuid() == 0;
  const std::string refusal =
      "The sign-in window cannot open while Tavrin runs as root: its web engine does not run for root "
      "with its sandbox on. Run Tavrin as your own user.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend::LoopbackOAuthServer identity;
    backend::LoopbackTavrinBackend tavrinBackend;
    // Xvfb has no GPU.
    environmentOverrides = {{"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}};
    const auto config = useAccountService(tavrinBackend, identity);
    if (c.signedIn) storeSignedInSession(config);
    app = start({TAVRIN_APP_PATH});
    ASSERT_TRUE(waitForApp([] { return hasWindowOfSize("600x560"); })) << "no onboarding window";
    // The onboarding's account step offers the button.
    const auto readers = platform::AtspiSession::start();
    ASSERT_TRUE(readers) << "the accessibility bus did not answer";
    ASSERT_TRUE(platform::pressAtspiElement(*readers, {"push button", c.button, std::nullopt}, app)) << log();
    if (root && !c.signedIn) {
      EXPECT_TRUE(waitForApp([&] { return logged("account.sign_in.failed"); })) << log();
      EXPECT_NE(log().find(refusal), std::string::npos) << log();
      EXPECT_TRUE(platform::becomesAtspiElement(*readers, {std::nullopt, refusal, std::nullopt}, app))
          << "the reason is not on screen";
    } else if (root) {
      // Signed out all the same: the account step offers the sign-in again.
      EXPECT_TRUE(
          platform::becomesAtspiElement(*readers, {"push button", "Sign In with Email", std::nullopt}, app))
          << log();
    } else {
      ASSERT_TRUE(waitForApp([&] { return requested(identity.server, c.page); }))
          << "running: " << stillRuns(app) << "\n"
          << requestedPaths(identity.server) << requestedPaths(tavrinBackend.server) << log();
      // The page sends the window its callback, which closes it; the keyboard was the page's.
      EXPECT_TRUE(waitForApp([&] { return !stillRuns(app) || !webWindowShown(); })) << "the web window stays";
    }
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(stillRuns(app)) << "the app ended\n" << log();
    EXPECT_EQ(terminate(), 0);
  }
}

// Escape on an answer card that holds the keyboard ends the turn as the card's close button
// does: the card goes, the backend sees its stream closed, and nothing of the turn comes back.
TEST_F(TavrinAppTest, EscapeOnAStreamingAnswerClosesTheCardAndItsStream) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  backend::LoopbackOAuthServer identity;
  backend::LoopbackTavrinBackend tavrinBackend;
  // The answer's first words, then a backend that goes on thinking until the client leaves.
  tavrinBackend.server.route("POST", "/v1/ai/compose-drafts/stream",
                             testsupport::ScriptedResponse::ok()
                                 .streamed({R"({"type":"draft_delta","text":"Could you"})"
                                            "\n",
                                            R"({"type":"draft_delta","text":" send it"})"
                                            "\n"},
                                           300ms)
                                 .stalled());
  std::optional<testsupport::BackgroundProcess> window;
  const auto report = askAboutTheSelectedText(window, tavrinBackend, identity);
  ASSERT_TRUE(waitForApp([&] { return requested(tavrinBackend.server, "/v1/ai/compose-drafts/stream"); }))
      << log();
  std::string pill;
  ASSERT_TRUE(waitForApp([&] {
    pill = windowOfSize("494x494");
    return !pill.empty() && activeWindow() == decimalWindowID(pill);
  })) << "the answer card did not take the keyboard\n"
      << log();
  screenshot("app-ask-streaming");
  foundation::runAndCollect("/usr/bin/xdotool", {"key", "Escape"});
  EXPECT_TRUE(tavrinBackend.server.waitForClientToLeave(10s)) << "the stream runs on\n" << log();
  EXPECT_TRUE(waitForApp([&] { return logged("compose.draft.closed"); })) << log();
  // A moment for anything left of the turn to come back; nothing does.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(logged("compose.draft.presented")) << log();
  EXPECT_EQ(fixtureLine(report), "send it now");
  EXPECT_EQ(terminate(), 0);
}

// A dictation the recogniser could not take yet (the model hub did not have it), its Retry
// clicked after the user clicked into another window, which keeps what it had.
class TavrinAppRetryTest : public TavrinAppTest {
 protected:
  // Dictates into a fixture window (`dictated`, whose report it returns) while the hub lacks
  // the recogniser, then publishes it; the other window is up, its line holding "mine".
  fs::path dictateWhileTheRecogniserIsMissing(std::optional<testsupport::BackgroundProcess>& dictated) {
    const fs::path published = home / "published";
    otherReport = home / "other.json";
    vocalframe::platform::testing::writeSpellingRecogniser(published,
                                                           {"please", "send", "the", "report", "today"});
    environmentOverrides.emplace_back("MODEL_REGISTRY_URL", hub.url());
    seedOnboarded();
    other.emplace(std::vector<std::string>{TAVRIN_DESKTOP_FIXTURE, "--report", otherReport.string(),
                                           "--focus", "line", "--line-text", "mine", "--size", "300x160"});
    EXPECT_TRUE(waitForApp([&] { return fs::exists(otherReport); })) << "the other window did not start";
    const auto report =
        startWithFixtureInFront(dictated, {"--focus", "line"}, [&] { return logged("model.warmup.failed"); });
    speakHolding("Super_R", "please send the report today");
    EXPECT_TRUE(waitForApp([&] { return logged("transcription.failed"); }, 60s)) << log();
    hub.addFolder("istupakov/parakeet-tdt-0.6b-v3-onnx", published, 1024);
    return report;
  }

  // The user clicks into the other window, then on the card's Retry.
  void clickTheOtherWindowThenRetry() {
    const auto windows = foundation::runAndCollect("/usr/bin/xdotool", {"search", "--onlyvisible", "--pid",
                                                                        std::to_string(other->pid())})
                             .output;
    const std::string otherWindow = windows.substr(0, windows.find('\n'));
    // Where nothing of the app's covers it: the screen's top left corner, above the rest.
    foundation::runAndCollect("/usr/bin/xdotool", {"windowmove", "--sync", otherWindow, "0", "0"});
    foundation::runAndCollect("/usr/bin/xdotool", {"windowraise", otherWindow});
    foundation::runAndCollect("/usr/bin/xdotool",
                              {"mousemove", "--sync", "--window", otherWindow, "40", "40", "click", "1"});
    ASSERT_TRUE(waitForApp([&] { return activeWindow() == otherWindow; }, 10s))
        << "the click did not reach it: " << activeWindow() << " has the keyboard, not " << otherWindow;
    QRect card;
    ASSERT_TRUE(waitForApp([&] { return !(card = screenRectOf(windowOfSize("494x494"))).isEmpty(); }, 10s));
    screenshot("app-retry-card");
    // Retry sits right of the card's centre on its bottom row (see PillRenderTest).
    foundation::runAndCollect("/usr/bin/xdotool",
                              {"mousemove", std::to_string(card.x() + 247 + 80),
                               std::to_string(card.y() + 494 - 6 - 2 - 10 - 14), "click", "1"});
  }

  // The history as the app keeps it on disk.
  std::string history() const {
    std::ifstream file(home / ".local/share/Tavrin/history.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  testsupport::LoopbackModelHub hub;
  std::optional<testsupport::BackgroundProcess> other;
  fs::path otherReport;
};

// The text lands in the window it was dictated in, whichever window has the keyboard.
TEST_F(TavrinAppRetryTest, RetryPutsTheTextInTheWindowTheDictationWasRecordedIn) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  std::optional<testsupport::BackgroundProcess> dictated;
  const auto report = dictateWhileTheRecogniserIsMissing(dictated);
  ASSERT_NO_FATAL_FAILURE(clickTheOtherWindowThenRetry());
  EXPECT_TRUE(waitForApp([&] { return !fixtureLine(report).empty(); }, 60s)) << log();
  EXPECT_EQ(fixtureLine(report), "Please send the report today. ");
  EXPECT_EQ(fixtureLine(otherReport), "mine");
  EXPECT_EQ(terminate(), 0);
}

// The window dictated in was closed before Retry: the text goes nowhere else and the history
// keeps it as not inserted.
TEST_F(TavrinAppRetryTest, RetryAfterTheDictatedWindowClosedKeepsTheTextInTheHistoryOnly) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  std::optional<testsupport::BackgroundProcess> dictated;
  dictateWhileTheRecogniserIsMissing(dictated);
  dictated.reset();
  ASSERT_NO_FATAL_FAILURE(clickTheOtherWindowThenRetry());
  EXPECT_TRUE(waitForApp([&] { return history().find("savedAfterInterruption") != std::string::npos; }, 60s))
      << history() << log();
  EXPECT_EQ(history().find("textInserted"), std::string::npos) << history();
  EXPECT_EQ(fixtureLine(otherReport), "mine");
  EXPECT_EQ(terminate(), 0);
}

// Every dictation makes the app lay out anew elements of its windows (the history's rows, the
// dashboard's pages), which the accessibility bus announces as they show and hide. A process
// that follows the desktop's focus, as the app does, holds objects for the elements it meets:
// over a run of dictations into another application's field that count stays flat, where it
// grew by dozens of elements a dictation while every element's changes were followed.
TEST_F(TavrinAppTest, ARunOfDictationsLeavesAFocusFollowerHoldingNoMoreOfTheAppsElements) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  vocalframe::platform::testing::writeSpellingRecogniser(
      home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx", {"please", "send", "the", "report"});
  seedOnboarded();
  std::optional<testsupport::BackgroundProcess> window;
  const auto report =
      startWithFixtureInFront(window, {"--focus", "line"}, [&] { return logged("model.warmup.success"); });
  const auto follower = platform::AtspiSession::start();
  ASSERT_TRUE(follower) << "the accessibility bus did not answer";
  const auto dictations = [&](int count) {
    for (int i = 0; i < count; ++i)
      ASSERT_FALSE(timedDictation(report, "please send the report").first.empty()) << log();
  };
  // The first ones build what every later one reuses.
  ASSERT_NO_FATAL_FAILURE(dictations(3));
  const auto early = platform::atspiElementsHeldOf(*follower, app);
  constexpr int kMeasured = 9;
  ASSERT_NO_FATAL_FAILURE(dictations(kMeasured));
  const auto late = platform::atspiElementsHeldOf(*follower, app);
  ASSERT_TRUE(early && late) << "the app is not on the accessibility bus";
  std::cout << "[ held     ] " << static_cast<double>(*late - std::min(*late, *early)) / kMeasured
            << " more elements of the app held per dictation (" << *early << " after 3, " << *late
            << " after " << 3 + kMeasured << ")\n";
  EXPECT_LE(*late, *early + 2) << "elements of the app held after 3 dictations: " << *early;
  EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace tavrin::ui::shell
