#pragma once
// Checks of 16 kHz audio (long enough, present, not silent) and of a speaker
// embedding (usable for matching). Pure functions; any thread.

#include <span>

#include "speech/diarization/DiarizationResult.h"

namespace vocalframe::diarization::AudioValidation {

AudioValidationResult validateAudio(std::span<const float> samples);
// Square root of the mean square, accumulated in float in sample order; 0 for no samples.
float calculateRMS(std::span<const float> samples);
// Non-empty, finite, and of norm above 0.1.
bool validateEmbedding(std::span<const float> embedding);

}  // namespace vocalframe::diarization::AudioValidation
