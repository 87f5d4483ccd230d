#pragma once
// Converts audio in any PCM format into the package's working format: 32-bit
// float samples, 16 kHz (or the target's rate), one channel, returned as a plain
// array. Mono and stereo are resampled with libsoxr (stereo averaged first);
// three or more channels are averaged and linearly interpolated. Immutable after
// construction and stateless between calls: any thread, several at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/foundation/AppLogger.h"
#include "speech/foundation/AudioBuffer.h"
#include "speech/foundation/PackageError.h"

namespace vocalframe::foundation {

enum class AudioConverterError {
  conversionFailed,
  sampleBufferCopyFailed,
  failedToCreateConverter,
  failedToCreateBuffer,
  sampleBufferFormatMissing,
  failedToCreateSourceFormat,
};

class AudioConverterException : public PackageError<AudioConverterError> {
 public:
  explicit AudioConverterException(AudioConverterError error);
  // `conversionFailed` with the underlying error's text (nullopt: none known).
  static AudioConverterException conversionFailed(std::optional<std::string> underlying);
  static AudioConverterException sampleBufferCopyFailed(int32_t status);

 private:
  AudioConverterException(AudioConverterError error, std::string description);
};

class AudioConverter {
 public:
  // 32-bit float, 16000 Hz, one channel, not interleaved.
  static AudioFormat defaultTargetFormat();

  explicit AudioConverter(std::optional<AudioFormat> targetFormat = std::nullopt, bool debug = false);

  const AudioFormat& targetFormat() const { return targetFormat_; }
  bool matchesTargetFormat(const AudioFormat& format) const;

  std::vector<float> resampleBuffer(const AudioPCMBuffer& buffer) const;
  // File errors are `AudioFileError`s.
  std::vector<float> resampleAudioFile(const std::filesystem::path& file) const;
  std::vector<float> resampleAudioFileAtPath(const std::string& path) const;
  std::vector<float> resampleSampleBuffer(const SampleBuffer& sampleBuffer) const;
  AudioPCMBuffer makePCMBuffer(const SampleBuffer& sampleBuffer) const;
  std::vector<float> resampleSamples(std::span<const float> samples, double sampleRate) const;
  // Samples of the destination's rate, one channel.
  std::vector<float> convertBuffer(const AudioPCMBuffer& buffer, const AudioFormat& destination) const;

 private:
  std::vector<float> manualResample(const AudioPCMBuffer& buffer, const AudioFormat& destination) const;

  AppLogger logger_{"AudioConverter"};
  AudioFormat targetFormat_;
  bool debug_;
};

}  // namespace vocalframe::foundation
