#include "audio/InputConverter.h"

#include <algorithm>
#include <cmath>

namespace tavrin::audio {

InputConverter::InputConverter() : converted_(std::make_unique<float[]>(kConvertedCapacity)) {}

void InputConverter::reset() {
  resampleCursor_ = 0;
  highPassPreviousInput_ = 0;
  highPassPreviousOutput_ = 0;
}

InputConverter::Chunk InputConverter::convert(const float* interleaved, std::uint32_t frameCount,
                                              std::uint32_t channelCount, double nativeSampleRate) {
  const double frames = frameCount;
  double cursor = resampleCursor_;
  if (cursor >= frames) {
    resampleCursor_ = cursor - frames;
    return {};
  }
  const double step = std::max(nativeSampleRate, 1.0) / kOutputSampleRate;
  float previousInput = highPassPreviousInput_;
  float previousOutput = highPassPreviousOutput_;
  std::size_t count = 0;
  bool overflowed = false;
  while (cursor < frames) {
    if (count == kConvertedCapacity) {
      overflowed = true;
      cursor = frames;
      break;
    }
    const auto frame = std::min(static_cast<std::uint32_t>(std::max(cursor, 0.0)), frameCount - 1);
    const float* channels = interleaved + static_cast<std::size_t>(frame) * channelCount;
    float x = 0;
    if (channelCount == 1) {
      x = channels[0];
    } else if (channelCount >= 2) {
      for (std::uint32_t c = 0; c < channelCount; ++c) x += channels[c];
      x /= static_cast<float>(channelCount);
    }
    const float y = kHighPassCoefficient * (x + previousOutput - previousInput);
    previousInput = x;
    previousOutput = y;
    converted_[count++] = y;
    cursor += step;
  }
  resampleCursor_ = cursor - frames;
  highPassPreviousInput_ = previousInput;
  highPassPreviousOutput_ = previousOutput;
  return {std::span<const float>(converted_.get(), count), overflowed};
}

float rootMeanSquare(std::span<const float> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

}  // namespace tavrin::audio
