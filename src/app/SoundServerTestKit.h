#pragma once
// The test kit's app state on a real sound server, as the entry builds it: one connection, the
// device manager on it, and the recorder's units, the output controller and the cues left for
// the app state to make on it. Test code only; main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/AppStateTestKit.h"
#include "platform/pulse/PulseAudioInputDeviceManager.h"
#include "platform/pulse/PulseConnection.h"

namespace tavrin::app::testing {

inline void useSoundServer(AppStateKit& kit, std::shared_ptr<platform::pulse::PulseConnection> connection) {
  kit.services.soundServer = connection;
  kit.services.audioInputDeviceManager =
      std::make_shared<platform::pulse::PulseAudioInputDeviceManager>(connection);
  kit.services.inputUnits = nullptr;
  kit.services.recorder = nullptr;
  kit.services.outputController = nullptr;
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
