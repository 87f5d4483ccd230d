#pragma once
// PCM audio as the package passes it around: a format (sample type, rate,
// channels, layout) and the samples of one buffer. `AudioPCMBuffer` holds float
// or 16-bit samples, interleaved or one channel after another; `SampleBuffer`
// is interleaved PCM bytes handed over by a capture or media source, which may
// lack a format. Plain values; one writer at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vocalframe::foundation {

enum class CommonFormat { float32, int16 };

struct AudioFormat {
  CommonFormat commonFormat = CommonFormat::float32;
  double sampleRate = 16000.0;
  uint32_t channelCount = 1;
  bool interleaved = false;

  bool operator==(const AudioFormat&) const = default;
  std::string description() const;
  std::size_t bytesPerFrame() const;
};

class AudioPCMBuffer {
 public:
  // Room for `frameCapacity` frames; the frame length starts at 0.
  AudioPCMBuffer(AudioFormat format, uint32_t frameCapacity);
  // A buffer holding `samples` (laid out as the format says) in full.
  static AudioPCMBuffer withFloatSamples(AudioFormat format, std::vector<float> samples);

  const AudioFormat& format() const { return format_; }
  uint32_t frameCapacity() const { return frameCapacity_; }
  uint32_t frameLength() const { return frameLength_; }
  void setFrameLength(uint32_t frames);

  // Float samples: empty unless the format is 32-bit float.
  std::span<float> floatData() { return floatSamples_; }
  std::span<const float> floatData() const { return floatSamples_; }
  std::span<int16_t> int16Data() { return int16Samples_; }
  std::span<const int16_t> int16Data() const { return int16Samples_; }

  // Sample `frame` of `channel` as a float (16-bit samples scaled to [-1, 1)).
  float sample(uint32_t channel, uint32_t frame) const;

 private:
  std::size_t index(uint32_t channel, uint32_t frame) const;

  AudioFormat format_;
  uint32_t frameCapacity_;
  uint32_t frameLength_ = 0;
  std::vector<float> floatSamples_;
  std::vector<int16_t> int16Samples_;
};

struct SampleBuffer {
  std::optional<AudioFormat> formatDescription;  // interleaved
  uint32_t numSamples = 0;                       // frames
  std::vector<std::byte> data;
};

}  // namespace vocalframe::foundation
