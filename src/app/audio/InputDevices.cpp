// What a change of the audio hardware means for dictation: the 0.5 s debounce of change
// reports, the classification of a change, the idle route that follows the default input, and
// the route metadata of the log. A change that matters goes to the neighbours as an audio
// lifecycle event. Main executor.
#include <algorithm>
#include <cstdio>

#include "app/audio/AudioInput.h"
#include "foundation/JsonEnum.h"
#include "runtime/Sleep.h"

namespace tavrin::app {

namespace {

using audio::AudioInputDeviceInfo;
using audio::AudioRouteSnapshot;
using Classification = audio::DeviceChangeClassification;
using Metadata = foundation::DiagnosticLog::Metadata;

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

// Holds the audio input only once the pause is over, so a pending debounce never keeps it alive.
runtime::Task<> debounceDeviceChange(std::weak_ptr<AudioInput> weak, AudioResetReason reason) {
  co_await runtime::sleep(kDeviceChangeDebounce);
  if (runtime::isCancelled()) co_return;
  auto self = weak.lock();
  if (!self) co_return;
  self->handleDebouncedDeviceChange(reason);
  self->deviceChangeDebounceTask.reset();
}

}  // namespace

void AudioInput::handleDefaultInputDeviceChanged() {
  log_.info("audio.device.default_input_changed", "Default input device changed (debouncing)",
            kInputLogCategory);
  scheduleDebouncedDeviceChange(AudioResetReason::defaultInputChanged);
}

void AudioInput::handleInputDeviceListChanged() {
  log_.info("audio.device.list_changed", "Audio device list changed (debouncing)", kInputLogCategory);
  scheduleDebouncedDeviceChange(AudioResetReason::deviceListChanged);
}

void AudioInput::scheduleDebouncedDeviceChange(AudioResetReason reason) {
  if (deviceChangeDebounceTask) deviceChangeDebounceTask->cancel();
  deviceChangeDebounceTask = runtime::spawn(main_, debounceDeviceChange(weak_from_this(), reason));
}

void AudioInput::handleDebouncedDeviceChange(AudioResetReason reason) {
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
  log_.info("audio.device.debounced_change", "Handling debounced device change", kInputLogCategory, metadata);

  if (decision.classification == Classification::topologyNoise) {
    log_.info("audio.device.debounced_change.ignored", "Device change classified as topology noise",
              kInputLogCategory, metadata);
    if (decision.reason == "automatic_fallback_actual_route_available")
      log_.info(
          "audio.input.automatic_fallback.ignored_default_route_event",
          "Automatic built-in fallback ignored system-default route noise while bound mic stayed available",
          kInputLogCategory, metadata);
    const auto active = activeInputDevice();
    if (!sessionSelectedInputDeviceID && !neighbours_->isRecording() && active) {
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
      snapshot.topologyGeneration = controlPlane_.topologyGeneration();
      controlPlane_.replaceRouteSnapshot(std::move(snapshot));
    }
    return;
  }

  invalidateWarmEngine("device_change:" + std::string(foundation::wireValue(decision.classification)));
  controlPlane_.recordTopologyChange();
  neighbours_->handleAudioLifecycleEvent(reason);
}

AudioInput::DeviceChangeDecision AudioInput::classifyDeviceChange(AudioResetReason reason,
                                                                  std::string_view previousUID) const {
  const bool recording = neighbours_->isRecording();
  const auto& snapshot = controlPlane_.routeSnapshot();
  const auto& devices = availableInputDevices.get();
  const bool unchanged = activeInputDeviceUID.get() == previousUID;

  if (recording && snapshot && snapshot->routePolicy == audio::CaptureRoutePolicy::automaticBuiltInFallback) {
    if (isSnapshotRouteDeviceAvailable(*snapshot))
      return {Classification::topologyNoise, "automatic_fallback_actual_route_available", true};
    return {Classification::deviceUnavailable, "automatic_fallback_actual_route_unavailable", false};
  }
  if (recording && !snapshot && neighbours_->isCaptureArming())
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

bool AudioInput::isSnapshotRouteDeviceAvailable(const AudioRouteSnapshot& snapshot) const {
  const std::string uid = snapshotRouteUID(snapshot);
  const auto& devices = availableInputDevices.get();
  const auto found = std::ranges::find(devices, uid, &AudioInputDeviceInfo::uid);
  return found != devices.end() && found->isAvailable;
}

void AudioInput::noteBluetoothRouteChange(AudioResetReason reason) {
  const auto active = activeInputDevice();
  const auto& snapshot = controlPlane_.routeSnapshot();
  if (reason == AudioResetReason::defaultInputChanged || (active && active->isBluetooth) ||
      (snapshot && snapshot->systemDefaultDevice && snapshot->systemDefaultDevice->isBluetooth))
    lastBluetoothRouteChangeAt = main_.clock().now();
}

Metadata AudioInput::routeDiagnosticsMetadata(const std::optional<AudioRouteSnapshot>& given) const {
  const auto& snapshot = given ? given : controlPlane_.routeSnapshot();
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
