#include "speech/diarization/PipelineTimings.h"

#include <array>
#include <utility>

namespace vocalframe::diarization {
namespace {

std::array<std::pair<const char*, double>, 6> stages(const PipelineTimings& t) {
  return {{{"Model Compilation", t.modelCompilationSeconds},
           {"Audio Loading", t.audioLoadingSeconds},
           {"Segmentation", t.segmentationSeconds},
           {"Embedding Extraction", t.embeddingExtractionSeconds},
           {"Speaker Clustering", t.speakerClusteringSeconds},
           {"Post Processing", t.postProcessingSeconds}}};
}

}  // namespace

PipelineTimings PipelineTimings::fromStages(double modelCompilationSeconds, double audioLoadingSeconds,
                                            double segmentationSeconds, double embeddingExtractionSeconds,
                                            double speakerClusteringSeconds, double postProcessingSeconds) {
  PipelineTimings t;
  t.modelCompilationSeconds = modelCompilationSeconds;
  t.audioLoadingSeconds = audioLoadingSeconds;
  t.segmentationSeconds = segmentationSeconds;
  t.embeddingExtractionSeconds = embeddingExtractionSeconds;
  t.speakerClusteringSeconds = speakerClusteringSeconds;
  t.postProcessingSeconds = postProcessingSeconds;
  t.totalInferenceSeconds = segmentationSeconds + embeddingExtractionSeconds + speakerClusteringSeconds;
  t.totalProcessingSeconds = modelCompilationSeconds + audioLoadingSeconds + segmentationSeconds +
                             embeddingExtractionSeconds + speakerClusteringSeconds + postProcessingSeconds;
  return t;
}

std::map<std::string, double> PipelineTimings::stagePercentages() const {
  std::map<std::string, double> percentages;
  if (!(totalProcessingSeconds > 0)) return percentages;
  for (const auto& [name, seconds] : stages(*this)) {
    percentages[name] = seconds / totalProcessingSeconds * 100;
  }
  return percentages;
}

std::string PipelineTimings::bottleneckStage() const {
  const auto all = stages(*this);
  auto best = all.front();
  for (const auto& stage : all) {
    if (stage.second > best.second) best = stage;
  }
  return best.first;
}

}  // namespace vocalframe::diarization
