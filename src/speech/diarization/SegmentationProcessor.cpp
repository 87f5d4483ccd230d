#include "speech/diarization/SegmentationProcessor.h"

#include <algorithm>
#include <array>

#include "speech/diarization/DiarizerError.h"
#include "speech/diarization/SegmentationGraph.h"
#include "speech/foundation/GraphContract.h"

namespace vocalframe::diarization {
namespace {

// The local speakers each powerset class marks active.
constexpr std::array<std::array<bool, 3>, 7> kPowerset{{{false, false, false},
                                                        {true, false, false},
                                                        {false, true, false},
                                                        {false, false, true},
                                                        {true, true, false},
                                                        {true, false, true},
                                                        {false, true, true}}};

SegmentationGraph graphOf(const foundation::MLModel& model) {
  try {
    return SegmentationGraph::of(model, "The segmentation model");
  } catch (const foundation::GraphContractMismatch& mismatch) {
    throwProcessingFailed(mismatch.what());
  }
}

}  // namespace

std::pair<SpeakerActivity, foundation::MultiArray> SegmentationProcessor::getSegments(
    std::span<const float> samples, foundation::MLModel& model, int chunkSize) {
  auto audio =
      memoryOptimizer_->createAlignedArray({1, 1, chunkSize}, foundation::MultiArrayDataType::float32);
  const std::size_t count = std::min(samples.size(), static_cast<std::size_t>(std::max(chunkSize, 0)));
  std::copy_n(samples.begin(), count, audio.data<float>());
  const SegmentationGraph graph = graphOf(model);
  foundation::ZeroCopyDiarizerFeatureProvider inputs({{graph.input, audio}});
  const auto outputs = model.prediction(inputs);
  const auto segments = outputs.featureValue(graph.output);
  if (!segments || segments->dataType() != foundation::MultiArrayDataType::float32 ||
      segments->shape().size() < 3) {
    throwProcessingFailed("Missing segments output from segmentation model");
  }
  return {decodePowerset(*segments), *segments};
}

SpeakerActivity SegmentationProcessor::decodePowerset(const foundation::MultiArray& segments) {
  const int64_t frames = segments.shape()[1];
  const int64_t classes = segments.shape()[2];
  SpeakerActivity activity(1,
                           std::vector<std::vector<float>>(frames, std::vector<float>(kLocalSpeakers, 0.0f)));
  for (int64_t f = 0; f < frames; ++f) {
    const float* scores = segments.data<float>() + segments.offsetOfElement(f * classes);
    const int64_t best = classes == 0 ? 0 : std::max_element(scores, scores + classes) - scores;
    // The model's contract has exactly 7 classes; another count is no segmentation we can read.
    if (best >= kPowersetClasses) throwProcessingFailed("Segmentation class out of range");
    for (int s = 0; s < kLocalSpeakers; ++s) {
      if (kPowerset[static_cast<std::size_t>(best)][static_cast<std::size_t>(s)]) activity[0][f][s] = 1.0f;
    }
  }
  return activity;
}

}  // namespace vocalframe::diarization
