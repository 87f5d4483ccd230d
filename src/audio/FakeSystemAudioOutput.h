#pragma once
// In-memory output devices for tests: each with an optional main-element mute and per-channel
// volumes, a playing flag, and switches that make lookups, reads or writes fail. Device
// changes are announced on demand. Main executor only, like the real controller.

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "audio/SystemAudioOutputControlling.h"
#include "runtime/ObserverList.h"

namespace tavrin::audio {

class FakeSystemAudioOutput final : public SystemAudioOutputControlling {
 public:
  struct Device {
    OutputDeviceDescription description;
    std::optional<bool> running = true;
    std::optional<std::uint32_t> mute = 0;             // none: the device has no mute control
    std::vector<std::optional<float>> channelVolumes;  // none: that channel has no settable volume
  };

  void addDevice(Device device);
  void removeDevice(const std::string& uid);  // announces the change
  void setDefault(std::optional<std::string> uid);
  Device* find(const std::string& uid);

  std::set<std::string> failingOperations;  // "read_default_output", "write_uint32_control", ...
  int writeCount = 0;
  // The next write of this channel's volume fails (a mute that fails half-way).
  void failNextVolumeWriteOnChannel(std::uint32_t channel) { failingChannelWrite_ = channel; }

  OutputDeviceDescription defaultOutputDevice() override;
  std::optional<OutputDeviceDescription> device(const std::string& uid) override;
  std::optional<bool> isRunningSomewhere(std::uint32_t deviceID) override;
  std::vector<std::uint32_t> outputChannels(std::uint32_t deviceID) override;
  bool hasSettableProperty(std::uint32_t deviceID, const SystemAudioControlAddress& address) override;
  std::uint32_t uint32Value(std::uint32_t deviceID, const SystemAudioControlAddress& address) override;
  float float32Value(std::uint32_t deviceID, const SystemAudioControlAddress& address) override;
  void setUInt32Value(std::uint32_t deviceID, const SystemAudioControlAddress& address,
                      std::uint32_t value) override;
  void setFloat32Value(std::uint32_t deviceID, const SystemAudioControlAddress& address,
                       float value) override;
  runtime::Subscription observeDeviceChanges(std::function<void()> onChange) override;

 private:
  using Observers = runtime::detail::ObserverList<std::function<void()>>;
  Device* byID(std::uint32_t id);
  void check(const std::string& operation) const;

  std::vector<Device> devices_;
  std::optional<std::string> defaultUID_;
  std::optional<std::uint32_t> failingChannelWrite_;
  std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

}  // namespace tavrin::audio
