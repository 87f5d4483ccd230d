#include "speech/diarization/AudioValidation.h"

#include <cmath>

#include "speech/foundation/AllFinite.h"

namespace vocalframe::diarization::AudioValidation {

AudioValidationResult validateAudio(std::span<const float> samples) {
  AudioValidationResult result;
  result.durationSeconds = static_cast<float>(samples.size()) / 16000.0f;
  if (result.durationSeconds < 1.0f) result.issues.emplace_back("Audio too short (minimum 1 second)");
  if (samples.empty()) result.issues.emplace_back("No audio data");
  if (calculateRMS(samples) < 0.01f) result.issues.emplace_back("Audio too quiet or silent");
  result.isValid = result.issues.empty();
  return result;
}

float calculateRMS(std::span<const float> samples) {
  if (samples.empty()) return 0;
  float sum = 0;
  for (float x : samples) sum += x * x;
  return std::sqrt(sum / static_cast<float>(samples.size()));
}

bool validateEmbedding(std::span<const float> embedding) {
  if (embedding.empty()) return false;
  if (!foundation::allFinite(embedding)) return false;
  float sum = 0;
  for (float x : embedding) sum += x * x;
  return std::sqrt(sum) > 0.1f;
}

}  // namespace vocalframe::diarization::AudioValidation
