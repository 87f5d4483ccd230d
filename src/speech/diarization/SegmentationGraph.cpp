#include "speech/diarization/SegmentationGraph.h"

#include "speech/foundation/GraphContract.h"

namespace vocalframe::diarization {

SegmentationGraph SegmentationGraph::of(const foundation::MLModel& model, const std::string& file) {
  using foundation::TensorElementType;
  const auto& audio =
      foundation::declaredTensor(model.inputDescriptions(), file, "input", {"x", "input_values"});
  foundation::checkTensor(audio, file, TensorElementType::float32, 3);
  foundation::checkDimension(audio, file, 1, 1, "channels");
  const auto& scores =
      foundation::declaredTensor(model.outputDescriptions(), file, "output", {"y", "logits"});
  foundation::checkTensor(scores, file, TensorElementType::float32, 3);
  foundation::checkDimension(scores, file, 2, kPowersetClasses, "powerset classes");
  return {audio.name, scores.name};
}

}  // namespace vocalframe::diarization
