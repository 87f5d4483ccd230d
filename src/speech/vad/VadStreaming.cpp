#include "speech/vad/VadStreaming.h"

#include <algorithm>
#include <cmath>

namespace vocalframe::vad {

namespace {

double roundedSeconds(int64_t sample, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(static_cast<double>(sample) / kVadSampleRate * scale) / scale;
}

}  // namespace

VadStreamResult advanceStream(const VadStreamState& state, float probability, int64_t chunkSamples,
                              VadState modelState, const VadSegmentationConfig& config,
                              float detectorThreshold, std::optional<int> timeDecimals) {
  const float speech = config.speechThreshold(detectorThreshold);
  const float silence = config.effectiveNegativeThreshold(speech);
  const int64_t pad = samplesOf(config.speechPadding);
  const int64_t minSilence = samplesOf(config.minSilenceDuration);

  VadStreamResult result{state, std::nullopt, probability};
  result.state.modelState = std::move(modelState);
  const int64_t processed = state.processedSamples + chunkSamples;
  result.state.processedSamples = processed;
  if (probability >= speech) {
    if (!state.triggered)
      result.event = VadStreamEvent{VadStreamEvent::Kind::speechStart,
                                    std::max<int64_t>(processed - pad - chunkSamples, 0), std::nullopt};
    result.state.triggered = true;
    result.state.tempEndSample.reset();
  } else if (probability < silence && state.triggered) {
    const int64_t end = state.tempEndSample.value_or(processed);
    if (processed - end < minSilence) {
      result.state.tempEndSample = end;
    } else {
      result.event = VadStreamEvent{VadStreamEvent::Kind::speechEnd,
                                    std::max<int64_t>(end + pad - chunkSamples, 0), std::nullopt};
      result.state.triggered = false;
      result.state.tempEndSample.reset();
    }
  }
  if (result.event && timeDecimals)
    result.event->time = roundedSeconds(result.event->sampleIndex, *timeDecimals);
  return result;
}

}  // namespace vocalframe::vad
