#pragma once
// What one capture start carries from its request through its attempts to arming: the
// starter's inputs, fixed when the attempt's task is made, and what the attempt learned on
// the way (the route, its start generation, the warm unit). Plain values; main executor.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/state/AppStateEnums.h"
#include "audio/AudioRoute.h"
#include "foundation/Uuid.h"
#include "runtime/Clock.h"

namespace tavrin::app {

struct CaptureStartInputs {
  bool isPushToTalk = false;
  RecordingMode mode = RecordingMode::none;
  // The attempt the start belongs to; none: no staleness check by identity.
  std::optional<foundation::Uuid> attemptID;
  runtime::WallTime requestedAt{};
  bool requestedSkipStartSound = false;
  int retryOrdinal = 0;
  // Run once the capture is armed.
  std::function<void()> onArmed;

  std::string contextText() const { return isPushToTalk ? "ptt" : "toggle"; }
};

// The attempt's findings handed to arming.
struct StartedCapture {
  CaptureStartInputs inputs;
  audio::AudioRouteSnapshot route;
  std::uint64_t captureStartGeneration = 0;
  bool usingWarmEngine = false;
  std::int64_t routeQuietWaitMs = 0;
  runtime::MonotonicTime engineStartedAt{};
  std::optional<audio::AudioDeviceID> boundInputDeviceID;
};

}  // namespace tavrin::app

namespace tavrin::app {

// The device a route records from: the actual one, else the system default, else the
// intended one.
inline const audio::AudioInputDeviceInfo& routeDevice(const audio::AudioRouteSnapshot& route) {
  if (route.actualRouteDevice) return *route.actualRouteDevice;
  if (route.systemDefaultDevice) return *route.systemDefaultDevice;
  return route.intendedCaptureDevice.device;
}

}  // namespace tavrin::app
