#include <gtest/gtest.h>

#include <thread>

#include "app/AppStateTestKit.h"
#include "app/account/Account.h"
#include "app/ask/Ask.h"
#include "app/audio/AudioInput.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/events/RuntimeEvents.h"
#include "app/formatting/Formatting.h"
#include "app/library/LibrarySync.h"
#include "app/session/CaptureSession.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/Onboarding.h"
#include "app/startup/Permissions.h"
#include "audio/SystemAudioMuting.h"
#include "formatting/local/ManagedLocalLayout.h"
#include "foundation/DateForms.h"
#include "foundation/UnicodeText.h"

namespace tavrin::app {
namespace {

using testing::AppStateKit;

TEST(AppStateConstructionTest, WithoutABackendConfigurationThereAreNoBackendClientsButTheStoresExist) {
  AppStateKit kit;
  auto state = kit.make();
  EXPECT_FALSE(state->account().tavrinAppConfig());
  EXPECT_EQ(state->account().tavrinAPIClient(), nullptr);
  EXPECT_EQ(state->account().tavrinCloudClient(), nullptr);
  EXPECT_EQ(state->account().tavrinAuthCoordinator(), nullptr);
  EXPECT_EQ(&state->account().tavrinSessionStore(), kit.sessionStore.get());
  state->librarySync().tavrinSyncStateStore().save(backend::TavrinSyncState{3, 4, {}, {}});
  EXPECT_EQ(state->librarySync().tavrinSyncStateStore().load().snippetsCursor, 3);
  EXPECT_TRUE(kit.defaults().contains("tavrin.sync.state"));
}

TEST(AppStateConstructionTest, WithABackendConfigurationBothClientsAreBuilt) {
  AppStateKit kit;
  kit.services.tavrinAppConfig = testing::testAppConfig();
  auto state = kit.make();
  EXPECT_NE(state->account().tavrinAPIClient(), nullptr);
  EXPECT_NE(state->account().tavrinCloudClient(), nullptr);
}

TEST(AppStateConstructionTest, WithoutStartingServicesNothingIsStartedButTheSettingsAreLoaded) {
  AppStateKit kit;
  auto state = kit.make();
  EXPECT_FALSE(state->isHydratingStoredPreferences());
  EXPECT_EQ(state->runtimeEvents().systemPressureMonitor(), nullptr);
  EXPECT_TRUE(kit.muter->calls.empty());
  EXPECT_TRUE(kit.records("process.snapshot").empty());
  EXPECT_EQ(kit.main.pendingDelayedCount(), 0U);
  // Reachability is always watched.
  EXPECT_EQ(kit.reachability->starts, 1);
}

TEST(AppStateConstructionTest, UnderTheTestRunnerALaunchStopsAfterTheAccountRefresh) {
  AppStateKit kit;
  kit.services.startServices = true;
  kit.services.systemAudioMuter = nullptr;
  auto state = kit.make();
  // The muter of a test run mutes nothing.
  EXPECT_EQ(state->audioInput().systemAudioMuter().recoverInterruptedMute(),
            audio::SystemAudioMutingResult::skipped("disabled"));
  EXPECT_FALSE(state->isHydratingStoredPreferences());
  // Without a backend the refresh leaves the account unavailable.
  EXPECT_EQ(state->account().tavrinAccountStatus.get(), app::TavrinAccountStatus::unavailable);
  EXPECT_EQ(state->runtimeEvents().systemPressureMonitor(), nullptr);
  EXPECT_TRUE(kit.records("process.snapshot").empty());
}

TEST(AppStateConstructionTest, TheInstallationIdentifierIsKeptUnlessBlank) {
  struct Case {
    std::optional<std::string> stored;
    bool kept;
  };
  const Case cases[] = {{std::nullopt, false}, {std::string("  \n "), false}, {std::string(" id-1 "), true}};
  for (const auto& c : cases) {
    AppStateKit kit;
    if (c.stored) kit.defaults().setString("tavrinInstallationID", *c.stored);
    auto state = kit.make();
    if (c.kept) {
      EXPECT_EQ(state->installationID(), *c.stored);
    } else {
      EXPECT_EQ(state->installationID().size(), 36U);
      EXPECT_EQ(state->installationID(), foundation::lowercased(state->installationID()));
      EXPECT_EQ(kit.defaults().string("tavrinInstallationID"), state->installationID());
    }
  }
}

TEST(AppStateConstructionTest, LaunchAtLoginAndAccessibilityComeFromTheDesktopNotTheSettings) {
  for (bool enabled : {false, true}) {
    AppStateKit kit;
    kit.defaults().setBool("launchAtLogin", !enabled);
    kit.loginItem->current = enabled ? LoginItem::Status::enabled : LoginItem::Status::notRegistered;
    kit.accessibility->trusted = enabled;
    auto state = kit.make();
    EXPECT_EQ(state->launchAtLogin.get(), enabled);
    EXPECT_EQ(state->permissions().isAccessibilityGranted.get(), enabled);
  }
}

TEST(AppStateConstructionTest, FixedStartingValues) {
  AppStateKit kit;
  kit.defaults().setString("commandModeModelSource", "sharedFormatting");
  auto state = kit.make();
  EXPECT_EQ(state->audioInput().activeInputDeviceName.get(), "Unknown");
  EXPECT_EQ(state->audioInput().activeInputDeviceUID.get(), "unknown");
  EXPECT_EQ(state->captureSession().currentDestination().get(), app::RecordingDestination::cursor);
  EXPECT_EQ(state->ask().commandModeModelSource().get(), app::CommandModeModelSource::commandSpecific);
  EXPECT_EQ(state->runtimeEvents().processSnapshotIntervalSeconds(), 30.0);
  EXPECT_EQ(state->speechModel().vadWarmupStatus, app::VADWarmupStatus::idle);
  EXPECT_EQ(state->captureSession().state().get(), app::State::awaitingAccessibility);
  EXPECT_EQ(state->runtimeEvents().memoryPressureLevel.get(),
            foundation::SystemPressureMonitor::Level::normal);
}

TEST(AppStateConstructionTest, TheLastReferenceDroppedOnAnotherThreadIsDestroyedOnTheMainExecutor) {
  AppStateKit kit;
  auto state = kit.make();
  std::thread([moved = std::move(state)]() mutable { moved.reset(); }).join();
  EXPECT_EQ(kit.reachability->cancels, 0);
  kit.main.runUntilIdle();
  EXPECT_EQ(kit.reachability->cancels, 1);
}

TEST(AppStateConstructionTest, TheHotkeyManagerListensThroughTheGivenListenerFactory) {
  AppStateKit kit;
  auto state = kit.make();
  EXPECT_TRUE(state->shortcuts().hotkeyManager().startListening(
      {{shortcuts::HotkeyAction::dictate, state->shortcuts().shortcutBinding.get()}}));
  EXPECT_EQ(kit.taps.attempts, 1);
  ASSERT_NE(kit.taps.last, nullptr);
  EXPECT_EQ(kit.taps.last->bindings().size(), 1U);
}

TEST(AppStateDiagnosticsTest, DebugTextGolden) {
  AppStateKit kit;
  kit.main.manualClock().setWall(*foundation::parseIso8601Seconds("2026-03-01T08:05:09Z"));
  kit.useLogOnVirtualClock();
  auto state = kit.make();
  state->audioInput().activeInputDeviceID = 7U;
  state->audioInput().activeInputDeviceName = std::string("USB Mic");
  state->audioInput().activeInputDeviceUID = std::string("usb-7");
  state->audioInput().sessionSelectedInputDeviceID = 7U;
  state->onboarding().screenContextAccessStatus = app::ScreenContextAccessStatus::waitingForSettings;
  state->speechModel().modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Downloading{{0.125}}};
  state->statusLines().setErrorMessage(std::string("Boom"));
  kit.environment->diagnosticLog().log("app", foundation::DiagnosticLog::Level::info, "app.ready", "Ready");
  const auto version = foundation::DiagnosticLog::appVersionString();
  EXPECT_EQ(state->diagnostics().debugInfoText(1),
            "Tavrin Debug Info\n"
            "Generated: 2026-03-01T08:05:09.000Z\n"
            "Session ID: SESSION-1\n"
            "App: " +
                version.version + " (" + version.build + ")\nBundle ID: " + version.bundleIdentifier +
                "\nOS: " + foundation::DiagnosticLog::osVersionString() +
                "\nHardware: " + foundation::DiagnosticLog::hardwareModel() +
                "\n"
                "App State: awaitingAccessibility\n"
                "Model Status: Parakeet v3: downloading (13%)\n"
                "Accessibility: trusted\n"
                "Microphone: authorized\n"
                "Screen Context: waiting_for_settings\n"
                "Input Device: USB Mic (id=7, uid=usb-7, external)\n"
                "Mic Override: session(id=7)\n"
                "Last Error: Boom\n"
                "\n"
                "Managed Local\n"
                "Lifecycle State: notInstalled\n"
                "Degraded Reason: none\n"
                "Manifest Source: none\n"
                "Selected Profile: v13_1-qwen3-4b-q4\n"
                "Active Asset Version: none\n"
                "Install Phase: notInstalled\n"
                "Installed Asset Version: none\n"
                "Available Update Version: none\n"
                "Install Failure Reason: none\n"
                "Install Failure Message: none\n"
                "Daemon State: stopped\n"
                "Daemon Port: 8093\n"
                "Last Health Check: none\n"
                "Last Launch Error: none\n"
                "Last Launch Duration Ms: none\n"
                "Cold Start Ms: none\n"
                "Warm Request Ms: none\n"
                "Runtime Session ID: none\n"
                "Runtime PID: none\n"
                "Runtime Lock Path: none\n"
                "Managed Local Logs: " +
                formatting::managed_local_layout::runtimeFolder().string() +
                "\n"
                "\n"
                "Recent Logs (1):\n"
                "- 2026-03-01T08:05:09.000Z [info] [app] app.ready Ready");
}

// The debug text copied into a support request keeps no saved provider key nor account
// token of the user's, whatever its form, even where a server quoted it.
TEST(AppStateDiagnosticsTest, TheDebugTextKeepsNoSavedKeyOrToken) {
  AppStateKit kit;
  auto state = kit.make();
  const std::string key = "fw_3a9Fq7Lm2Xp8Rk4Tz6VbN1cD";
  const std::string accessToken = "3f2b8c1e-7a4d-4e9b-9c2f-5d6e7f8a9b0c";
  const std::string refreshToken = "a1b2c3d4e5f6a7b8.Zx9Yw8Vu7Ts6Rq5Po4";
  state->formatting().llmProviderStore().saveAPIKey(formatting::LLMProvider::custom, key);
  kit.main.runUntilIdle();
  state->account().tavrinBackendSession = backend::TavrinBackendSession{accessToken, refreshToken, {}, {}};
  const std::string quoted = "rejected " + key + " with " + accessToken + " and " + refreshToken;
  state->statusLines().setErrorMessage(quoted);
  kit.environment->diagnosticLog().log("app", foundation::DiagnosticLog::Level::error, "app.failed", quoted);
  const std::string text = state->diagnostics().debugInfoText();
  for (const auto& secret : {key, accessToken, refreshToken}) EXPECT_EQ(text.find(secret), std::string::npos);
  EXPECT_NE(text.find("Last Error: rejected <redacted> with <redacted> and <redacted>"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace tavrin::app
