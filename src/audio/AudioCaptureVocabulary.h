#pragma once
// The vocabulary of one capture attempt, from the request to the recording: its mode, the
// resolved route, the state an attempt is in, why it stopped or failed, the recording it gives
// and its timing record. Plain values; any thread. The live capture path is the app state's
// session control over the control plane and the recorder; these values describe attempts
// for anything that models them on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/AudioInputDeviceInfo.h"
#include "foundation/JsonEnum.h"
#include "foundation/Uuid.h"

namespace tavrin::audio {

enum class AudioCaptureMode { ptt, toggle };
enum class AudioCaptureStopReason {
  userStopped,
  releasedBeforeArmed,
  routeInvalidated,
  warmGraceExpired,
  failed
};

struct AudioCaptureResolvedRoute {
  enum class Policy { automaticSystemDefault, automaticBuiltInFallback, systemDefault, explicit_ };
  enum class FallbackReason { noBuiltInAvailable, explicitDeviceMissing };

  Policy policy = Policy::automaticSystemDefault;
  AudioInputDeviceInfo captureDevice;
  std::optional<AudioInputDeviceInfo> systemDefaultDevice;
  std::optional<FallbackReason> fallbackReason;
  std::uint64_t topologyGeneration = 0;
  bool operator==(const AudioCaptureResolvedRoute&) const = default;
};
TAVRIN_JSON_ENUM_WIRE(AudioCaptureResolvedRoute::Policy, (automaticSystemDefault, "automaticSystemDefault"),
                      (automaticBuiltInFallback, "automaticBuiltInFallback"),
                      (systemDefault, "systemDefault"), (explicit_, "explicit"))
TAVRIN_JSON_ENUM(AudioCaptureResolvedRoute::FallbackReason, noBuiltInAvailable, explicitDeviceMissing)

struct AudioCaptureFailure {
  enum class Kind {
    deviceUnavailable,
    driverStartFailed,
    inputSwitching,
    noSamples,
    routeChanged,
    noInputDevice
  };
  Kind kind = Kind::noSamples;
  std::optional<std::string> deviceName;  // deviceUnavailable
  std::string driverDescription;          // driverStartFailed
  bool operator==(const AudioCaptureFailure&) const = default;
};

struct AudioCaptureRecording {
  std::vector<float> samples;
  double sampleRate = 16'000;
  bool operator==(const AudioCaptureRecording&) const = default;
};

struct AudioCaptureState {
  struct ResolvingRoute {
    foundation::Uuid attemptID;
    bool operator==(const ResolvingRoute&) const = default;
  };
  struct StartingEngine {
    foundation::Uuid attemptID;
    AudioCaptureResolvedRoute route;
    bool operator==(const StartingEngine&) const = default;
  };
  struct Arming {
    foundation::Uuid attemptID;
    AudioCaptureResolvedRoute route;
    bool operator==(const Arming&) const = default;
  };
  struct Capturing {
    foundation::Uuid attemptID;
    AudioCaptureResolvedRoute route;
    bool operator==(const Capturing&) const = default;
  };
  struct Stopping {
    foundation::Uuid attemptID;
    std::optional<AudioCaptureResolvedRoute> route;
    AudioCaptureStopReason reason = AudioCaptureStopReason::userStopped;
    bool operator==(const Stopping&) const = default;
  };
  struct Transcribing {
    foundation::Uuid attemptID;
    AudioCaptureRecording recording;
    bool operator==(const Transcribing&) const = default;
  };
  struct WarmIdle {
    AudioCaptureResolvedRoute route;
    bool operator==(const WarmIdle&) const = default;
  };
  struct Failed {
    AudioCaptureFailure reason;
    bool operator==(const Failed&) const = default;
  };
  struct Idle {
    bool operator==(const Idle&) const = default;
  };

  std::variant<Idle, ResolvingRoute, StartingEngine, Arming, Capturing, Stopping, Transcribing, WarmIdle,
               Failed>
      value;
  bool operator==(const AudioCaptureState&) const = default;
};

struct AudioCaptureBench {
  foundation::Uuid attemptID;
  std::int64_t retryOrdinal = 0;
  std::string outcome;
  std::optional<std::int64_t> requestToRouteMs;
  std::optional<std::int64_t> routeToEngineStartMs;
  std::optional<std::int64_t> engineStartToFirstSampleMs;
  std::optional<std::int64_t> requestToFirstSampleMs;
  std::optional<AudioCaptureFailure> failure;
  std::optional<AudioCaptureResolvedRoute> route;
  bool operator==(const AudioCaptureBench&) const = default;
};

// Timing and retry settings of capture attempts, in nanoseconds.
struct AudioCaptureConfiguration {
  std::uint64_t firstSamplePollNanoseconds = 0;
  std::uint64_t builtInFirstSampleTimeoutNanoseconds = 0;
  std::uint64_t bluetoothFirstSampleTimeoutNanoseconds = 0;
  std::int64_t maxStartRetries = 0;
  std::uint64_t retryBackoffNanoseconds = 0;
  std::uint64_t warmGraceNanoseconds = 0;
  bool operator==(const AudioCaptureConfiguration&) const = default;
};

}  // namespace tavrin::audio
