#include "speech/foundation/AudioConverter.h"

#include <soxr.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "speech/foundation/AudioFileReader.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::foundation {
namespace {

std::string describe(AudioConverterError error) {
  switch (error) {
    case AudioConverterError::conversionFailed:
      return "Audio conversion failed: Unknown error";
    case AudioConverterError::sampleBufferCopyFailed:
      return "Failed to copy samples from CMSampleBuffer";
    case AudioConverterError::failedToCreateConverter:
      return "Failed to create audio converter";
    case AudioConverterError::failedToCreateBuffer:
      return "Failed to create conversion buffer";
    case AudioConverterError::sampleBufferFormatMissing:
      return "Sample buffer is missing a valid audio format description.";
    case AudioConverterError::failedToCreateSourceFormat:
      return "Failed to create a source audio format description for CMSampleBuffer.";
  }
  return {};
}

bool validFormat(const AudioFormat& format) {
  return format.channelCount > 0 && format.sampleRate > 0 && std::isfinite(format.sampleRate);
}

// Channel 0 for mono, the mean of both channels for stereo.
std::vector<float> monoOf(const AudioPCMBuffer& buffer) {
  const uint32_t frames = buffer.frameLength();
  std::vector<float> mono(frames);
  if (buffer.format().channelCount == 1) {
    for (uint32_t i = 0; i < frames; ++i) mono[i] = buffer.sample(0, i);
  } else {
    for (uint32_t i = 0; i < frames; ++i) mono[i] = 0.5f * (buffer.sample(0, i) + buffer.sample(1, i));
  }
  return mono;
}

}  // namespace

AudioConverterException::AudioConverterException(AudioConverterError error)
    : AudioConverterException(error, describe(error)) {}

AudioConverterException::AudioConverterException(AudioConverterError error, std::string description)
    : PackageError(error, std::move(description)) {}

AudioConverterException AudioConverterException::conversionFailed(std::optional<std::string> underlying) {
  return {AudioConverterError::conversionFailed,
          "Audio conversion failed: " + underlying.value_or("Unknown error")};
}

AudioConverterException AudioConverterException::sampleBufferCopyFailed(int32_t status) {
  return {AudioConverterError::sampleBufferCopyFailed,
          "Failed to copy samples from CMSampleBuffer (status: " + std::to_string(status) + ")"};
}

AudioFormat AudioConverter::defaultTargetFormat() { return {CommonFormat::float32, 16000.0, 1, false}; }

AudioConverter::AudioConverter(std::optional<AudioFormat> targetFormat, bool debug)
    : targetFormat_(targetFormat.value_or(defaultTargetFormat())), debug_(debug) {}

bool AudioConverter::matchesTargetFormat(const AudioFormat& format) const {
  return format.sampleRate == targetFormat_.sampleRate && format.channelCount == targetFormat_.channelCount &&
         format.commonFormat == targetFormat_.commonFormat && format.interleaved == targetFormat_.interleaved;
}

std::vector<float> AudioConverter::resampleBuffer(const AudioPCMBuffer& buffer) const {
  if (!matchesTargetFormat(buffer.format())) return convertBuffer(buffer, targetFormat_);
  if (buffer.floatData().empty() || buffer.frameLength() == 0) return {};
  const auto channel0 = buffer.floatData().subspan(0, buffer.frameLength());
  return {channel0.begin(), channel0.end()};
}

std::vector<float> AudioConverter::resampleAudioFile(const std::filesystem::path& file) const {
  AudioFileReader reader(file);
  if (reader.length() >= int64_t{1} << 32)
    throw AudioConverterException(AudioConverterError::failedToCreateBuffer);
  const auto frames = static_cast<uint32_t>(reader.length());
  AudioPCMBuffer buffer(reader.processingFormat(), frames);
  buffer.setFrameLength(static_cast<uint32_t>(reader.read(buffer.floatData(), frames)));
  return resampleBuffer(buffer);
}

std::vector<float> AudioConverter::resampleAudioFileAtPath(const std::string& path) const {
  return resampleAudioFile(std::filesystem::path(path));
}

std::vector<float> AudioConverter::resampleSampleBuffer(const SampleBuffer& sampleBuffer) const {
  return convertBuffer(makePCMBuffer(sampleBuffer), targetFormat_);
}

AudioPCMBuffer AudioConverter::makePCMBuffer(const SampleBuffer& sampleBuffer) const {
  if (!sampleBuffer.formatDescription)
    throw AudioConverterException(AudioConverterError::sampleBufferFormatMissing);
  AudioFormat format = *sampleBuffer.formatDescription;
  if (!validFormat(format)) throw AudioConverterException(AudioConverterError::failedToCreateSourceFormat);
  format.interleaved = format.channelCount > 1;
  AudioPCMBuffer buffer(format, sampleBuffer.numSamples);
  buffer.setFrameLength(sampleBuffer.numSamples);
  if (sampleBuffer.numSamples == 0) return buffer;
  const std::size_t bytes = static_cast<std::size_t>(sampleBuffer.numSamples) * format.bytesPerFrame();
  // Fewer bytes than the frames need: the copy of the samples cannot be made.
  constexpr int32_t kShortDataStatus = -12731;
  if (sampleBuffer.data.size() < bytes)
    throw AudioConverterException::sampleBufferCopyFailed(kShortDataStatus);
  void* destination = format.commonFormat == CommonFormat::float32
                          ? static_cast<void*>(buffer.floatData().data())
                          : static_cast<void*>(buffer.int16Data().data());
  std::memcpy(destination, sampleBuffer.data.data(), bytes);
  return buffer;
}

std::vector<float> AudioConverter::resampleSamples(std::span<const float> samples, double sampleRate) const {
  if (samples.empty()) return {};
  if (sampleRate == targetFormat_.sampleRate) return {samples.begin(), samples.end()};
  const AudioFormat source{CommonFormat::float32, sampleRate, 1, false};
  if (!validFormat(source) || samples.size() > std::numeric_limits<uint32_t>::max()) {
    throw AudioConverterException(AudioConverterError::failedToCreateSourceFormat);
  }
  AudioPCMBuffer buffer = AudioPCMBuffer::withFloatSamples(source, {samples.begin(), samples.end()});
  return convertBuffer(buffer, {CommonFormat::float32, targetFormat_.sampleRate, 1, false});
}

std::vector<float> AudioConverter::convertBuffer(const AudioPCMBuffer& buffer,
                                                 const AudioFormat& destination) const {
  const AudioFormat& source = buffer.format();
  if (source.channelCount >= 3) return manualResample(buffer, destination);
  if (!validFormat(source) || !validFormat(destination)) {
    throw AudioConverterException(AudioConverterError::failedToCreateConverter);
  }
  std::vector<float> mono = monoOf(buffer);
  std::vector<float> result;
  if (source.sampleRate == destination.sampleRate) {
    result = std::move(mono);
  } else if (!mono.empty()) {
    const double capacity =
        std::ceil(destination.sampleRate / source.sampleRate * static_cast<double>(mono.size()));
    if (capacity > std::numeric_limits<uint32_t>::max()) {
      throw AudioConverterException(AudioConverterError::failedToCreateBuffer);
    }
    result.resize(static_cast<std::size_t>(capacity));
    std::size_t produced = 0;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error =
        soxr_oneshot(source.sampleRate, destination.sampleRate, 1, mono.data(), mono.size(), nullptr,
                     result.data(), result.size(), &produced, nullptr, &quality, nullptr);
    if (error != nullptr) throw AudioConverterException::conversionFailed(std::string(error));
    result.resize(produced);
  }
  if (debug_) {
    const double ratio = static_cast<double>(result.size()) / static_cast<double>(buffer.frameLength());
    logger_.debug("Audio conversion: " + std::to_string(buffer.frameLength()) + " samples → " +
                  std::to_string(result.size()) + " samples, ratio: " + swiftDouble(ratio));
  }
  return result;
}

std::vector<float> AudioConverter::manualResample(const AudioPCMBuffer& buffer,
                                                  const AudioFormat& destination) const {
  if (buffer.format().commonFormat != CommonFormat::float32 || buffer.floatData().empty()) {
    throw AudioConverterException(AudioConverterError::failedToCreateBuffer);
  }
  const uint32_t n = buffer.frameLength();
  const uint32_t c = buffer.format().channelCount;
  const float scale = 1.0f / static_cast<float>(c);
  std::vector<float> mono(n);
  for (uint32_t i = 0; i < n; ++i) {
    float sum = 0.0f;
    for (uint32_t channel = 0; channel < c; ++channel) sum += buffer.sample(channel, i);
    mono[i] = scale * sum;
  }
  const double sourceRate = buffer.format().sampleRate;
  if (sourceRate == destination.sampleRate) return mono;

  const double ratio = sourceRate / destination.sampleRate;
  const auto count = static_cast<std::size_t>(static_cast<double>(n) / ratio);
  std::vector<float> output(count, 0.0f);
  for (std::size_t i = 0; i < count; ++i) {
    const double position = ratio * static_cast<double>(i);
    const auto j = static_cast<std::size_t>(position);
    const auto fraction = static_cast<float>(position - static_cast<double>(j));
    if (j + 1 < n) {
      output[i] = (1.0f - fraction) * mono[j] + mono[j + 1] * fraction;
    } else if (j < n) {
      output[i] = mono[j];
    }
  }
  if (debug_) {
    logger_.debug("Manual resampling: " + std::to_string(c) + " channels → mono, " + swiftDouble(sourceRate) +
                  "Hz → " + swiftDouble(destination.sampleRate) + "Hz");
  }
  return output;
}

}  // namespace vocalframe::foundation
