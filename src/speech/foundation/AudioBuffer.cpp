#include "speech/foundation/AudioBuffer.h"

#include <algorithm>
#include <cassert>

#include "speech/foundation/TextFormatting.h"

namespace vocalframe::foundation {

std::string AudioFormat::description() const {
  return std::to_string(channelCount) + " ch, " + swiftDouble(sampleRate) + " Hz, " +
         (commonFormat == CommonFormat::float32 ? "Float32" : "Int16") +
         (interleaved ? ", interleaved" : ", deinterleaved");
}

std::size_t AudioFormat::bytesPerFrame() const {
  return channelCount * (commonFormat == CommonFormat::float32 ? sizeof(float) : sizeof(int16_t));
}

AudioPCMBuffer::AudioPCMBuffer(AudioFormat format, uint32_t frameCapacity)
    : format_(format), frameCapacity_(frameCapacity) {
  const std::size_t count = static_cast<std::size_t>(frameCapacity) * format.channelCount;
  if (format.commonFormat == CommonFormat::float32) {
    floatSamples_.assign(count, 0.0f);
  } else {
    int16Samples_.assign(count, 0);
  }
}

AudioPCMBuffer AudioPCMBuffer::withFloatSamples(AudioFormat format, std::vector<float> samples) {
  assert(format.commonFormat == CommonFormat::float32 && format.channelCount > 0);
  const auto frames = static_cast<uint32_t>(samples.size() / format.channelCount);
  AudioPCMBuffer buffer(format, 0);
  buffer.frameCapacity_ = frames;
  buffer.frameLength_ = frames;
  buffer.floatSamples_ = std::move(samples);
  return buffer;
}

void AudioPCMBuffer::setFrameLength(uint32_t frames) { frameLength_ = std::min(frames, frameCapacity_); }

std::size_t AudioPCMBuffer::index(uint32_t channel, uint32_t frame) const {
  return format_.interleaved ? static_cast<std::size_t>(frame) * format_.channelCount + channel
                             : static_cast<std::size_t>(channel) * frameCapacity_ + frame;
}

float AudioPCMBuffer::sample(uint32_t channel, uint32_t frame) const {
  if (format_.commonFormat == CommonFormat::float32) return floatSamples_[index(channel, frame)];
  return static_cast<float>(int16Samples_[index(channel, frame)]) / 32768.0f;
}

}  // namespace vocalframe::foundation
