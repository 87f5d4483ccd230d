// The audio input's picture of the microphones: the refresh that publishes the devices and
// the default input, the titles of the two automatic choices, and the sound server's device
// listener, which tells a default-input change from a device-list change. Main executor,
// except the listener's report, which is handed to it first.
#include "app/audio/AudioInput.h"

#include <algorithm>
#include <utility>

namespace tavrin::app {

AudioInput::AudioInput(Services services)
    : main_(services.main),
      devices_(std::move(services.devices)),
      recorder_(std::move(services.recorder)),
      controlPlane_(services.controlPlane),
      systemAudioMuter_(std::move(services.systemAudioMuter)),
      neighbours_(std::move(services.neighbours)),
      log_(std::move(services.log)) {}

void AudioInput::refreshInputDevices() {
  std::vector<audio::AudioInputDeviceInfo> devices;
  std::optional<audio::AudioInputDeviceInfo> defaultDevice;
  try {
    devices = devices_->availableInputDevices();
    defaultDevice = devices_->defaultInputDevice();
  } catch (const std::exception& error) {
    log_.warning("audio.input.refresh.failed", "Failed to refresh input devices", kInputLogCategory,
                 {{"error", error.what()}});
    return;
  }
  publishInputDevices(std::move(devices), defaultDevice);
}

// A failed query keeps the list we had: a capture's route is then judged by what was last known.
runtime::Task<> AudioInput::refreshInputDevicesAsync() {
  try {
    auto devices = devices_->availableInputDevices();
    const auto defaultDevice = devices_->defaultInputDevice();
    publishInputDevices(std::move(devices), defaultDevice);
  } catch (const audio::DeviceError& error) {
    log_.warning("audio.devices.refresh_failed", "Could not list input devices; keeping the last known list",
                 kInputLogCategory, {{"error", error.what()}});
  }
  co_return;
}

void AudioInput::publishInputDevices(std::vector<audio::AudioInputDeviceInfo> devices,
                                     const std::optional<audio::AudioInputDeviceInfo>& defaultDevice) {
  availableInputDevices = std::move(devices);
  activeInputDeviceID = defaultDevice ? std::optional(defaultDevice->id) : std::nullopt;
  activeInputDeviceName = defaultDevice ? defaultDevice->name : std::string("Unknown");
  activeInputDeviceUID = defaultDevice ? defaultDevice->uid : std::string("unknown");
  activeInputIsBuiltIn = defaultDevice && defaultDevice->isBuiltIn;
}

std::optional<audio::AudioInputDeviceInfo> AudioInput::activeInputDevice() const {
  const auto& id = activeInputDeviceID.get();
  if (!id) return std::nullopt;
  const auto& devices = availableInputDevices.get();
  const auto found = std::ranges::find(devices, *id, &audio::AudioInputDeviceInfo::id);
  if (found == devices.end()) return std::nullopt;
  return *found;
}

std::string AudioInput::systemDefaultInputTitle() const {
  if (!activeInputDeviceID.get()) return "System Default";
  return "System Default (" + activeInputDeviceName.get() + ")";
}

std::string AudioInput::automaticInputTitle() const {
  const auto active = activeInputDevice();
  if (!active) return "Automatic";
  if (active->isBluetooth) {
    const auto& devices = availableInputDevices.get();
    const auto builtIn = std::ranges::find_if(devices, [](const audio::AudioInputDeviceInfo& device) {
      return device.isBuiltIn && device.isAvailable;
    });
    if (builtIn != devices.end()) return "Automatic (" + builtIn->name + ")";
  }
  return "Automatic (" + active->name + ")";
}

void AudioInput::installAudioDeviceListeners() {
  if (deviceChangeListener_) return;
  try {
    observedInputDevices_ = devices_->availableInputDevices();
    const auto current = devices_->defaultInputDevice();
    observedDefaultInputUID_ = current ? std::optional(current->uid) : std::nullopt;
  } catch (const std::exception& error) {
    // A sound server that starts later is reported through the same listener, as a change
    // from no devices to its own.
    log_.warning("audio.device_listener.device_list_failed", "Failed to install device-list listener",
                 kInputLogCategory, {{"status", error.what()}});
  }
  // The report may come from any thread: handled on the main executor while this object lives.
  deviceChangeListener_ = devices_->observeDeviceChanges([&main = main_, weak = weak_from_this()] {
    main.post([weak] {
      if (auto self = weak.lock()) self->handleSoundServerDeviceReport();
    });
  });
}

void AudioInput::stopAudioDeviceListeners() { deviceChangeListener_.reset(); }

void AudioInput::handleSoundServerDeviceReport() {
  std::vector<audio::AudioInputDeviceInfo> devices;
  std::optional<std::string> defaultUID;
  try {
    devices = devices_->availableInputDevices();
    if (const auto current = devices_->defaultInputDevice()) defaultUID = current->uid;
  } catch (const std::exception&) {
    // The server is going or gone: its return is a device change of its own.
    return;
  }
  // A report that changes neither (a volume change, our own stream starting) is no device change.
  const bool listChanged = devices != observedInputDevices_;
  const bool defaultChanged = defaultUID != observedDefaultInputUID_;
  observedInputDevices_ = std::move(devices);
  observedDefaultInputUID_ = std::move(defaultUID);
  if (defaultChanged) handleDefaultInputDeviceChanged();
  if (listChanged) handleInputDeviceListChanged();
}

void AudioInput::cancelTasks() {
  if (deviceChangeDebounceTask) deviceChangeDebounceTask->cancel();
}

}  // namespace tavrin::app
