#pragma once
// The test kit's app state on a real sound server, as the entry builds it: one connection, the
// device manager on it, and the recorder's units, the output controller and the cues left for
// the app state to make on it. Test code only; main thread.

#include <memory>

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

}  // namespace tavrin::app::testing
