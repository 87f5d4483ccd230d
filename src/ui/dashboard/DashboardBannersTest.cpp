#include <gtest/gtest.h>

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppStateTestKit.h"
#include "app/library/UnsavedChanges.h"
#include "app/session/CaptureSession.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/Permissions.h"

#include <QApplication>

#include "app/session/CaptureSessionTestKit.h"
#include "ui/dashboard/DashboardBannerStrip.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::ui::dashboard {
namespace {

using app::testing::AppStateKit;
using Kind = DashboardBanner::Kind;

// Made before the fixture's widgets, so a test run alone has its application too.
struct DashboardBannersApplication {
  DashboardBannersApplication() { testing::qtTestApplication(); }
};

struct DashboardBannersFixture : ::testing::Test, private DashboardBannersApplication {
  DashboardBannersFixture() {
    kit.useLogOnVirtualClock(false);
    state = kit.make();
    state->permissions().isAccessibilityGranted = true;
    state->permissions().micPermissionGranted = true;
    settle();
  }
  ~DashboardBannersFixture() override { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  void settle() {
    kit.main.runUntilIdle();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  app::HotkeyProtectionState pause(bool requiresRestart, std::optional<double> delay) {
    return {"tap_timeout", runtime::WallTime{}, 1, requiresRestart, delay};
  }
  AppStateKit kit;
  std::shared_ptr<app::AppState> state;
};

TEST_F(DashboardBannersFixture, BannersSayWhatTheAppStateCallsFor) {
  struct Case {
    const char* name;
    std::function<void(app::AppState&)> arrange;
    Kind kind;
    std::string text;
    std::string actionTitle;
  };
  const Case cases[] = {
      {"paused shortcuts that come back",
       [this](app::AppState& s) { s.shortcuts().hotkeyProtectionState = pause(false, 150.0); },
       Kind::hotkeysPaused,
       "Tavrin's shortcuts are paused after a system slowdown. They'll come back automatically in about 3 "
       "minutes.",
       "Resume Now"},
      {"paused shortcuts without a delay",
       [this](app::AppState& s) { s.shortcuts().hotkeyProtectionState = pause(false, std::nullopt); },
       Kind::hotkeysPaused,
       "Tavrin's shortcuts are paused after a system slowdown. They'll come back automatically.",
       "Resume Now"},
      {"shortcuts that need a restart",
       [this](app::AppState& s) { s.shortcuts().hotkeyProtectionState = pause(true, std::nullopt); },
       Kind::hotkeysPaused, "Tavrin couldn't restore its keyboard shortcut. Restart Tavrin to fix this.",
       "Restart Tavrin"},
      {"no X11 session", [](app::AppState& s) { s.permissions().isAccessibilityGranted = false; },
       Kind::permissions, "Shortcuts and text insertion need an X11 session.", "Check Again"},
      {"no sound server", [](app::AppState& s) { s.permissions().micPermissionGranted = false; },
       Kind::permissions,
       "Microphone access required. Check that the sound server (PulseAudio or PipeWire) is running.",
       "Check Again"},
      {"neither",
       [](app::AppState& s) {
         s.permissions().isAccessibilityGranted = false;
         s.permissions().micPermissionGranted = false;
       },
       Kind::permissions,
       "Shortcuts and text insertion need an X11 session. Microphone access required. Check that the sound "
       "server (PulseAudio or PipeWire) is running.",
       "Check Again"},
      {"a failed speech model",
       [](app::AppState& s) {
         s.speechModel().modelWarmupStatus = app::ModelWarmupStatus{
             app::ModelWarmupStatus::Failed{app::ModelWarmupFailureReason::offline, "You're offline."}};
       },
       Kind::speechModel, "You're offline.", "Retry"},
      {"a speech model loading",
       [](app::AppState& s) {
         s.speechModel().modelWarmupStatus =
             app::ModelWarmupStatus{app::ModelWarmupStatus::Loading{std::nullopt}};
       },
       Kind::speechModel, "Finishing speech model setup.", ""},
      {"changes a full disk did not take",
       [](app::AppState& s) {
         s.unsavedChanges().notice = std::string("Your dictionary could not be saved: the disk is full.");
       },
       Kind::unsavedChanges, "Your dictionary could not be saved: the disk is full.", "Try Again"},
  };
  DashboardBannerStrip strip(*state);
  EXPECT_TRUE(strip.banners().empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state->shortcuts().hotkeyProtectionState = std::nullopt;
    state->permissions().isAccessibilityGranted = true;
    state->permissions().micPermissionGranted = true;
    state->speechModel().modelWarmupStatus = app::ModelWarmupStatus{};
    state->unsavedChanges().notice = std::nullopt;
    c.arrange(*state);
    settle();
    ASSERT_EQ(strip.banners().size(), 1U);
    EXPECT_EQ(strip.banners()[0].kind, c.kind);
    EXPECT_EQ(strip.banners()[0].text, c.text);
    EXPECT_EQ(strip.banners()[0].actionTitle, c.actionTitle);
    EXPECT_EQ(static_cast<bool>(strip.banners()[0].action), !c.actionTitle.empty());
  }
}

TEST_F(DashboardBannersFixture, ResumeNowResumesTheShortcutsAndTheBannerGoes) {
  app::CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);
  state->shortcuts().startHotkeyListener();
  state->shortcuts().enterHotkeyProtectiveState(
      state->shortcuts().hotkeyManager().enterProtectiveDisable("tap_timeout", false, false), "event_tap");
  DashboardBannerStrip strip(*state);
  settle();
  ASSERT_EQ(strip.banners().size(), 1U);
  strip.clickAction(0);
  settle();
  EXPECT_FALSE(state->shortcuts().hotkeyProtectionState.get());
  EXPECT_TRUE(strip.banners().empty());
  const auto resumed = kit.records("hotkey.protective_state.resumed");
  ASSERT_EQ(resumed.size(), 1U);
  EXPECT_EQ(resumed[0].metadata.at("trigger"), "manual");
}

TEST_F(DashboardBannersFixture, RetryStartsTheSpeechModelAgainFromTheDashboard) {
  state->speechModel().modelWarmupStatus = app::ModelWarmupStatus{
      app::ModelWarmupStatus::Failed{app::ModelWarmupFailureReason::unknown, "Broken."}};
  DashboardBannerStrip strip(*state);
  settle();
  ASSERT_EQ(strip.banners().size(), 1U);
  strip.clickAction(0);
  settle();
  const auto retries = kit.records("model.retry.requested");
  ASSERT_EQ(retries.size(), 1U);
  EXPECT_EQ(retries[0].metadata.at("source"), "dashboard_retry");
  EXPECT_EQ(retries[0].metadata.at("automatic"), "false");
}

TEST_F(DashboardBannersFixture, RestartRelaunchesTheApp) {
  state->shortcuts().hotkeyProtectionState = pause(true, std::nullopt);
  DashboardBannerStrip strip(*state);
  settle();
  strip.clickAction(0);
  EXPECT_EQ(kit.application->relaunches, 1);
}

}  // namespace
}  // namespace tavrin::ui::dashboard
