#pragma once
// The platform seam below the recorder: an input stream bound to one microphone that delivers
// interleaved 32-bit float frames at the device's own rate on the platform's audio input thread.
// Opening blocks (the recorder calls it on its engine queue); destroying a unit stops it, and no
// callback runs once the destructor has returned.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/AudioRecording.h"

namespace tavrin::audio {

struct AudioInputFormat {
  double sampleRate = 0;
  std::uint32_t channelCount = 0;  // 1...8
  bool operator==(const AudioInputFormat&) const = default;
};

class AudioInputSink {
 public:
  // Audio input thread only, one call at a time; must not block or allocate.
  virtual void renderInput(const float* interleaved, std::uint32_t frameCount,
                           const AudioInputFormat& format) noexcept = 0;
  // A chunk could not be read. Audio input thread.
  virtual void renderFailed() noexcept = 0;
  // The stream ended on its own (device gone, server gone). Any thread; must not wait for the
  // recorder's engine queue.
  virtual void inputFailed(const std::string& reason) noexcept = 0;

 protected:
  ~AudioInputSink() = default;
};

class AudioInputUnit {
 public:
  virtual ~AudioInputUnit() = default;
  virtual AudioDeviceID deviceID() const = 0;
  virtual AudioInputFormat format() const = 0;
};

class AudioInputUnitOpening {
 public:
  virtual ~AudioInputUnitOpening() = default;
  // Opens and starts a stream on `device` (the default input when absent), at most 8 channels.
  // Throws RecorderError: noInputDevice, staleHardwareFormat, inputDeviceBindingFailed, osStatus.
  virtual std::unique_ptr<AudioInputUnit> openInputUnit(std::optional<AudioDeviceID> device,
                                                        AudioInputSink& sink) = 0;
  // The microphone permission as the start log names it ("authorized", "denied", ...).
  virtual std::string microphoneAuthorization() = 0;
  // The name of the platform's microphone processing mode.
  virtual std::string microphoneMode() = 0;
};

}  // namespace tavrin::audio
