#pragma once
// The recorder seam the app state drives: one dictation at a time from a chosen microphone,
// delivered as 16 kHz mono float samples, with a live level, route diagnostics and health
// counters. Starts are asynchronous; stops and reads may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Task.h"

namespace tavrin::audio {

// The sound server's identifier of an input device (on PulseAudio: the source index).
using AudioDeviceID = std::uint32_t;

struct AudioRecordingHealth {
  std::uint64_t tapCallbackCount = 0;
  std::uint64_t conversionErrorCount = 0;
  std::int64_t silenceFrameCount = 0;
  bool hasReceivedAudio = false;
  std::int64_t sampleCount = 0;
  bool operator==(const AudioRecordingHealth&) const = default;
};

struct AudioRouteDiagnostics {
  double sampleRate = 0;
  std::uint32_t channelCount = 0;
  std::optional<std::string> microphoneMode;
  bool operator==(const AudioRouteDiagnostics&) const = default;
};

class RecorderError : public std::exception {
 public:
  enum class Kind {
    inputDeviceBindingFailed,
    osStatus,
    formatCreationFailed,
    converterCreationFailed,
    noInputDevice,
    engineStartTimedOut,
    staleHardwareFormat,
  };

  static RecorderError inputDeviceBindingFailed(std::optional<std::int32_t> status);
  static RecorderError osStatus(std::string operation, std::int32_t status);
  explicit RecorderError(Kind kind);

  Kind kind() const { return kind_; }
  const std::optional<std::int32_t>& status() const { return status_; }
  const std::string& operation() const { return operation_; }
  // The user-facing description.
  std::string errorDescription() const;
  const char* what() const noexcept override { return description_.c_str(); }
  bool operator==(const RecorderError& other) const {
    return kind_ == other.kind_ && status_ == other.status_ && operation_ == other.operation_;
  }

 private:
  RecorderError(Kind kind, std::optional<std::int32_t> status, std::string operation);
  Kind kind_;
  std::optional<std::int32_t> status_;
  std::string operation_;
  std::string description_;
};

class AudioRecording {
 public:
  // Why a running input stream ended without a stop (its device vanished, the server went away).
  using InputFailureHandler = std::function<void(const std::string& reason)>;

  virtual ~AudioRecording() = default;

  // Starts a recording (or metering only) on the warm unit, or on a new unit bound to
  // `boundInputDeviceID` (the default input when absent). Fails with RecorderError.
  virtual runtime::Task<> startRecording(bool isBuiltInMic, bool isBluetooth,
                                         std::optional<AudioDeviceID> boundInputDeviceID, bool meterOnly) = 0;
  // Ends the recording and releases the unit; returns once the unit is gone.
  virtual std::vector<float> stopRecording() = 0;
  // Ends the recording and keeps the unit metering for a quick next start.
  virtual std::vector<float> stopKeepingWarm() = 0;

  virtual AudioRecordingHealth health() const = 0;
  virtual std::size_t sampleCount() const = 0;
  virtual std::vector<float> copySamples() const = 0;
  // The last `count` samples (all when it holds fewer).
  virtual std::vector<float> samplesSince(std::size_t count) const = 0;
  // The samples after the first `index` (none when it holds no more).
  virtual std::vector<float> samplesFrom(std::size_t index) const = 0;
  virtual bool hasLiveUnit() = 0;
  virtual float currentLevel() const = 0;
  virtual std::optional<AudioRouteDiagnostics> currentRouteDiagnostics() const = 0;
  // Abandoning a warm unit: after stopRecording, callers set this back to false.
  virtual void setMeterOnly(bool meterOnly) = 0;
  // Called on any thread; the handler hops to where it acts. Empty: failures are ignored.
  virtual void setInputFailureHandler(InputFailureHandler handler) = 0;
};

}  // namespace tavrin::audio
