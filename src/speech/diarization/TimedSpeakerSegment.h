#pragma once
// One speaker segment on the stream's clock, the output record of both
// diarizers. A value; any thread.

#include <vector>

#include "foundation/Uuid.h"

namespace vocalframe::diarization {

struct TimedSpeakerSegment {
  // Makes a fresh random `id`.
  TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
                      float endTimeSeconds, float qualityScore);

  tavrin::foundation::Uuid id;
  std::string speakerId;
  std::vector<float> embedding;  // as the embedding model gave it, not normalised
  float startTimeSeconds = 0;
  float endTimeSeconds = 0;  // exclusive
  float qualityScore = 0;

  float durationSeconds() const { return endTimeSeconds - startTimeSeconds; }
};

}  // namespace vocalframe::diarization
