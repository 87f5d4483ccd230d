#include "audio/FakeSystemAudioOutput.h"

#include <algorithm>

namespace tavrin::audio {

void FakeSystemAudioOutput::addDevice(Device device) {
  devices_.push_back(std::move(device));
  Observers::deliver(observers_->snapshot());
}

void FakeSystemAudioOutput::removeDevice(const std::string& uid) {
  std::erase_if(devices_, [&](const Device& d) { return d.description.uid == uid; });
  Observers::deliver(observers_->snapshot());
}

void FakeSystemAudioOutput::setDefault(std::optional<std::string> uid) { defaultUID_ = std::move(uid); }

FakeSystemAudioOutput::Device* FakeSystemAudioOutput::find(const std::string& uid) {
  for (auto& device : devices_)
    if (device.description.uid == uid) return &device;
  return nullptr;
}

FakeSystemAudioOutput::Device* FakeSystemAudioOutput::byID(std::uint32_t id) {
  for (auto& device : devices_)
    if (device.description.id == id) return &device;
  return nullptr;
}

void FakeSystemAudioOutput::check(const std::string& operation) const {
  if (failingOperations.contains(operation)) throw SystemAudioAccessError(operation, -1);
}

OutputDeviceDescription FakeSystemAudioOutput::defaultOutputDevice() {
  check("read_default_output");
  const Device* device = defaultUID_ ? find(*defaultUID_) : nullptr;
  if (!device) throw SystemAudioAccessError("read_default_output", -1);
  return device->description;
}

std::optional<OutputDeviceDescription> FakeSystemAudioOutput::device(const std::string& uid) {
  check("read_device_list");
  const Device* device = find(uid);
  if (!device) return std::nullopt;
  return device->description;
}

std::optional<bool> FakeSystemAudioOutput::isRunningSomewhere(std::uint32_t deviceID) {
  const Device* device = byID(deviceID);
  return device ? device->running : std::nullopt;
}

std::vector<std::uint32_t> FakeSystemAudioOutput::outputChannels(std::uint32_t deviceID) {
  const Device* device = byID(deviceID);
  std::vector<std::uint32_t> channels;
  if (device)
    for (std::uint32_t c = 1; c <= device->channelVolumes.size(); ++c) channels.push_back(c);
  return channels;
}

bool FakeSystemAudioOutput::hasSettableProperty(std::uint32_t deviceID,
                                                const SystemAudioControlAddress& address) {
  const Device* device = byID(deviceID);
  if (!device) return false;
  if (address.selector == SystemAudioControlAddress::kMuteSelector)
    return address.element == SystemAudioControlAddress::kMainElement && device->mute.has_value();
  return address.element >= 1 && address.element <= device->channelVolumes.size() &&
         device->channelVolumes[address.element - 1].has_value();
}

std::uint32_t FakeSystemAudioOutput::uint32Value(std::uint32_t deviceID,
                                                 const SystemAudioControlAddress& address) {
  check("read_uint32_control");
  const Device* device = byID(deviceID);
  if (!device || !hasSettableProperty(deviceID, address))
    throw SystemAudioAccessError("read_uint32_control", -1);
  return *device->mute;
}

float FakeSystemAudioOutput::float32Value(std::uint32_t deviceID, const SystemAudioControlAddress& address) {
  check("read_float_control");
  const Device* device = byID(deviceID);
  if (!device || !hasSettableProperty(deviceID, address))
    throw SystemAudioAccessError("read_float_control", -1);
  return *device->channelVolumes[address.element - 1];
}

void FakeSystemAudioOutput::setUInt32Value(std::uint32_t deviceID, const SystemAudioControlAddress& address,
                                           std::uint32_t value) {
  check("write_uint32_control");
  Device* device = byID(deviceID);
  if (!device || !hasSettableProperty(deviceID, address))
    throw SystemAudioAccessError("write_uint32_control", -1);
  device->mute = value;
  ++writeCount;
}

void FakeSystemAudioOutput::setFloat32Value(std::uint32_t deviceID, const SystemAudioControlAddress& address,
                                            float value) {
  check("write_float_control");
  Device* device = byID(deviceID);
  if (!device || !hasSettableProperty(deviceID, address))
    throw SystemAudioAccessError("write_float_control", -1);
  if (failingChannelWrite_ == address.element) {
    failingChannelWrite_.reset();
    throw SystemAudioAccessError("write_float_control", -1);
  }
  device->channelVolumes[address.element - 1] = value;
  ++writeCount;
}

runtime::Subscription FakeSystemAudioOutput::observeDeviceChanges(std::function<void()> onChange) {
  return observers_->add(std::move(onChange));
}

}  // namespace tavrin::audio
