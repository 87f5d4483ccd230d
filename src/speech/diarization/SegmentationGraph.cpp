#include "speech/diarization/SegmentationGraph.h"

#include "speech/diarization/SpeakerEmbeddingModel.h"
#include "speech/foundation/GraphContract.h"

namespace vocalframe::diarization {

SegmentationGraph SegmentationGraph::of(const foundation::MLModel& model, const std::string& file) {
  using foundation::TensorElementType;
  const auto& audio =
      foundation::declaredTensor(model.inputDescriptions(), file, "input", {"x", "input_values"});
  foundation::requireTensor(audio, file, TensorElementType::float32, 3);
  foundation::requireDimension(audio, file, 1, 1, "channels");
  const auto& scores =
      foundation::declaredTensor(model.outputDescriptions(), file, "output", {"y", "logits"});
  foundation::requireTensor(scores, file, TensorElementType::float32, 3);
  foundation::requireDimension(scores, file, 2, kPowersetClasses, "powerset classes");
  return {audio.name, scores.name};
}

void SegmentationGraph::expectOutputs(foundation::MLModel& segmentation, foundation::MLModel& embedding,
                                      const std::function<void(const std::string& fault)>& raise) {
  const SegmentationGraph graph = of(segmentation, segmentation.outputContract().model);
  segmentation.expectOutputs({{graph.output, foundation::OutputKind::logits}}, raise);
  embedding.expectOutputs({{SpeakerEmbeddingModel::kOutput, foundation::OutputKind::screened}}, raise);
}

}  // namespace vocalframe::diarization
