#include "speech/diarization/TimedSpeakerSegment.h"

#include "foundation/RandomSource.h"

namespace vocalframe::diarization {

TimedSpeakerSegment::TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding,
                                         float startTimeSeconds, float endTimeSeconds, float qualityScore)
    : id(tavrin::foundation::Uuid::random(tavrin::foundation::SystemRandomSource::shared())),
      speakerId(std::move(speakerId)),
      embedding(std::move(embedding)),
      startTimeSeconds(startTimeSeconds),
      endTimeSeconds(endTimeSeconds),
      qualityScore(qualityScore) {}

}  // namespace vocalframe::diarization
