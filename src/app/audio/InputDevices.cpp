// The app state's picture of the microphones and what a change of the audio hardware means
// for dictation: the refresh that publishes the devices, the 0.5 s debounce of change
// reports, the classification of a change, and the stop of a warm engine the change makes
// stale. Main executor.
#include <algorithm>
#include <cstdio>

#include "app/AppState.h"
#include "foundation/JsonEnum.h"
#include "runtime/Sleep.h"

namespace tavrin::app {

namespace {

using audio::AudioInputDeviceInfo;
using audio::AudioRouteSnapshot;
using Classification = audio::DeviceChangeClassification;
using Metadata = foundation::DiagnosticLog::Metadata;

constexpr std::string_view kDeviceLogCategory = "audio";
constexpr auto kDeviceChangeDebounce = std::chrono::milliseconds(500);

std::string boolText(bool value) { return value ? "true" : "false"; }

// The device a snapshot records from: the actual route, else the system default.
const AudioInputDeviceInfo* snapshotRouteDevice(const AudioRouteSnapshot& snapshot) {
  if (snapshot.actualRouteDevice) return &*snapshot.actualRouteDevice;
  if (snapshot.systemDefaultDevice) return &*snapshot.systemDefaultDevice;
  return nullptr;
}

std::string snapshotRouteUID(const AudioRouteSnapshot& snapshot) {
  const auto* device = snapshotRouteDevice(snapshot);
  return device ? device->uid : "unknown";
}

std::string_view intendedDeviceKindName(audio::IntendedCaptureDevice::Kind kind) {
  switch (kind) {
    case audio::IntendedCaptureDevice::Kind::automaticBuiltInFallback:
      return "automaticBuiltInFallback";
    case audio::IntendedCaptureDevice::Kind::systemDefaultSnapshot:
      return "systemDefaultSnapshot";
    case audio::IntendedCaptureDevice::Kind::explicitDevice:
      return "explicitDevice";
  }
  return "systemDefaultSnapshot";
}

// Holds the app state only once the pause is over, so a pending debounce never keeps it alive.
runtime::Task<> debounceDeviceChange(std::weak_ptr<AppState> weak, AppState::AudioResetReason reason) {
  co_await runtime::sleep(kDeviceChangeDebounce);
  if (runtime::isCancelled()) co_return;
  auto self = weak.lock();
  if (!self) co_return;
  self->handleDebouncedDeviceChange(reason);
  self->deviceChangeDebounceTask.reset();
}

}  // namespace

void AppState::refreshInputDevices() {
  std::vector<AudioInputDeviceInfo> devices;
  std::optional<AudioInputDeviceInfo> defaultDevice;
  try {
    devices = audioInputDeviceManager_->availableInputDevices();
    defaultDevice = audioInputDeviceManager_->defaultInputDevice();
  } catch (const std::exception& error) {
    logWarning("audio.input.refresh.failed", "Failed to refresh input devices", kDeviceLogCategory,
               {{"error", error.what()}});
    return;
  }
  availableInputDevices = std::move(devices);
  activeInputDeviceID = defaultDevice ? std::optional(defaultDevice->id) : std::nullopt;
  activeInputDeviceName = defaultDevice ? defaultDevice->name : std::string("Unknown");
  activeInputDeviceUID = defaultDevice ? defaultDevice->uid : std::string("unknown");
  activeInputIsBuiltIn = defaultDevice && defaultDevice->isBuiltIn;
}

void AppState::handleDefaultInputDeviceChanged() {
  logInfo("audio.device.default_input_changed", "Default input device changed (debouncing)", kDeviceLogCategory);
  scheduleDebouncedDeviceChange(AudioResetReason::defaultInputChanged);
}

void AppState::handleInputDeviceListChanged() {
  logInfo("audio.device.list_changed", "Audio device list changed (debouncing)", kDeviceLogCategory);
  scheduleDebouncedDeviceChange(AudioResetReason::deviceListChanged);
}

void AppState::scheduleDebouncedDeviceChange(AudioResetReason reason) {
  if (deviceChangeDebounceTask) deviceChangeDebounceTask->cancel();
  deviceChangeDebounceTask = runtime::spawn(main_, debounceDeviceChange(weak_from_this(), reason));
}

void AppState::handleDebouncedDeviceChange(AudioResetReason reason) {
  const std::string previousUID = activeInputDeviceUID.get();
  refreshInputDevices();
  const bool inputChanged = activeInputDeviceUID.get() != previousUID;
  noteBluetoothRouteChange(reason);
  const auto decision = classifyDeviceChange(reason, previousUID);

  Metadata metadata{{"activeDevice", activeInputDeviceName.get()},
                    {"activeUID", activeInputDeviceUID.get()},
                    {"deviceCount", std::to_string(availableInputDevices.get().size())},
                    {"inputChanged", boolText(inputChanged)},
                    {"reason", std::string(foundation::wireValue(reason))},
                    {"classification", std::string(foundation::wireValue(decision.classification))},
                    {"classificationReason", decision.reason}};
  if (decision.actualRouteStillAvailable)
    metadata["automaticFallbackActualRouteStillAvailable"] = boolText(*decision.actualRouteStillAvailable);
  for (auto& [key, value] : routeDiagnosticsMetadata()) metadata[key] = value;
  logInfo("audio.device.debounced_change", "Handling debounced device change", kDeviceLogCategory, metadata);

  if (decision.classification == Classification::topologyNoise) {
    logInfo("audio.device.debounced_change.ignored", "Device change classified as topology noise",
            kDeviceLogCategory, metadata);
    if (decision.reason == "automatic_fallback_actual_route_available")
      logInfo(
          "audio.input.automatic_fallback.ignored_default_route_event",
          "Automatic built-in fallback ignored system-default route noise while bound mic stayed available",
          kDeviceLogCategory, metadata);
    const auto active = activeInputDevice();
    if (!sessionSelectedInputDeviceID && state.get() != State::recording && active) {
      // Idle on the default input: the snapshot follows the default so the next capture's
      // metadata describes the route it will use.
      AudioRouteSnapshot snapshot;
      snapshot.routePolicy = microphoneSelection.kind == audio::MicrophoneSelectionOption::Kind::automatic
                                 ? audio::CaptureRoutePolicy::automaticSystemDefault
                                 : audio::CaptureRoutePolicy::systemDefault;
      snapshot.intendedCaptureDevice = {audio::IntendedCaptureDevice::Kind::systemDefaultSnapshot, *active};
      snapshot.systemDefaultDevice = *active;
      snapshot.actualRouteDevice = *active;
      if (const auto route = recorder_->currentRouteDiagnostics()) {
        snapshot.actualSampleRate = route->sampleRate;
        snapshot.actualChannelCount = route->channelCount;
      }
      snapshot.topologyGeneration = audioControlPlane_.topologyGeneration();
      audioControlPlane_.replaceRouteSnapshot(std::move(snapshot));
    }
    return;
  }

  invalidateWarmEngine("device_change:" + std::string(foundation::wireValue(decision.classification)));
  audioControlPlane_.recordTopologyChange();
  if (audioPreflightTask && !audioPreflightTask->isDone())
    logInfo("audio.preflight.interrupted_topology", "Audio preflight invalidated by topology change",
            kDeviceLogCategory, metadata);
  handleAudioLifecycleEvent(reason);
}

AppState::DeviceChangeDecision AppState::classifyDeviceChange(AudioResetReason reason,
                                                              std::string_view previousUID) const {
  const bool recording = state.get() == State::recording;
  const auto& snapshot = audioControlPlane_.routeSnapshot();
  const auto& devices = availableInputDevices.get();
  const bool unchanged = activeInputDeviceUID.get() == previousUID;

  if (recording && snapshot && snapshot->routePolicy == audio::CaptureRoutePolicy::automaticBuiltInFallback) {
    if (isSnapshotRouteDeviceAvailable(*snapshot))
      return {Classification::topologyNoise, "automatic_fallback_actual_route_available", true};
    return {Classification::deviceUnavailable, "automatic_fallback_actual_route_unavailable", false};
  }
  if (recording && !snapshot && recordingStartupState == RecordingStartupState::arming)
    return {Classification::topologyNoise, "arming_before_route_resolved", std::nullopt};
  // A recording bound to a microphone the user chose keeps recording from it whatever the
  // default does, so only that device's disappearance (the rows below) may end it.
  if (recording && snapshot && snapshot->routePolicy == audio::CaptureRoutePolicy::explicit_ &&
      isSnapshotRouteDeviceAvailable(*snapshot))
    return {Classification::topologyNoise, "explicit_route_available", std::nullopt};
  if (devices.empty() || !activeInputDeviceID.get())
    return {Classification::deviceUnavailable, "no_available_default_input", std::nullopt};
  if (sessionSelectedInputDeviceID) {
    const bool present = std::ranges::any_of(devices, [&](const AudioInputDeviceInfo& device) {
      return device.id == *sessionSelectedInputDeviceID && device.isAvailable;
    });
    if (!present) return {Classification::deviceUnavailable, "selected_device_unavailable", std::nullopt};
  }
  if (recording) {
    if (!snapshot || snapshotRouteUID(*snapshot) == activeInputDeviceUID.get()) {
      if (unchanged) return {Classification::topologyNoise, "recording_topology_noise", std::nullopt};
      return {Classification::activeRouteChanged, "active_input_changed", std::nullopt};
    }
    return {Classification::activeRouteChanged, "actual_route_mismatch", std::nullopt};
  }
  if (sessionSelectedInputDeviceID) return {Classification::topologyNoise, "topology_noise", std::nullopt};
  if (reason == AudioResetReason::defaultInputChanged)
    return {Classification::defaultChanged, "default_input_changed", std::nullopt};
  if (!unchanged) return {Classification::defaultChanged, "active_default_changed", std::nullopt};
  return {Classification::topologyNoise, "topology_noise", std::nullopt};
}

bool AppState::isSnapshotRouteDeviceAvailable(const AudioRouteSnapshot& snapshot) const {
  const std::string uid = snapshotRouteUID(snapshot);
  const auto& devices = availableInputDevices.get();
  const auto found = std::ranges::find(devices, uid, &AudioInputDeviceInfo::uid);
  return found != devices.end() && found->isAvailable;
}

void AppState::noteBluetoothRouteChange(AudioResetReason reason) {
  const auto active = activeInputDevice();
  const auto& snapshot = audioControlPlane_.routeSnapshot();
  if (reason == AudioResetReason::defaultInputChanged || (active && active->isBluetooth) ||
      (snapshot && snapshot->systemDefaultDevice && snapshot->systemDefaultDevice->isBluetooth))
    lastBluetoothRouteChangeAt = main_.clock().now();
}

void AppState::invalidateWarmEngine(std::string_view reason) {
  clearWarmEngineRoute();
  if (state.get() == State::recording) return;
  if (!recorder_->hasLiveUnit()) return;
  recorder_->stopRecording();
  recorder_->setMeterOnly(false);
  logInfo("audio.warm_engine.invalidated", "Stopped warm audio engine", kDeviceLogCategory,
          {{"reason", std::string(reason)}});
}

Metadata AppState::routeDiagnosticsMetadata(const std::optional<AudioRouteSnapshot>& given) const {
  const auto& snapshot = given ? given : audioControlPlane_.routeSnapshot();
  if (!snapshot) return {};
  const auto& intended = snapshot->intendedCaptureDevice;
  const auto& systemDefault = snapshot->systemDefaultDevice;
  const auto* route = snapshotRouteDevice(*snapshot);
  const bool isBluetooth = route ? route->isBluetooth : intended.device.isBluetooth;
  Metadata metadata{
      {"routeGeneration", std::to_string(snapshot->topologyGeneration)},
      {"routePolicy", std::string(foundation::wireValue(snapshot->routePolicy))},
      {"intendedDeviceKind", std::string(intendedDeviceKindName(intended.kind))},
      {"intendedDeviceName", intended.device.name},
      {"intendedDeviceUID", intended.device.uid},
      {"systemDefaultName", systemDefault ? systemDefault->name : "Unknown"},
      {"systemDefaultUID", systemDefault ? systemDefault->uid : "unknown"},
      {"actualRouteName", route ? route->name : "Unknown"},
      {"actualRouteUID", route ? route->uid : "unknown"},
      {"actualRouteIsBluetooth", boolText(isBluetooth)},
      {"isBluetooth", boolText(isBluetooth)},
  };
  if (snapshot->actualSampleRate) {
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.0f", *snapshot->actualSampleRate);
    metadata["sampleRate"] = rate;
  }
  if (snapshot->actualChannelCount) metadata["channelCount"] = std::to_string(*snapshot->actualChannelCount);
  return metadata;
}

}  // namespace tavrin::app
