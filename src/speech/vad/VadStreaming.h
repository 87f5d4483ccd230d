#pragma once
// Speech start and end events for live audio, decided chunk by chunk from the
// detector's probability with the segmentation's two thresholds, minimum silence and
// padding, without looking ahead. The stream's state lives with the caller. Pure
// functions; any thread.

#include <cstdint>
#include <optional>

#include "speech/vad/VadSegmentation.h"
#include "speech/vad/VadTypes.h"

namespace vocalframe::vad {

struct VadStreamState {
  VadState modelState;
  bool triggered = false;
  std::optional<int64_t> tempEndSample;  // end of the first silent chunk of a possible end
  int64_t processedSamples = 0;

  static VadStreamState initial() { return {}; }
};

struct VadStreamEvent {
  enum class Kind { speechStart, speechEnd };
  Kind kind = Kind::speechStart;
  int64_t sampleIndex = 0;
  std::optional<double> time;  // seconds, when asked for

  bool isStart() const { return kind == Kind::speechStart; }
  bool operator==(const VadStreamEvent&) const = default;
};

struct VadStreamResult {
  VadStreamState state;
  std::optional<VadStreamEvent> event;
  float probability = 0.0f;
};

// The step after the model: `probability` of a chunk of `chunkSamples` samples (as
// given, before padding) whose next model state is `modelState`. With `timeDecimals`,
// an event carries its time rounded half away from zero to that many decimals.
VadStreamResult advanceStream(const VadStreamState& state, float probability, int64_t chunkSamples,
                              VadState modelState, const VadSegmentationConfig& config,
                              float detectorThreshold, std::optional<int> timeDecimals);

}  // namespace vocalframe::vad
