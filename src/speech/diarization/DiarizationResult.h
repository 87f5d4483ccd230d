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

struct DiarizationResult {
  std::vector<TimedSpeakerSegment> segments;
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
