#include "platform/pulse/PulseAudioInputDeviceManager.h"

#include <pulse/pulseaudio.h>

#include <cstring>

#include "audio/InputDeviceListing.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseQueries.h"

namespace tavrin::platform::pulse {

namespace {
// The app asks for the devices on its main thread: a server that hangs must not hang the app.
constexpr std::chrono::milliseconds kDeviceQueryLimit{500};
}  // namespace

PulseAudioInputDeviceManager::PulseAudioInputDeviceManager(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

std::vector<audio::AudioInputDeviceInfo> PulseAudioInputDeviceManager::availableInputDevices() {
  if (!connection_) throw audio::DeviceError("pa_context_connect", -PA_ERR_CONNECTIONREFUSED);
  std::vector<audio::AudioInputDeviceInfo> devices;
  try {
    for (const auto& source : listSources(*connection_, kDeviceQueryLimit)) {
      if (source.isMonitor) continue;
      devices.push_back(audio::describeInputDevice(
          {source.index, source.name, source.description, source.isAlive, source.transport}));
    }
  } catch (const PulseError& error) {
    throw audio::DeviceError(error.operation, -error.code);
  }
  audio::sortInputDevices(devices);
  return devices;
}

std::optional<audio::AudioInputDeviceInfo> PulseAudioInputDeviceManager::defaultInputDevice() {
  if (!connection_) throw audio::DeviceError("pa_context_connect", -PA_ERR_CONNECTIONREFUSED);
  std::string defaultName;
  try {
    defaultName = serverDefaults(*connection_, kDeviceQueryLimit).defaultSourceName;
  } catch (const PulseError& error) {
    throw audio::DeviceError(error.operation, -error.code);
  }
  for (auto& device : availableInputDevices())
    if (device.uid == defaultName) return device;
  return std::nullopt;
}

runtime::Subscription PulseAudioInputDeviceManager::observeDeviceChanges(std::function<void()> onChange) {
  if (!connection_) return {};
  return connection_->observeEvents(
      [onChange = std::move(onChange)](unsigned facility, unsigned, std::uint32_t) {
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SERVER) onChange();
      });
}

audio::MicrophoneAuthorization PulseAudioInputDeviceManager::microphoneAuthorization() {
  return pulse::microphoneAuthorization(connection_.get());
}

}  // namespace tavrin::platform::pulse
