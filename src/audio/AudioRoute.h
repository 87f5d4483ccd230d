#pragma once
// The small values that describe capture routes and the user's input selection: how a route
// was chosen, the device it means to record from, its snapshot, the capture's startup phase,
// why a capture failed, and how a device change was classified. Plain values; any thread.
// Raw values: foundation::wireValue / fromWireValue.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "audio/AudioInputDeviceInfo.h"
#include "audio/AudioRecording.h"
#include "foundation/JsonEnum.h"

namespace tavrin::audio {

enum class CaptureStartupPhase { idle, preflighting, starting, arming, recording, recovering, failed };
TAVRIN_JSON_ENUM(CaptureStartupPhase, idle, preflighting, starting, arming, recording, recovering, failed)

enum class CaptureRoutePolicy { automaticSystemDefault, automaticBuiltInFallback, systemDefault, explicit_ };
TAVRIN_JSON_ENUM_WIRE(CaptureRoutePolicy, (automaticSystemDefault, "automaticSystemDefault"),
                      (automaticBuiltInFallback, "automaticBuiltInFallback"),
                      (systemDefault, "systemDefault"), (explicit_, "explicit"))

enum class DeviceChangeClassification {
  topologyNoise,
  defaultChanged,
  activeRouteChanged,
  deviceUnavailable
};
TAVRIN_JSON_ENUM(DeviceChangeClassification, topologyNoise, defaultChanged, activeRouteChanged,
                 deviceUnavailable)

struct IntendedCaptureDevice {
  enum class Kind { automaticBuiltInFallback, systemDefaultSnapshot, explicitDevice };
  Kind kind = Kind::systemDefaultSnapshot;
  AudioInputDeviceInfo device;
  bool operator==(const IntendedCaptureDevice&) const = default;
};

// The user's input selection; lasts until the application quits.
struct MicrophoneSelectionOption {
  enum class Kind { automatic, systemDefault, device };
  Kind kind = Kind::automatic;
  AudioDeviceID deviceID = 0;  // for `device` only

  static MicrophoneSelectionOption automatic() { return {Kind::automatic, 0}; }
  static MicrophoneSelectionOption systemDefault() { return {Kind::systemDefault, 0}; }
  static MicrophoneSelectionOption device(AudioDeviceID id) { return {Kind::device, id}; }
  bool operator==(const MicrophoneSelectionOption& other) const {
    return kind == other.kind && (kind != Kind::device || deviceID == other.deviceID);
  }
};

struct AudioRouteSnapshot {
  CaptureRoutePolicy routePolicy = CaptureRoutePolicy::automaticSystemDefault;
  IntendedCaptureDevice intendedCaptureDevice;
  std::optional<AudioInputDeviceInfo> systemDefaultDevice;
  std::optional<AudioInputDeviceInfo> actualRouteDevice;
  std::optional<double> actualSampleRate;
  std::optional<std::uint32_t> actualChannelCount;
  std::uint64_t topologyGeneration = 0;
  std::optional<std::uint64_t> preflightGeneration;
  std::optional<std::uint64_t> captureStartGeneration;
  bool operator==(const AudioRouteSnapshot&) const = default;
};

struct AudioFailureReason {
  enum class Kind {
    intendedDeviceUnavailable,
    preflightInterruptedByTopology,
    engineStartFailedUnstableRoute,
    engineStartedNoBuffers,
    captureCancelledByRouteChange,
    noInputDevice,
  };
  Kind kind = Kind::noInputDevice;
  std::optional<std::string> deviceName;  // intendedDeviceUnavailable only

  static AudioFailureReason intendedDeviceUnavailable(std::optional<std::string> name) {
    return {Kind::intendedDeviceUnavailable, std::move(name)};
  }
  std::string userMessage() const;
  bool operator==(const AudioFailureReason&) const = default;
};

}  // namespace tavrin::audio

template <>
struct std::hash<tavrin::audio::MicrophoneSelectionOption> {
  std::size_t operator()(const tavrin::audio::MicrophoneSelectionOption& option) const noexcept {
    const auto position = static_cast<std::size_t>(option.kind);
    if (option.kind != tavrin::audio::MicrophoneSelectionOption::Kind::device)
      return std::hash<std::size_t>{}(position);
    return std::hash<std::size_t>{}(position) ^ (std::hash<std::uint32_t>{}(option.deviceID) << 1);
  }
};
