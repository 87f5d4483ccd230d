#pragma once
// Test support for the recording session: an app state over the session's fakes on one
// VirtualExecutor, with the shortcut listener fed by a fake tap. Test code only; main thread.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppStateTestKit.h"
#include "app/account/Account.h"
#include "app/ask/Ask.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/session/SessionFakes.h"
#include "app/shortcuts/Shortcuts.h"
#include "runtime/Sleep.h"
#include "shortcuts/HotkeyTestHarness.h"

namespace tavrin::app::testing {

// An app state, ready, over the scripted recorder, a built-in microphone (the default) and a
// Bluetooth headset; with a backend configuration when asked, and a desktop of the test's own
// for a key press when given (else pressDesktop).
struct SessionHarness {
  explicit SessionHarness(bool bluetoothDefault = false, bool withBackend = false,
                          std::shared_ptr<KeyPressDesktop> ownDesktop = nullptr) {
    kit.useLogOnVirtualClock(false);
    if (withBackend) kit.services.tavrinAppConfig = testAppConfig();
    kit.services.keyPressDesktop = ownDesktop ? std::move(ownDesktop) : pressDesktop.desktop;
    kit.services.soundCueLoader = soundCues;
    kit.services.recorder = recorder;
    kit.devices->setDevices({builtIn, headset}, bluetoothDefault ? headset.id : builtIn.id);
    state = kit.make();
    state->setSessionNeighbours(neighbours);
    CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);
  }
  ~SessionHarness() {
    state.reset();
    // Tasks still waiting on the virtual clock end here, so nothing outlives the executor.
    kit.main.advance(std::chrono::seconds(10));
  }
  SessionHarness(const SessionHarness&) = delete;
  SessionHarness& operator=(const SessionHarness&) = delete;

  void advance(runtime::Duration by) { kit.main.advance(by); }
  // Signed in with a session fresh enough for the backend, Ask on.
  void signInForAsk() {
    const auto now = kit.main.clock().now();
    state->account().tavrinAccountStatus = app::TavrinAccountStatus::signedIn;
    state->account().tavrinAccount =
        backend::TavrinAccountSnapshot{"acct", "me@example.com", std::nullopt, {}, {}};
    state->account().tavrinBackendSession =
        backend::TavrinBackendSession{"a", "r", now + std::chrono::hours(1), now + std::chrono::hours(2)};
    state->account().tavrinLastValidatedAt = now;
    state->ask().setCommandModeEnabled(true);
  }
  // The shortcut listener with the session's handlers, fed by the fake tap.
  void listen() {
    state->shortcuts().installHotkeyHandlers();
    ASSERT_TRUE(
        state->shortcuts().hotkeyManager().startListening(state->shortcuts().validateShortcutBindings()));
  }
  void pressKey(shortcuts::KeyCode key) {
    kit.taps.last->send(keyboard.press(key));
    kit.main.runUntilIdle();
  }
  void releaseKey(shortcuts::KeyCode key) {
    kit.taps.last->send(keyboard.release(key));
    kit.main.runUntilIdle();
  }
  // A key that is no modifier (a letter) typed: its down and up events.
  void typeKey(shortcuts::KeyCode key) {
    kit.taps.last->send(keyboard.down(key));
    kit.main.runUntilIdle();
    kit.taps.last->send(keyboard.up(key));
    kit.main.runUntilIdle();
  }
  // Delivers audio and lets the arming poll see it.
  void deliverAndArm(std::size_t count = 1600) {
    recorder->deliver(count);
    advance(std::chrono::milliseconds(50));
  }
  std::vector<foundation::DiagnosticLog::Entry> records(std::string_view code) { return kit.records(code); }
  std::string metadata(std::string_view code, const std::string& key) {
    const auto found = records(code);
    if (found.empty()) return "<none>";
    const auto at = found.back().metadata.find(key);
    return at == found.back().metadata.end() ? "<absent>" : at->second;
  }

  KeyPressDesktopFakes pressDesktop;
  std::shared_ptr<RecordingSoundCues> soundCues = std::make_shared<RecordingSoundCues>();
  audio::AudioInputDeviceInfo builtIn = testInputDevice(1, "Built-in Microphone", true, false);
  audio::AudioInputDeviceInfo headset = testInputDevice(7, "Headset", false, true);
  AppStateKit kit;
  std::shared_ptr<ScriptedAudioRecording> recorder = std::make_shared<ScriptedAudioRecording>();
  std::shared_ptr<RecordingNeighbours> neighbours = std::make_shared<RecordingNeighbours>();
  std::shared_ptr<AppState> state;
  shortcuts::TestKeyboard keyboard;
};

}  // namespace tavrin::app::testing
