// The shortcut listener across the desktop's power moments, end to end: the app state
// bootstrapped on the private PulseAudio daemon with the X11 key listener on the test's own
// display, the system power events from a mocked logind on the private system bus and the
// display wake from that display's screen saver. Keys are pressed through XTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "app/SoundServerTestKit.h"
#include "app/audio/FinishingPipeline.h"
#include "app/session/CaptureSession.h"
#include "app/settings/SettingsKeys.h"
#include "app/shortcuts/Shortcuts.h"
#include "platform/dbus/LinuxSystemPowerEvents.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseTestServer.h"
#include "platform/x11/X11DisplayWakeWatcher.h"
#include "platform/x11/X11HotkeyEventTap.h"
#include "testsupport/Command.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using platform::dbus::LinuxSystemPowerEvents;

// What a sleep may do to the key listener, as the app finds it at the wake.
enum class ListenerAfterSleep { untouched, disabled, ended };

// Every listener the real X11 factory made, so a test can do to one what a sleep or a screen
// lock does to it.
struct RearmListenerLog {
  std::mutex mutex;
  std::vector<std::shared_ptr<shortcuts::HotkeyEventTap>> made;  // guarded by mutex

  std::shared_ptr<shortcuts::HotkeyEventTap> newest() {
    std::lock_guard lock(mutex);
    return made.empty() ? nullptr : made.back();
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return made.size();
  }
};

std::string rearmMissingComponent() {
  if (!platform::pulse::privateSoundServerRunning())
    return "needs the private PulseAudio daemon of scripts/with-pulse";
  if (std::getenv("DISPLAY") == nullptr) return "no X display (run through scripts/with-desktop)";
  if (std::getenv("DBUS_SYSTEM_BUS_ADDRESS") == nullptr)
    return "no private system bus (run through scripts/with-desktop --system)";
  for (const char* tool : {"xdotool", "xset", "gdbus"})
    if (testsupport::runCommand(std::string("command -v ") + tool + " >/dev/null").exitCode != 0)
      return std::string(tool) + " is not installed";
  return {};
}

class ShortcutRearmDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = rearmMissingComponent(); !missing.empty()) {
      if (std::getenv("CI") != nullptr) FAIL() << "CI must run these tests on a full desktop: " << missing;
      GTEST_SKIP() << missing;
    }
    systemBus = platform::dbus::DBusConnection::open(platform::dbus::BusKind::system);
    // The mock reports every call it answers; the test's output need not show them.
    logind = std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{
        "/bin/sh", "-c", "exec /usr/bin/python3 -m dbusmock --system --template logind >/dev/null 2>&1"});
    ASSERT_TRUE(platform::pulse::eventually([&] {
      return systemBus->nameOwner(LinuxSystemPowerEvents::kLogindName, 1s).has_value();
    })) << "the logind mock did not start";

    kit.useLogOnVirtualClock(false);
    testing::useSoundServer(kit, platform::pulse::PulseConnection::start("Tavrin"));
    kit.services.hotkeyTapFactory =
        [listeners = listeners, real = shortcuts::x11HotkeyEventTapFactory(
                                    std::make_shared<shortcuts::SyntheticKeyRegistry>(kit.main.clock()),
                                    shortcuts::diagnosticLogWriter(kit.environment->sharedDiagnosticLog()))](
            shortcuts::TapCallback callback) {
          auto made = real(std::move(callback));
          if (made.tap) {
            std::lock_guard lock(listeners->mutex);
            listeners->made.push_back(made.tap);
          }
          return made;
        };
    kit.services.systemPowerEvents = std::make_shared<LinuxSystemPowerEvents>(
        systemBus, nullptr,
        [](std::function<void()> onWake) { return platform::observeX11DisplayWake("", std::move(onWake)); });
    kit.defaults().setBool(settings_keys::kHasCompletedOnboarding, true);
    state = kit.make();
    ASSERT_TRUE(platform::pulse::eventually([&] {
      return state->audioInputDeviceManager().microphoneAuthorization() ==
             audio::MicrophoneAuthorization::authorized;
    }));
    state->setSessionNeighbours(pipeline);
    state->bootstrap();
    ASSERT_TRUE(waitUntil([&] { return state->captureSession().state().get() == app::State::ready; }))
        << "the bootstrap did not reach ready";
    ASSERT_TRUE(state->shortcuts().hotkeyActive());
    ASSERT_TRUE(platform::pulse::eventually(holdsSleepDelay));
  }
  void TearDown() override {
    // Keys a failed test left down must not reach the next one.
    if (std::getenv("DISPLAY") != nullptr) testsupport::runCommand("xdotool keyup Super_R");
    if (state) state->shortcuts().hotkeyManager().stopListening();
    state.reset();
    kit.main.advance(10s);
    logind.reset();
    if (systemBus) {
      EXPECT_TRUE(platform::pulse::eventually(
          [&] { return !systemBus->nameOwner(LinuxSystemPowerEvents::kLogindName, 1s).has_value(); }));
    }
  }

  static void xdotool(const std::string& arguments) {
    ASSERT_EQ(testsupport::runCommand("xdotool " + arguments).exitCode, 0) << arguments;
  }
  static void xset(const std::string& arguments) {
    ASSERT_EQ(testsupport::runCommand("xset " + arguments).exitCode, 0) << arguments;
  }
  static std::string systemCall(const std::string& method, const std::string& arguments = "") {
    return testsupport::runCommand(
               "gdbus call --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 "
               "--method " +
               method + " " + arguments)
        .output;
  }
  static bool holdsSleepDelay() {
    const auto listed = systemCall("org.freedesktop.login1.Manager.ListInhibitors");
    return listed.find("'sleep', 'Tavrin'") != std::string::npos &&
           listed.find("'delay'") != std::string::npos;
  }
  static void logindAnnounces(bool goingToSleep) {
    systemCall("org.freedesktop.DBus.Mock.EmitSignal",
               std::string("org.freedesktop.login1.Manager PrepareForSleep b '[<") +
                   (goingToSleep ? "true" : "false") + ">]'");
  }

  bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    return runMainUntil(kit, condition, limit);
  }
  // `span` of speech-level audio at the real-time rate (50 ms of 48 kHz stereo per 50 ms).
  void feed(std::chrono::milliseconds span) {
    const std::vector<float> chunk(2400 * 2, 0.1F);
    for (std::chrono::milliseconds fed{}; fed < span; fed += 50ms) {
      platform::pulse::feedTestMicrophone(chunk);
      std::this_thread::sleep_for(50ms);
      kit.main.advance(50ms);
    }
  }
  std::size_t logged(std::string_view code) { return kit.records(code).size(); }
  double handedOffSeconds(std::size_t index) const {
    return static_cast<double>(pipeline->handOffs.at(index).samples.size()) / 16000.0;
  }
  // The dictate key held for `span` of speech: a push-to-talk recording handed on at its release.
  void dictateByHolding(std::chrono::milliseconds span) {
    const auto before = pipeline->handOffs.size();
    xdotool("keydown Super_R");
    ASSERT_TRUE(waitUntil([&] { return state->captureSession().state().get() == app::State::recording; }))
        << "the dictate key started no recording";
    EXPECT_EQ(state->captureSession().recordingMode(), app::RecordingMode::ptt);
    feed(span);
    xdotool("keyup Super_R");
    ASSERT_TRUE(waitUntil([&] { return pipeline->handOffs.size() == before + 1; }))
        << "the release handed nothing on";
    EXPECT_TRUE(waitUntil([&] { return state->captureSession().state().get() == app::State::ready; }));
  }
  // The displays blank and wake again: the X server's screen saver on and off.
  void displaysSleepAndWake() {
    const auto before = logged("hotkey.display_wake");
    xset("s activate");
    std::this_thread::sleep_for(50ms);
    xset("s reset");
    ASSERT_TRUE(waitUntil([&] { return logged("hotkey.display_wake") > before; }))
        << "the display wake was not observed";
  }

  testing::AppStateKit kit{"shortcut-rearm"};
  std::shared_ptr<RearmListenerLog> listeners = std::make_shared<RearmListenerLog>();
  std::shared_ptr<testing::FinishingPipeline> pipeline = std::make_shared<testing::FinishingPipeline>();
  std::shared_ptr<platform::dbus::DBusConnection> systemBus;
  std::unique_ptr<testsupport::BackgroundProcess> logind;
  std::shared_ptr<AppState> state;
};

TEST_F(ShortcutRearmDesktopTest, EverySuspendAndResumeLeavesTheDictateKeyWorking) {
  struct Case {
    ListenerAfterSleep listener;
    std::string_view rearmRecord;  // what the wake's re-arm logs, none when it found the listener working
    bool newListener;
  };
  const Case cases[] = {
      {ListenerAfterSleep::untouched, "", false},
      {ListenerAfterSleep::disabled, "hotkey.tap.rearmed", false},
      {ListenerAfterSleep::ended, "hotkey.tap.missing", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.listener));
    const auto sleeps = logged("audio.sleep.detected");
    const auto wakes = logged("audio.wake.detected");
    const auto resets = logged("audio.reset.completed");
    const auto rearms = c.rearmRecord.empty() ? 0 : logged(c.rearmRecord);
    const auto listenersBefore = listeners->count();

    logindAnnounces(true);
    ASSERT_TRUE(waitUntil([&] { return logged("audio.sleep.detected") > sleeps; }));
    // The system was let go to sleep once the will-sleep handling had run.
    EXPECT_TRUE(waitUntil([] { return !holdsSleepDelay(); }));
    auto listener = listeners->newest();
    ASSERT_TRUE(listener);
    if (c.listener == ListenerAfterSleep::disabled) listener->setEnabled(false);
    if (c.listener == ListenerAfterSleep::ended) listener->invalidate();

    logindAnnounces(false);
    ASSERT_TRUE(waitUntil([&] { return logged("audio.wake.detected") > wakes; }));
    ASSERT_TRUE(waitUntil([&] { return logged("audio.reset.completed") > resets; }));
    EXPECT_TRUE(waitUntil(holdsSleepDelay)) << "the wake took no new sleep delay";
    if (!c.rearmRecord.empty()) {
      EXPECT_EQ(logged(c.rearmRecord), rearms + 1);
    }
    EXPECT_EQ(listeners->count(), listenersBefore + (c.newListener ? 1 : 0));
    EXPECT_TRUE(listeners->newest()->isEnabled());
    EXPECT_TRUE(state->shortcuts().hotkeyActive());
    ASSERT_EQ(state->captureSession().state().get(), app::State::ready);

    const auto handOffs = pipeline->handOffs.size();
    dictateByHolding(500ms);
    ASSERT_EQ(pipeline->handOffs.size(), handOffs + 1);
    EXPECT_GT(handedOffSeconds(handOffs), 0.3);
  }
}

TEST_F(ShortcutRearmDesktopTest, ADisplayWakeWhileTheDictateKeyIsHeldEndsTheRecordingOnItsRelease) {
  xdotool("keydown Super_R");
  ASSERT_TRUE(waitUntil([&] { return state->captureSession().state().get() == app::State::recording; }));
  feed(1000ms);
  displaysSleepAndWake();
  // The key is still down: the re-arm leaves the trigger to its own release.
  EXPECT_EQ(kit.records("hotkey.display_wake").back().metadata.at("tapRecovery"), "alreadyEnabled");
  EXPECT_EQ(logged("hotkey.tap.disable_recovery"), 0U);
  EXPECT_EQ(state->captureSession().state().get(), app::State::recording);
  EXPECT_TRUE(state->shortcuts().hotkeyManager().triggerKeyIsDown());
  feed(600ms);
  xdotool("keyup Super_R");
  ASSERT_TRUE(waitUntil([&] { return pipeline->handOffs.size() == 1; }));
  EXPECT_GT(handedOffSeconds(0), 1.2);
  EXPECT_LT(handedOffSeconds(0), 2.0);
  EXPECT_TRUE(waitUntil([&] { return state->captureSession().state().get() == app::State::ready; }));
  EXPECT_FALSE(state->shortcuts().hotkeyManager().triggerKeyIsDown());

  // Nothing stays stuck: the next press records anew.
  dictateByHolding(600ms);
  EXPECT_EQ(pipeline->handOffs.size(), 2U);
}

TEST_F(ShortcutRearmDesktopTest, AReleaseTheLockedScreenHidFromTheListenerEndsTheRecordingAtTheDisplayWake) {
  xdotool("keydown Super_R");
  ASSERT_TRUE(waitUntil([&] { return state->captureSession().state().get() == app::State::recording; }));
  feed(1000ms);
  // The screen locks and the listener misses the release.
  listeners->newest()->setEnabled(false);
  xdotool("keyup Super_R");
  feed(200ms);
  ASSERT_EQ(state->captureSession().state().get(), app::State::recording);

  displaysSleepAndWake();
  EXPECT_EQ(kit.records("hotkey.display_wake").back().metadata.at("tapRecovery"), "reEnabled");
  ASSERT_TRUE(waitUntil([&] { return pipeline->handOffs.size() == 1; }));
  const auto recovery = kit.records("hotkey.tap.disable_recovery");
  ASSERT_EQ(recovery.size(), 1U);
  EXPECT_EQ(recovery[0].metadata.at("disableReason"), "rearm");
  EXPECT_GT(handedOffSeconds(0), 0.8);
  EXPECT_TRUE(waitUntil([&] { return state->captureSession().state().get() == app::State::ready; }));
  EXPECT_FALSE(state->shortcuts().hotkeyManager().triggerKeyIsDown());

  dictateByHolding(600ms);
  EXPECT_EQ(pipeline->handOffs.size(), 2U);
}

}  // namespace
}  // namespace tavrin::app
