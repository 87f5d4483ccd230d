#include "platform/pulse/PulseSystemAudioOutputController.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>

#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseQueries.h"

namespace tavrin::platform::pulse {
namespace {

using audio::SystemAudioAccessError;
using Address = audio::SystemAudioControlAddress;

std::vector<SinkDescription> sinks(PulseConnection* connection, const char* operation) {
  if (!connection) throw SystemAudioAccessError(operation, -PA_ERR_CONNECTIONREFUSED);
  try {
    return listSinks(*connection);
  } catch (const PulseError& error) {
    throw SystemAudioAccessError(operation, -error.code);
  }
}

std::optional<SinkDescription> sinkWithIndex(PulseConnection* connection, std::uint32_t index,
                                             const char* operation) {
  for (auto& sink : sinks(connection, operation))
    if (sink.index == index) return sink;
  return std::nullopt;
}

audio::OutputDeviceDescription describe(const SinkDescription& sink) {
  return {sink.index, sink.name, sink.description.empty() ? sink.name : sink.description};
}

bool isMute(const Address& address) {
  return address.selector == Address::kMuteSelector && address.element == Address::kMainElement;
}

bool isChannelVolume(const Address& address, const SinkDescription& sink) {
  return address.selector == Address::kVolumeSelector && address.element >= 1 &&
         address.element <= sink.channelVolumes.size();
}

// Runs one change on the server and waits for its acknowledgement. Throws on refusal.
template <class Start>
void change(PulseConnection& connection, const char* operation, Start start) {
  struct Outcome {
    PulseConnection* connection;
    int success = 0;
  } outcome{&connection};
  PulseConnection::Lock lock(connection);
  auto* pending = start(
      [](pa_context*, int success, void* data) {
        auto& o = *static_cast<Outcome*>(data);
        o.success = success;
        o.connection->signal();
      },
      &outcome);
  try {
    connection.await(pending, operation);
  } catch (const PulseError& error) {
    throw SystemAudioAccessError(operation, -error.code);
  }
  if (!outcome.success) throw SystemAudioAccessError(operation, -connection.lastError());
}

}  // namespace

PulseSystemAudioOutputController::PulseSystemAudioOutputController(
    std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

audio::OutputDeviceDescription PulseSystemAudioOutputController::defaultOutputDevice() {
  constexpr const char* kOperation = "read_default_output";
  if (!connection_) throw SystemAudioAccessError(kOperation, -PA_ERR_CONNECTIONREFUSED);
  std::string defaultName;
  try {
    defaultName = serverDefaults(*connection_).defaultSinkName;
  } catch (const PulseError& error) {
    throw SystemAudioAccessError(kOperation, -error.code);
  }
  for (const auto& sink : sinks(connection_.get(), kOperation))
    if (sink.name == defaultName) return describe(sink);
  throw SystemAudioAccessError(kOperation, -PA_ERR_NOENTITY);
}

std::optional<audio::OutputDeviceDescription> PulseSystemAudioOutputController::device(
    const std::string& uid) {
  for (const auto& sink : sinks(connection_.get(), "read_device_list"))
    if (sink.name == uid) return describe(sink);
  return std::nullopt;
}

std::optional<bool> PulseSystemAudioOutputController::isRunningSomewhere(std::uint32_t deviceID) {
  try {
    if (const auto sink = sinkWithIndex(connection_.get(), deviceID, "read_device_list"))
      return sink->isRunning;
  } catch (const SystemAudioAccessError&) {
  }
  return std::nullopt;
}

std::vector<std::uint32_t> PulseSystemAudioOutputController::outputChannels(std::uint32_t deviceID) {
  std::vector<std::uint32_t> channels;
  try {
    if (const auto sink = sinkWithIndex(connection_.get(), deviceID, "read_device_list"))
      for (std::uint32_t c = 1; c <= sink->channelVolumes.size(); ++c) channels.push_back(c);
  } catch (const SystemAudioAccessError&) {
  }
  return channels;
}

bool PulseSystemAudioOutputController::hasSettableProperty(std::uint32_t deviceID, const Address& address) {
  try {
    const auto sink = sinkWithIndex(connection_.get(), deviceID, "read_device_list");
    return sink && (isMute(address) || isChannelVolume(address, *sink));
  } catch (const SystemAudioAccessError&) {
    return false;
  }
}

std::uint32_t PulseSystemAudioOutputController::uint32Value(std::uint32_t deviceID, const Address& address) {
  constexpr const char* kOperation = "read_uint32_control";
  const auto sink = sinkWithIndex(connection_.get(), deviceID, kOperation);
  if (!sink) throw SystemAudioAccessError(kOperation, -PA_ERR_NOENTITY);
  if (!isMute(address)) throw SystemAudioAccessError(kOperation, -PA_ERR_NOTSUPPORTED);
  return sink->isMuted ? 1 : 0;
}

float PulseSystemAudioOutputController::float32Value(std::uint32_t deviceID, const Address& address) {
  constexpr const char* kOperation = "read_float_control";
  const auto sink = sinkWithIndex(connection_.get(), deviceID, kOperation);
  if (!sink) throw SystemAudioAccessError(kOperation, -PA_ERR_NOENTITY);
  if (!isChannelVolume(address, *sink)) throw SystemAudioAccessError(kOperation, -PA_ERR_NOTSUPPORTED);
  return static_cast<float>(sink->channelVolumes[address.element - 1]) / static_cast<float>(PA_VOLUME_NORM);
}

void PulseSystemAudioOutputController::setUInt32Value(std::uint32_t deviceID, const Address& address,
                                                      std::uint32_t value) {
  constexpr const char* kOperation = "write_uint32_control";
  if (!connection_) throw SystemAudioAccessError(kOperation, -PA_ERR_CONNECTIONREFUSED);
  if (!isMute(address)) throw SystemAudioAccessError(kOperation, -PA_ERR_NOTSUPPORTED);
  change(*connection_, kOperation, [&](pa_context_success_cb_t done, void* data) {
    return pa_context_set_sink_mute_by_index(connection_->context(), deviceID, value != 0, done, data);
  });
}

void PulseSystemAudioOutputController::setFloat32Value(std::uint32_t deviceID, const Address& address,
                                                       float value) {
  constexpr const char* kOperation = "write_float_control";
  const auto sink = sinkWithIndex(connection_.get(), deviceID, kOperation);
  if (!sink) throw SystemAudioAccessError(kOperation, -PA_ERR_NOENTITY);
  if (!isChannelVolume(address, *sink) || !std::isfinite(value) || value < 0)
    throw SystemAudioAccessError(kOperation, -PA_ERR_INVALID);
  pa_cvolume volume{};
  volume.channels = static_cast<std::uint8_t>(sink->channelVolumes.size());
  std::copy(sink->channelVolumes.begin(), sink->channelVolumes.end(), volume.values);
  volume.values[address.element - 1] = static_cast<pa_volume_t>(
      std::min<double>(std::lround(static_cast<double>(value) * PA_VOLUME_NORM), PA_VOLUME_MAX));
  change(*connection_, kOperation, [&](pa_context_success_cb_t done, void* data) {
    return pa_context_set_sink_volume_by_index(connection_->context(), deviceID, &volume, done, data);
  });
}

runtime::Subscription PulseSystemAudioOutputController::observeDeviceChanges(std::function<void()> onChange) {
  if (!connection_) return {};
  return connection_->observeEvents(
      [onChange = std::move(onChange)](unsigned facility, unsigned type, std::uint32_t) {
        if ((facility == PA_SUBSCRIPTION_EVENT_SINK && type != PA_SUBSCRIPTION_EVENT_CHANGE) ||
            facility == PA_SUBSCRIPTION_EVENT_SERVER)
          onChange();
      });
}

}  // namespace tavrin::platform::pulse
