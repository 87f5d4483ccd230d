#include "speech/streaming/StreamingAsrConfig.h"

#include <cmath>

namespace vocalframe::streaming {

namespace {

constexpr double kSampleRate = 16000.0;

std::optional<int64_t> samplesOf(double seconds) {
  const double count = std::trunc(seconds * kSampleRate);
  // 2^63 is the first value past the signed 64-bit range.
  if (!std::isfinite(count) || count < 0.0 || count >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(count);
}

}  // namespace

StreamingAsrConfig StreamingAsrConfig::withChunk(double chunkSeconds, double confirmationThreshold) {
  const double half = chunkSeconds * 0.5;
  return {chunkSeconds, std::isnan(half) ? 1.0 : std::min(half, 1.0), 10.0, 2.0, 10.0, confirmationThreshold};
}

std::optional<StreamingAsrConfig::SampleCounts> StreamingAsrConfig::sampleCounts() const {
  const auto chunk = samplesOf(chunkSeconds);
  const auto left = samplesOf(leftContextSeconds);
  const auto right = samplesOf(rightContextSeconds);
  if (!chunk || !left || !right || *chunk == 0) return std::nullopt;
  // A whole window must stay countable too.
  if (*chunk > INT64_MAX / 4 || *left > INT64_MAX / 4 || *right > INT64_MAX / 4) return std::nullopt;
  return SampleCounts{*chunk, *left, *right};
}

std::vector<std::string> StreamingTranscriptionUpdate::tokens() const {
  std::vector<std::string> texts;
  texts.reserve(tokenTimings.size());
  for (const auto& timing : tokenTimings) texts.push_back(timing.token);
  return texts;
}

std::string caseName(asr::AudioSource source) {
  return source == asr::AudioSource::microphone ? "microphone" : "system";
}

StreamingAsrException StreamingAsrException::streamAlreadyExists(asr::AudioSource source) {
  return {StreamingAsrError::streamAlreadyExists, "A stream already exists for source: " + caseName(source)};
}

StreamingAsrException StreamingAsrException::audioBufferProcessingFailed(
    const std::string& underlyingDescription) {
  return {StreamingAsrError::audioBufferProcessingFailed,
          "Audio buffer processing failed: " + underlyingDescription};
}

StreamingAsrException StreamingAsrException::audioConversionFailed(const std::string& underlyingDescription) {
  return {StreamingAsrError::audioConversionFailed, "Audio conversion failed: " + underlyingDescription};
}

StreamingAsrException StreamingAsrException::modelProcessingFailed(const std::string& underlyingDescription) {
  return {StreamingAsrError::modelProcessingFailed, "Model processing failed: " + underlyingDescription};
}

StreamingAsrException StreamingAsrException::invalidConfiguration(const std::string& message) {
  return {StreamingAsrError::invalidConfiguration, "Invalid configuration: " + message};
}

StreamingAsrException StreamingAsrException::modelsNotLoaded() {
  return {StreamingAsrError::modelsNotLoaded, "ASR models have not been loaded"};
}

StreamingAsrException StreamingAsrException::bufferOverflow() {
  return {StreamingAsrError::bufferOverflow, "Audio buffer overflow occurred"};
}

}  // namespace vocalframe::streaming
