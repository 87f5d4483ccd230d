#pragma once
// The results of the chunked diarizer: one call's segments (with the speaker
// database and timings in debug mode) and the outcome of an audio check.
// Values; any thread.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "speech/diarization/PipelineTimings.h"
#include "speech/diarization/TimedSpeakerSegment.h"

namespace vocalframe::diarization {

// Speech in a window that no speaker was given: the offline diarizer's embedding of that
// window's speaker held a NaN or an infinity, so it could not be told whose it is.
struct UnassignedSpeech {
  double startTimeSeconds = 0;
  double endTimeSeconds = 0;  // exclusive

  bool operator==(const UnassignedSpeech&) const = default;
};

struct DiarizationResult {
  std::vector<TimedSpeakerSegment> segments;
  // Offline only, in start order; never part of a segment.
  std::vector<UnassignedSpeech> unassignedSpeech;
  // Debug mode only: every speaker's id and current embedding at the end of the call.
  std::optional<std::map<std::string, std::vector<float>>> speakerDatabase;
  std::optional<PipelineTimings> timings;  // debug mode only
};

struct AudioValidationResult {
  bool isValid = false;
  float durationSeconds = 0;
  std::vector<std::string> issues;  // in the order the checks run
};

}  // namespace vocalframe::diarization
