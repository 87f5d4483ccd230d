// Start-up, onboarding, permissions and screen context of the app state, over fakes on
// virtual time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/AppStateTestKit.h"
#include "app/account/Account.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/RecordingBackups.h"
#include "app/settings/SettingsKeys.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/startup/Onboarding.h"
#include "app/startup/Permissions.h"
#include "audio/RecordingBackup.h"
#include "foundation/ProcessEnvironment.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using testing::AppStateKit;
using Checkpoint = Onboarding::OnboardingCheckpoint;

// One picture per capture, or a failure.
class StartupDisplaySource final : public insertion::DisplayImageSource {
 public:
  insertion::DisplayCaptureResult captureDisplay(std::optional<std::uint32_t>, int) override {
    ++captures;
    if (!image) return insertion::DisplayCaptureFailure{};
    return *image;
  }
  std::optional<insertion::ScreenImage> image;
  int captures = 0;
};

insertion::ScreenImage startupTestImage(bool varied) {
  insertion::ScreenImage image{64, 64, std::vector<std::uint32_t>(64 * 64, 0xff202020U)};
  if (varied)
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
      image.pixels[i] = 0xff000000U | ((i * 37U) & 0xffU) << 8;
  return image;
}

// The screen check is left out under a test runner; these tests run it as a normal launch would.
class StartupNormalLaunch {
 public:
  StartupNormalLaunch() : kept_(foundation::environmentValue(foundation::kTestRunnerVariable)) {
    ::unsetenv(foundation::kTestRunnerVariable);
  }
  ~StartupNormalLaunch() {
    if (kept_) ::setenv(foundation::kTestRunnerVariable, kept_->c_str(), 1);
  }

 private:
  std::optional<std::string> kept_;
};

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    kit.services.displayImageSource = display;
    kit.accessibility->trusted = false;
  }

  std::shared_ptr<AppState> make() {
    auto state = kit.make();
    return state;
  }
  void completeOnboardingInDefaults() {
    kit.defaults().setBool(settings_keys::kHasCompletedOnboarding, true);
    kit.defaults().setString("onboarding.checkpoint", "complete");
    kit.defaults().setBool("onboarding.acknowledgedQuickStart", true);
  }
  std::size_t count(std::string_view eventCode) { return kit.records(eventCode).size(); }
  std::vector<SetupWindowKind> presentedKinds() {
    std::vector<SetupWindowKind> kinds;
    for (const auto& window : kit.windows->setupWindows) kinds.push_back(window->kind());
    return kinds;
  }

  AppStateKit kit{"startup"};
  std::shared_ptr<StartupDisplaySource> display = std::make_shared<StartupDisplaySource>();
};

TEST_F(StartupTest, AFirstLaunchOpensOnboardingAndArmsNothing) {
  auto state = make();
  state->runStartupSequence();
  kit.main.runUntilIdle();
  EXPECT_EQ(presentedKinds(), std::vector{SetupWindowKind::onboarding});
  EXPECT_EQ(count("app.bootstrap.start"), 0U);
  EXPECT_FALSE(state->shortcuts().hotkeyActive());
  EXPECT_TRUE(state->permissions().isAccessibilityGranted.get())
      << "the listener's probe grants accessibility";
  EXPECT_EQ(state->captureSession().state().get(), app::State::awaitingAccessibility);
}

TEST_F(StartupTest, ALaunchAfterOnboardingBootstrapsAndReportsReadyOnce) {
  completeOnboardingInDefaults();
  auto state = make();
  state->runStartupSequence();
  kit.main.runUntilIdle();
  EXPECT_TRUE(presentedKinds().empty());
  const auto start = kit.records("app.bootstrap.start");
  ASSERT_EQ(start.size(), 1U);
  EXPECT_EQ(start[0].metadata.at("accessibilityStatus"), "notTrusted");
  EXPECT_EQ(start[0].metadata.at("micStatus"), "authorized");
  EXPECT_EQ(start[0].metadata.at("osVersion"), foundation::DiagnosticLog::osVersionString());
  EXPECT_EQ(start[0].metadata.count("macOS"), 0U);
  EXPECT_TRUE(state->shortcuts().hotkeyActive());
  EXPECT_EQ(state->captureSession().state().get(), app::State::ready);
  EXPECT_EQ(count("app.ready"), 1U);
  EXPECT_TRUE(kit.defaults().boolean("hasSetInitialLoginItem", false));
  EXPECT_FALSE(state->launchAtLogin.get()) << "starting at login waits for the user's word";
  EXPECT_EQ(kit.loginItem->registerCalls, 0);
  EXPECT_EQ(kit.windows->pillWindowsMade, 1);

  state->bootstrap();
  EXPECT_EQ(count("app.ready"), 1U) << "only a change into ready is logged";
  EXPECT_EQ(kit.windows->pillWindowsMade, 1);
}

// The bootstrap tidies the recording backups (no raw file without its description) and lists
// the microphones before the first heartbeat. A recording an earlier run left, however old,
// waits for its recovery; the audio of a failed dictation of this run goes once it is a day
// old, also while the app keeps running.
TEST_F(StartupTest, TheBootstrapSweepsRecordingBackupsAndListsTheMicrophones) {
  completeOnboardingInDefaults();
  const auto folder = kit.environment->directories().recordingBackupDirectory();
  const std::vector<float> samples(1600, 0.1F);
  runtime::ManualClock threeDaysAgo(kit.main.clock().now() - 72h);
  const auto old = audio::RecordingBackup::save(samples, folder, threeDaysAgo);
  const auto fresh = audio::RecordingBackup::save(samples, folder, kit.main.clock());
  const auto orphan = folder / "0F6B2A3C-0000-4000-8000-000000000000.raw";
  std::ofstream(orphan) << std::string(6400, '\0');
  const audio::AudioInputDeviceInfo microphone{7, "usb-microphone", "USB Microphone", false, false, true};
  kit.devices->setDevices({microphone}, microphone.id);

  auto state = make();
  state->runStartupSequence();
  kit.main.runUntilIdle();
  EXPECT_TRUE(std::filesystem::exists(folder / (old + ".raw"))) << "not recovered yet";
  EXPECT_FALSE(std::filesystem::exists(orphan));
  EXPECT_TRUE(std::filesystem::exists(folder / (fresh + ".raw")));
  EXPECT_TRUE(std::filesystem::exists(folder / (fresh + ".json")));
  EXPECT_EQ(state->audioInput().availableInputDevices.get(), std::vector{microphone});
  EXPECT_EQ(state->audioInput().activeInputDeviceUID.get(), "usb-microphone");

  const auto failedDictation = state->recordingBackups().saveRecordingBackup(samples, {});
  ASSERT_TRUE(failedDictation);
  kit.main.advance(23h);
  EXPECT_TRUE(std::filesystem::exists(folder / (*failedDictation + ".raw")));
  kit.main.advance(2h);
  EXPECT_FALSE(std::filesystem::exists(folder / (*failedDictation + ".raw")));
  EXPECT_FALSE(std::filesystem::exists(folder / (*failedDictation + ".json")));
  EXPECT_TRUE(std::filesystem::exists(folder / (old + ".raw"))) << "still owed its recovery";
}

TEST_F(StartupTest, TheWindowAfterTheBootstrapFollowsTheStoredFlags) {
  struct Case {
    bool acknowledged;
    bool returnPending;
    std::vector<SetupWindowKind> expected;
  };
  const Case cases[] = {{true, false, {}},
                        {false, false, {SetupWindowKind::quickStart}},
                        {false, true, {SetupWindowKind::accessSetup}},
                        {true, true, {SetupWindowKind::accessSetup}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.acknowledged << c.returnPending);
    AppStateKit local("startup-window");
    local.defaults().setBool(settings_keys::kHasCompletedOnboarding, true);
    local.defaults().setBool("onboarding.acknowledgedQuickStart", c.acknowledged);
    local.defaults().setBool(settings_keys::kScreenContextReturnToSetup, c.returnPending);
    auto state = local.make();
    state->runStartupSequence();
    std::vector<SetupWindowKind> kinds;
    for (const auto& window : local.windows->setupWindows) kinds.push_back(window->kind());
    EXPECT_EQ(kinds, c.expected);
  }
}

TEST_F(StartupTest, WithoutAnyWayToListenAccessibilityIsMissingAtBootstrap) {
  completeOnboardingInDefaults();
  kit.taps.failWith = "no X11 session";
  auto state = make();
  state->runStartupSequence();
  EXPECT_FALSE(state->permissions().isAccessibilityGranted.get());
  EXPECT_EQ(state->captureSession().state().get(), app::State::awaitingAccessibility);
  EXPECT_EQ(count("permission.accessibility.missing_bootstrap"), 1U);
  EXPECT_EQ(count("hotkey.tap.start_failed"), 1U);
}

TEST_F(StartupTest, TheOnboardingStepStartsFromTheFirstMissingThing) {
  struct Case {
    bool backend;
    bool signedIn;
    bool microphone;
    std::optional<std::string> stored;
    Checkpoint expected;
  };
  const Case cases[] = {
      {true, false, true, "complete", Checkpoint::account},
      {true, true, false, "complete", Checkpoint::coreAccess},
      {false, false, false, std::nullopt, Checkpoint::coreAccess},
      {false, false, true, std::nullopt, Checkpoint::screenAccess},
      {false, false, true, "coreAccess", Checkpoint::screenAccess},
      {false, false, true, "bogus", Checkpoint::screenAccess},
      {true, true, true, "quickStart", Checkpoint::quickStart},
      {false, false, true, "complete", Checkpoint::complete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.backend << c.signedIn << c.microphone << c.stored.value_or("-"));
    AppStateKit local("onboarding-step");
    if (c.backend) local.services.tavrinAppConfig = testing::testAppConfig();
    if (c.stored) local.defaults().setString("onboarding.checkpoint", *c.stored);
    local.devices->setAuthorization(c.microphone ? audio::MicrophoneAuthorization::authorized
                                                 : audio::MicrophoneAuthorization::denied);
    auto state = local.make();
    if (c.signedIn) state->account().tavrinAccount = backend::TavrinAccountSnapshot{};
    state->permissions().refreshPermissions();
    EXPECT_EQ(state->onboarding().resolveOnboardingStep(), c.expected);
  }
}

TEST_F(StartupTest, OnboardingCompletesAtTheQuickStartAndTheWindowsCloseOnceAcknowledged) {
  auto state = make();
  state->runStartupSequence();
  ASSERT_EQ(kit.windows->setupWindows.size(), 1U);
  auto onboarding = kit.windows->setupWindows[0];

  EXPECT_TRUE(state->onboarding().advanceToQuickStart());
  EXPECT_EQ(kit.defaults().string("onboarding.checkpoint"), "quickStart");
  EXPECT_TRUE(kit.defaults().boolean(settings_keys::kHasCompletedOnboarding, false));
  EXPECT_EQ(count("app.bootstrap.start"), 1U);
  EXPECT_TRUE(onboarding->visible) << "the quick start follows in the same window";
  EXPECT_FALSE(state->onboarding().advanceToQuickStart());

  state->onboarding().completeQuickStart();
  kit.main.runUntilIdle();
  EXPECT_FALSE(onboarding->visible);
  EXPECT_EQ(state->onboarding().setupWindow(), nullptr);
  EXPECT_EQ(kit.defaults().string("onboarding.checkpoint"), "complete");
  EXPECT_TRUE(kit.defaults().boolean("onboarding.acknowledgedQuickStart", false));
}

TEST_F(StartupTest, ClosingOnboardingEarlyWritesNothingAndWithoutAMicrophoneNothingCompletes) {
  kit.devices->setAuthorization(audio::MicrophoneAuthorization::denied);
  auto state = make();
  state->runStartupSequence();
  EXPECT_FALSE(state->onboarding().completeOnboarding());
  EXPECT_FALSE(kit.defaults().boolean(settings_keys::kHasCompletedOnboarding, false));
  kit.windows->setupWindows[0]->close();
  kit.main.runUntilIdle();
  EXPECT_EQ(state->onboarding().setupWindow(), nullptr);
  EXPECT_FALSE(kit.defaults().string("onboarding.checkpoint"));
  EXPECT_FALSE(kit.defaults().boolean("onboarding.acknowledgedQuickStart", false));
}

TEST_F(StartupTest, ClosingTheQuickStartWindowAcknowledgesIt) {
  kit.defaults().setBool(settings_keys::kHasCompletedOnboarding, true);
  auto state = make();
  state->runStartupSequence();
  ASSERT_EQ(presentedKinds(), std::vector{SetupWindowKind::quickStart});
  kit.windows->setupWindows[0]->close();
  kit.main.runUntilIdle();
  EXPECT_TRUE(kit.defaults().boolean("onboarding.acknowledgedQuickStart", false));
  EXPECT_EQ(state->onboarding().setupWindow(), nullptr);
}

TEST_F(StartupTest, TheSetupPollLogsAGrantOnlyOnItsChange) {
  kit.devices->setAuthorization(audio::MicrophoneAuthorization::denied);
  auto state = make();
  state->runStartupSequence();
  kit.main.advance(3s);
  EXPECT_EQ(count("permission.microphone.granted_onboarding"), 0U);
  kit.devices->setAuthorization(audio::MicrophoneAuthorization::authorized);
  kit.main.advance(3s);
  EXPECT_EQ(count("permission.microphone.granted_onboarding"), 1U);
  EXPECT_TRUE(state->permissions().micPermissionGranted.get());
}

TEST_F(StartupTest, TheRevocationPollFollowsTheSoundServer) {
  completeOnboardingInDefaults();
  auto state = make();
  state->runStartupSequence();
  ASSERT_EQ(state->captureSession().state().get(), app::State::ready);

  kit.devices->setAuthorization(audio::MicrophoneAuthorization::denied);
  kit.main.advance(3s);
  EXPECT_EQ(count("permission.microphone.revoked_mid_session"), 1U);
  EXPECT_EQ(count("recording.cancelled_permission_revoked"), 0U) << "no recording ran";
  EXPECT_EQ(state->captureSession().state().get(), app::State::awaitingMicrophone);
  EXPECT_EQ(state->pillPresenter().transientFeedback().get(),
            TransientPillState(PermissionWarning::microphone));

  kit.devices->setAuthorization(audio::MicrophoneAuthorization::authorized);
  kit.main.advance(3s);
  EXPECT_EQ(count("permission.microphone.recovered_mid_session"), 1U);
  EXPECT_EQ(state->captureSession().state().get(), app::State::ready);
  EXPECT_EQ(state->pillPresenter().transientFeedback().get(), std::nullopt);
  EXPECT_EQ(count("app.ready"), 2U);
}

TEST_F(StartupTest, ARefusedMicrophoneSaysWhatToCheckAndIsPolledUntilItComes) {
  kit.devices->setAuthorization(audio::MicrophoneAuthorization::denied);
  auto state = make();
  state->permissions().checkMicrophonePermission(true);
  EXPECT_EQ(state->statusLines().errorMessage().get(), std::string(Permissions::kMicrophoneRequiredMessage));
  EXPECT_TRUE(state->permissions().isMicPermissionPolling());
  kit.devices->setAuthorization(audio::MicrophoneAuthorization::authorized);
  kit.main.advance(2s);
  EXPECT_FALSE(state->permissions().isMicPermissionPolling());
  EXPECT_EQ(state->statusLines().errorMessage().get(), std::nullopt);
  EXPECT_EQ(count("permission.microphone.granted_later"), 1U);
}

TEST_F(StartupTest, SettingsPagesThatDoNotExistTakeTheFailedPath) {
  auto state = make();
  kit.systemSettings->opens = false;
  state->permissions().openSystemSettingsURL(Permissions::kAccessibilitySettingsURL,
                                             "permission.callout.open_accessibility_settings");
  kit.systemSettings->opens = true;
  state->permissions().openSystemSettingsURL(Permissions::kMicrophoneSettingsURL,
                                             "permission.callout.open_microphone_settings");
  EXPECT_EQ(count("permission.callout.open_accessibility_settings.failed"), 1U);
  EXPECT_EQ(count("permission.callout.open_microphone_settings"), 1U);
}

TEST_F(StartupTest, TheScreenCaptureCheckClearsTheReturnOnlyForARealPicture) {
  struct Case {
    bool preflight;
    std::optional<insertion::ScreenImage> image;
    bool succeeds;
  };
  const Case cases[] = {{true, startupTestImage(true), true},
                        {true, startupTestImage(false), false},
                        {true, std::nullopt, false}};
  const StartupNormalLaunch normalLaunch;
  for (const auto& c : cases) {
    AppStateKit local("screen-check");
    auto source = std::make_shared<StartupDisplaySource>();
    source->image = c.image;
    local.services.displayImageSource = source;
    local.screenCapture->granted = c.preflight;
    auto state = local.make();
    state->onboarding().requestScreenContextPermission();
    local.main.runUntilIdle();
    EXPECT_EQ(local.records("permission.screen_context.granted").size(), 1U);
    EXPECT_EQ(state->onboarding().screenContextCaptureValidationFailed.get(), !c.succeeds);
    EXPECT_EQ(state->onboarding().screenContextSetupReturnPending.get(), !c.succeeds);
    EXPECT_EQ(local.defaults().boolean(settings_keys::kScreenContextReturnToSetup, false), !c.succeeds);
    EXPECT_FALSE(state->onboarding().isValidatingScreenContextCapture());
  }
}

TEST_F(StartupTest, WithoutScreenCaptureTheRequestWaitsForSettings) {
  auto state = make();
  state->onboarding().requestScreenContextPermission();
  kit.main.runUntilIdle();
  EXPECT_EQ(state->onboarding().screenContextAccessStatus.get(),
            ScreenContextAccessStatus::waitingForSettings);
  EXPECT_EQ(count("permission.screen_context.request_deferred"), 1U);
  EXPECT_EQ(display->captures, 0);
  state->onboarding().refreshScreenContextAccessStatus();
  EXPECT_EQ(state->onboarding().screenContextAccessStatus.get(),
            ScreenContextAccessStatus::waitingForSettings)
      << "once set up, never back to not set up";
}

TEST_F(StartupTest, ARestartThatCannotBeArrangedSaysSoAndKeepsRunning) {
  auto state = make();
  state->restartApp();
  EXPECT_EQ(kit.application->relaunches, 1);
  kit.application->relaunchFailure = "no relaunch helper";
  state->restartApp();
  EXPECT_EQ(state->statusLines().errorMessage().get(),
            std::string("Couldn't relaunch automatically: no relaunch helper. Quit and reopen Tavrin."));
  EXPECT_EQ(count("app.restart_requested"), 2U);
}

}  // namespace
}  // namespace tavrin::app
