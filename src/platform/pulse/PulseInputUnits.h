#pragma once
// Input units on PulseAudio: a record stream bound to one source (never moved to another),
// float samples at the source's own rate and channel count (at most 8), small fragments.
// Opening blocks until the stream runs; the connection's event thread is the input thread.
// Any thread except that event thread.

#include <memory>

#include "audio/AudioInputUnit.h"

namespace tavrin::platform::pulse {

class PulseConnection;

class PulseInputUnits final : public audio::AudioInputUnitOpening {
 public:
  // `connection` may be null when the server could not be reached: opens then fail.
  explicit PulseInputUnits(std::shared_ptr<PulseConnection> connection);

  std::unique_ptr<audio::AudioInputUnit> openInputUnit(std::optional<audio::AudioDeviceID> device,
                                                       audio::AudioInputSink& sink) override;
  std::string microphoneAuthorization() override;
  std::string microphoneMode() override { return "standard"; }

 private:
  std::shared_ptr<PulseConnection> connection_;
};

}  // namespace tavrin::platform::pulse
