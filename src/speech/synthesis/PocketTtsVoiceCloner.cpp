#include "speech/synthesis/PocketTtsVoiceCloner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/AtomicFile.h"
#include "speech/foundation/AllFinite.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/AudioConverter.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsConstants.h"
#include "speech/synthesis/SynthesisArrays.h"
#include "speech/synthesis/SynthesisFiles.h"

namespace vocalframe::synthesis::PocketTtsVoiceCloner {
namespace {

const foundation::AppLogger& logger() {
  static const foundation::AppLogger instance("PocketTtsVoiceCloner");
  return instance;
}

constexpr std::size_t kFrameValues = PocketTtsConstants::modelDim;

std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::vector<float> loadAudio(const std::filesystem::path& file) {
  try {
    const foundation::AudioConverter converter(foundation::AudioFormat{
        foundation::CommonFormat::float32, static_cast<double>(sampleRate), 1, false});
    std::vector<float> samples = converter.resampleAudioFile(file);
    if (samples.empty()) throw PocketTTSException::processingFailed("Audio file contains no samples");
    return samples;
  } catch (const std::exception& error) {
    throw PocketTTSException::processingFailed(std::string("Failed to load audio file: ") + error.what());
  }
}

PocketTtsVoiceData cloneVoice(std::span<const float> samples, foundation::MLModel& encoder) {
  const double duration = static_cast<double>(samples.size()) / sampleRate;
  if (duration < minDuration) {
    throw PocketTTSException::processingFailed("Audio too short for voice cloning: " + oneDecimal(duration) +
                                               "s (minimum " + oneDecimal(minDuration) + "s required)");
  }
  if (duration > maxDuration) {
    throw PocketTTSException::processingFailed("Audio too long for voice cloning: " + oneDecimal(duration) +
                                               "s (maximum " + oneDecimal(maxDuration) + "s allowed)");
  }
  std::vector<float> padded(samples.begin(), samples.end());
  padded.resize((padded.size() + samplesPerFrame - 1) / samplesPerFrame * samplesPerFrame, 0.0f);
  logger().info("Encoding " + std::to_string(padded.size()) + " samples (" + oneDecimal(duration) + "s)");
  const foundation::ZeroCopyFeatureProvider result = encoder.prediction(foundation::ZeroCopyFeatureProvider(
      {{"audio",
        PocketTtsSynthesizer::makeFloatArray({1, 1, static_cast<int64_t>(padded.size())}, padded)}}));
  // The encoder decides how many frames the audio gives; one batch of 1024-wide frames is asked for.
  const foundation::MultiArray& latents =
      PocketTtsSynthesizer::requireOutput(result, "latents", "Failed to get latents output from encoder",
                                          "mimi_encoder", {1, -1, static_cast<int64_t>(kFrameValues)});
  const auto frames = static_cast<std::size_t>(latents.shape()[1]);
  const std::size_t used = std::min<std::size_t>(frames, maxFrames);
  logger().info("Encoded to " + std::to_string(frames) + " frames, using " + std::to_string(used));
  std::vector<float> values = extractConditioning(latents, used, kFrameValues);
  if (used == 0) throw PocketTTSException::processingFailed("Encoder gave no conditioning frames");
  return {std::move(values), static_cast<int>(used)};
}

PocketTtsVoiceData cloneVoiceFromFile(const std::filesystem::path& file, foundation::MLModel& encoder) {
  return cloneVoice(loadAudio(file), encoder);
}

std::vector<float> extractConditioning(const foundation::MultiArray& array, std::size_t rows,
                                       std::size_t columns) {
  return PocketTtsSynthesizer::floatsFromMultiArray(array, rows * columns);
}

void saveVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file) {
  const std::string bytes = bytesFromFloats(voice.audioPrompt);
  tavrin::foundation::writeFileAtomically(file, bytes);
  logger().info("Saved voice to " + file.filename().string() + " (" + std::to_string(bytes.size() / 1024) +
                " KB)");
}

PocketTtsVoiceData loadVoice(const std::filesystem::path& file) {
  // The size is checked before anything is read, so that no file is read whole
  // that could never be a voice.
  const std::uintmax_t size = std::filesystem::file_size(file);
  const std::uintmax_t count = size / sizeof(float);
  if (size < sizeof(float) || count % kFrameValues != 0) {
    throw PocketTTSException::processingFailed("Invalid voice file size: " + std::to_string(size) +
                                               " bytes (not divisible by embedding dim " +
                                               std::to_string(kFrameValues) + ")");
  }
  const std::uintmax_t frames = count / kFrameValues;
  if (frames > static_cast<std::uintmax_t>(maxFrames)) {
    throw PocketTTSException::processingFailed("Voice file too large: " + std::to_string(frames) +
                                               " frames (max " + std::to_string(maxFrames) + ")");
  }
  const std::string bytes = readFileBytes(file);
  if (bytes.size() != size)
    throw PocketTTSException::processingFailed("Voice file changed while it was read: " +
                                               file.filename().string());
  std::vector<float> values = floatsFromBytes(bytes, static_cast<std::size_t>(count));
  // A value that is not finite would condition every frame of every synthesis with the voice.
  if (!foundation::allFinite(values))
    throw PocketTTSException::processingFailed("Voice file holds a NaN or an infinity: " +
                                               file.filename().string());
  logger().info("Loaded voice from " + file.filename().string() + ": " + std::to_string(frames) +
                " frames (" + std::to_string(size / 1024) + " KB)");
  return {std::move(values), static_cast<int>(frames)};
}

}  // namespace vocalframe::synthesis::PocketTtsVoiceCloner
