#pragma once
// Synchronous introspection queries shared by the PulseAudio services: sources, sinks and the
// server's defaults, copied out of the library's callbacks. Any thread except the connection's
// event thread (they take its lock). Throw PulseError.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioInputDeviceManaging.h"
#include "audio/InputDeviceListing.h"

namespace tavrin::platform::pulse {

class PulseConnection;

struct SourceDescription {
  std::uint32_t index = 0;
  std::string name;
  std::string description;
  bool isMonitor = false;
  bool isAlive = true;  // false only when its active port reports "not available"
  std::optional<audio::InputTransport> transport;
  double sampleRate = 0;
  std::uint32_t channelCount = 0;
};

struct SinkDescription {
  std::uint32_t index = 0;
  std::string name;
  std::string description;
  bool isRunning = false;
  bool isMuted = false;
  std::vector<std::uint32_t> channelVolumes;  // raw volumes, one per channel
};

struct ServerDefaults {
  std::string defaultSourceName;
  std::string defaultSinkName;
};

// `limit`: how long the server may take to answer (none: as long as the connection lasts).
std::vector<SourceDescription> listSources(PulseConnection& connection,
                                           std::optional<std::chrono::milliseconds> limit = std::nullopt);
std::vector<SinkDescription> listSinks(PulseConnection& connection);
ServerDefaults serverDefaults(PulseConnection& connection,
                              std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The desktop has no microphone permission: recording is allowed while the server accepts our
// connection. Null: the server could not be reached.
audio::MicrophoneAuthorization microphoneAuthorization(PulseConnection* connection);

}  // namespace tavrin::platform::pulse
