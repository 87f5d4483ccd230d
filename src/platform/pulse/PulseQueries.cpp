#include "platform/pulse/PulseQueries.h"

#include <pulse/pulseaudio.h>

#include "platform/pulse/PulseConnection.h"

namespace tavrin::platform::pulse {
namespace {

std::string property(const pa_proplist* properties, const char* key) {
  const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
  return value ? value : "";
}

std::optional<audio::InputTransport> transport(const pa_proplist* properties) {
  const std::string bus = property(properties, PA_PROP_DEVICE_BUS);
  const std::string formFactor = property(properties, PA_PROP_DEVICE_FORM_FACTOR);
  if (bus == "bluetooth") return audio::InputTransport::bluetooth;
  if (formFactor == "internal" || bus == "pci" || bus == "platform" || bus == "isa")
    return audio::InputTransport::builtIn;
  if (!bus.empty() || !formFactor.empty()) return audio::InputTransport::other;
  return std::nullopt;
}

template <class Record>
struct Collector {
  PulseConnection* connection;
  std::vector<Record> records;
  bool failed = false;
};

}  // namespace

std::vector<SourceDescription> listSources(PulseConnection& connection,
                                           std::optional<std::chrono::milliseconds> limit) {
  Collector<SourceDescription> collector{&connection, {}};
  PulseConnection::Lock lock(connection);
  auto* operation = pa_context_get_source_info_list(
      connection.context(),
      [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto& c = *static_cast<Collector<SourceDescription>*>(data);
        if (eol) {
          c.failed = eol < 0;
          c.connection->signal();
          return;
        }
        SourceDescription source;
        source.index = info->index;
        source.name = info->name ? info->name : "";
        if (info->description) source.description = info->description;
        source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
        source.isAlive = !(info->active_port && info->active_port->available == PA_PORT_AVAILABLE_NO);
        source.transport = transport(info->proplist);
        source.sampleRate = info->sample_spec.rate;
        source.channelCount = info->sample_spec.channels;
        c.records.push_back(std::move(source));
      },
      &collector);
  connection.await(operation, "pa_context_get_source_info_list", limit);
  if (collector.failed) throw PulseError("pa_context_get_source_info_list", connection.lastError());
  return std::move(collector.records);
}

std::vector<SinkDescription> listSinks(PulseConnection& connection) {
  Collector<SinkDescription> collector{&connection, {}};
  PulseConnection::Lock lock(connection);
  auto* operation = pa_context_get_sink_info_list(
      connection.context(),
      [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto& c = *static_cast<Collector<SinkDescription>*>(data);
        if (eol) {
          c.failed = eol < 0;
          c.connection->signal();
          return;
        }
        SinkDescription sink;
        sink.index = info->index;
        sink.name = info->name ? info->name : "";
        if (info->description) sink.description = info->description;
        sink.isRunning = info->state == PA_SINK_RUNNING;
        sink.isMuted = info->mute != 0;
        for (std::uint8_t i = 0; i < info->volume.channels; ++i)
          sink.channelVolumes.push_back(info->volume.values[i]);
        c.records.push_back(std::move(sink));
      },
      &collector);
  connection.await(operation, "pa_context_get_sink_info_list");
  if (collector.failed) throw PulseError("pa_context_get_sink_info_list", connection.lastError());
  return std::move(collector.records);
}

ServerDefaults serverDefaults(PulseConnection& connection, std::optional<std::chrono::milliseconds> limit) {
  struct Result {
    PulseConnection* connection;
    ServerDefaults defaults;
  } result{&connection, {}};
  PulseConnection::Lock lock(connection);
  auto* operation = pa_context_get_server_info(
      connection.context(),
      [](pa_context*, const pa_server_info* info, void* data) {
        auto& r = *static_cast<Result*>(data);
        if (info) {
          if (info->default_source_name) r.defaults.defaultSourceName = info->default_source_name;
          if (info->default_sink_name) r.defaults.defaultSinkName = info->default_sink_name;
        }
        r.connection->signal();
      },
      &result);
  connection.await(operation, "pa_context_get_server_info", limit);
  return result.defaults;
}

audio::MicrophoneAuthorization microphoneAuthorization(PulseConnection* connection) {
  return connection && connection->isConnected() ? audio::MicrophoneAuthorization::authorized
                                                 : audio::MicrophoneAuthorization::denied;
}

}  // namespace tavrin::platform::pulse
