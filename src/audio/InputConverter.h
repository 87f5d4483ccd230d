#pragma once
// Turns one chunk of a microphone's interleaved 32-bit float frames (any rate, one to eight
// channels) into 16 kHz mono samples: channel average, decimation by a fractional cursor and a
// one-pole high-pass near 80 Hz. The cursor and the filter memory run on across chunks as if the
// device's stream were one signal. Runs on the audio input thread; allocates only when built.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tavrin::audio {

class InputConverter {
 public:
  static constexpr double kOutputSampleRate = 16'000;
  static constexpr float kHighPassCoefficient = 0.969541F;
  static constexpr std::uint32_t kMaxFrames = 16'384;
  static constexpr std::size_t kConvertedCapacity = 65'536;

  struct Chunk {
    std::span<const float> samples;  // valid until the next convert() or reset()
    bool overflowed = false;         // output stopped at kConvertedCapacity; the rest was dropped
  };

  InputConverter();

  // Converts `frameCount` frames of `channelCount` interleaved channels recorded at
  // `nativeSampleRate`. The caller keeps `frameCount` at or below kMaxFrames.
  Chunk convert(const float* interleaved, std::uint32_t frameCount, std::uint32_t channelCount,
                double nativeSampleRate);

  // Back to the state of a new stream: cursor and filter memory 0.
  void reset();

  double resampleCursor() const { return resampleCursor_; }

 private:
  std::unique_ptr<float[]> converted_;
  double resampleCursor_ = 0;
  float highPassPreviousInput_ = 0;
  float highPassPreviousOutput_ = 0;
};

// Root mean square of the samples; 0 for none.
float rootMeanSquare(std::span<const float> samples);

}  // namespace tavrin::audio
