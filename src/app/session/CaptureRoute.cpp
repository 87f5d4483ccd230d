// Which microphone a capture uses and when it may be chosen: the quiet period after a device
// topology or Bluetooth default-input change, the route resolution (system default, an
// explicit device, or the built-in microphone in place of a Bluetooth default in automatic
// mode) after the audio input's device refresh.
#include <algorithm>
#include <cmath>

#include "app/audio/AudioInput.h"
#include "app/session/CaptureSession.h"
#include "app/session/SessionFormat.h"
#include "runtime/Sleep.h"

namespace tavrin::app {

namespace {

constexpr double kTopologyQuietSeconds = 0.25;
constexpr double kBluetoothQuietSeconds = 1.5;

}  // namespace

std::optional<CaptureSession::RouteQuietWait> CaptureSession::routeQuietPeriodWait() const {
  const auto now = main_.clock().now();
  std::optional<std::pair<std::string, double>> best;
  auto consider = [&](const std::optional<runtime::WallTime>& since, double quiet, const char* reason) {
    if (!since) return;
    const double remaining = quiet - session_format::seconds(now - *since);
    if (remaining <= 0) return;
    if (!best || remaining > best->second) best = std::pair<std::string, double>(reason, remaining);
  };
  consider(controlPlane_.lastTopologyChangeAt(), kTopologyQuietSeconds, "topology");
  consider(audioInput_.lastBluetoothRouteChangeAt, kBluetoothQuietSeconds, "bluetooth_default_input");
  if (!best) return std::nullopt;
  return RouteQuietWait{best->first, static_cast<std::uint64_t>(std::llround(best->second * 1e9))};
}

runtime::Task<> CaptureSession::waitForCaptureRouteToSettle(std::string trigger) {
  if (audioInput_.deviceChangeDebounceTask && !audioInput_.deviceChangeDebounceTask->isDone()) {
    log_.info("audio.route.awaiting_pending_debounce",
              "Waiting for in-flight device debounce before resolving route", "audio",
              {{"trigger", trigger}});
    const auto debounce = *audioInput_.deviceChangeDebounceTask;
    auto done = debounce.untilDone();
    co_await done;
  }
  const auto wait = routeQuietPeriodWait();
  if (!wait) co_return;
  log_.info("audio.route.awaiting_quiet_period",
            "Waiting for audio route to settle before resolving capture route", "audio",
            {{"trigger", trigger},
             {"quietReason", wait->reason},
             {"remainingMs", std::to_string(std::llround(static_cast<double>(wait->nanoseconds) / 1e6))}});
  auto quiet = runtime::sleep(std::chrono::nanoseconds(wait->nanoseconds));
  co_await quiet;
}

runtime::Task<audio::AudioRouteSnapshot> CaptureSession::resolveCaptureRoute() {
  auto refresh = audioInput_.refreshInputDevicesAsync();
  co_await refresh;
  using Policy = audio::CaptureRoutePolicy;
  using Intended = audio::IntendedCaptureDevice;
  audio::AudioRouteSnapshot route;
  const auto& devices = audioInput_.availableInputDevices.get();
  enum class Logged { nothing, fallback, explicitDevice } logged = Logged::nothing;
  if (audioInput_.microphoneSelection.kind == audio::MicrophoneSelectionOption::Kind::device) {
    const auto found = std::ranges::find(devices, audioInput_.microphoneSelection.deviceID,
                                         &audio::AudioInputDeviceInfo::id);
    if (found == devices.end()) throw CaptureRouteResolutionError::intendedDeviceUnavailable(std::nullopt);
    if (!found->isAvailable) throw CaptureRouteResolutionError::intendedDeviceUnavailable(found->name);
    route.routePolicy = Policy::explicit_;
    route.intendedCaptureDevice = Intended{Intended::Kind::explicitDevice, *found};
    route.systemDefaultDevice = audioInput_.activeInputDevice();
    route.actualRouteDevice = *found;
    logged = Logged::explicitDevice;
  } else {
    const auto active = audioInput_.activeInputDevice();
    if (!active) throw CaptureRouteResolutionError::noInputDevice();
    const bool automatic =
        audioInput_.microphoneSelection.kind == audio::MicrophoneSelectionOption::Kind::automatic;
    if (automatic && active->isBluetooth) {
      const auto builtIn = std::ranges::find_if(devices, [](const audio::AudioInputDeviceInfo& device) {
        return device.isBuiltIn && device.isAvailable;
      });
      if (builtIn != devices.end()) {
        route.routePolicy = Policy::automaticBuiltInFallback;
        route.intendedCaptureDevice = Intended{Intended::Kind::automaticBuiltInFallback, *builtIn};
        route.systemDefaultDevice = *active;
        route.actualRouteDevice = *builtIn;
        logged = Logged::fallback;
      } else {
        log_.warning("audio.input.automatic_fallback.skipped",
                     "Automatic input found Bluetooth default but no built-in mic was available", "audio",
                     {{"systemDefaultName", active->name}, {"systemDefaultUID", active->uid}});
      }
    }
    if (logged != Logged::fallback) {
      route.routePolicy = automatic ? Policy::automaticSystemDefault : Policy::systemDefault;
      route.intendedCaptureDevice = Intended{Intended::Kind::systemDefaultSnapshot, *active};
      route.systemDefaultDevice = *active;
      route.actualRouteDevice = *active;
    }
  }
  if (const auto diagnostics = recorder_->currentRouteDiagnostics()) {
    route.actualSampleRate = diagnostics->sampleRate;
    route.actualChannelCount = diagnostics->channelCount;
  }
  route.topologyGeneration = controlPlane_.topologyGeneration();
  controlPlane_.replaceRouteSnapshot(route);
  if (logged == Logged::fallback) {
    log_.info("audio.input.automatic_fallback.applied",
              "Automatic input routed Tavrin capture to built-in mic while system default is Bluetooth",
              "audio", audioInput_.routeDiagnosticsMetadata(route));
  } else if (logged == Logged::explicitDevice) {
    log_.info("audio.input.explicit_bind.resolved",
              "Resolved explicit input for Tavrin-only PulseAudio binding", "audio",
              audioInput_.routeDiagnosticsMetadata(route));
  }
  co_return route;
}

}  // namespace tavrin::app
