#pragma once
// The test kit's app state on a real sound server, as the entry builds it: one connection, the
// device manager on it, and the recorder's units, the output controller and the cues left for
// the app state to make on it. Test code only; main thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "app/AppStateTestKit.h"
#include "platform/pulse/PulseAudioInputDeviceManager.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseTestServer.h"

namespace tavrin::app::testing {

inline void useSoundServer(AppStateKit& kit, std::shared_ptr<platform::pulse::PulseConnection> connection) {
  kit.services.soundServer = connection;
  kit.services.audioInputDeviceManager =
      std::make_shared<platform::pulse::PulseAudioInputDeviceManager>(connection);
  kit.services.inputUnits = nullptr;
  kit.services.recorder = nullptr;
  kit.services.outputController = nullptr;
}

// The app state on the private daemon of scripts/with-pulse, once its microphone is authorised.
// Called from a fixture's SetUp, which goes on only without a failure or skip: without the
// daemon the test is skipped, and fails in CI, where the daemon must be there.
inline void makeOnPrivateSoundServer(AppStateKit& kit, std::shared_ptr<AppState>& state) {
  if (!platform::pulse::privateSoundServerRunning()) {
    if (std::getenv("CI") != nullptr) FAIL() << "CI must run these tests on a private PulseAudio daemon";
    GTEST_SKIP() << "needs the private PulseAudio daemon of scripts/with-pulse";
  }
  kit.useLogOnVirtualClock(false);
  useSoundServer(kit, platform::pulse::PulseConnection::start("Tavrin"));
  state = kit.make();
  ASSERT_TRUE(platform::pulse::eventually([&] {
    return state->audioInputDeviceManager().microphoneAuthorization() ==
           audio::MicrophoneAuthorization::authorized;
  }));
}

// Lets the threads of the real components (listener, buses, sound server) post to the virtual
// main loop until `condition` holds; the virtual clock follows the real one.
inline bool runMainUntil(AppStateKit& kit, const std::function<bool()>& condition,
                         std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  for (std::chrono::milliseconds waited{}; waited < limit; waited += 10ms) {
    kit.main.runUntilIdle();
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
    kit.main.advance(10ms);
  }
  return condition();
}

}  // namespace tavrin::app::testing
