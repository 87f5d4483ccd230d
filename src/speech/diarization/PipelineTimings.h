#pragma once
// Stage timings of one diarization call, in seconds, with their JSON form (all
// eight fields; the totals are taken as stored when read). A value; any thread.

#include <map>
#include <string>

#include "foundation/JsonCoding.h"

namespace vocalframe::diarization {

struct PipelineTimings {
  double modelCompilationSeconds = 0;
  double audioLoadingSeconds = 0;
  double segmentationSeconds = 0;
  double embeddingExtractionSeconds = 0;
  double speakerClusteringSeconds = 0;
  double postProcessingSeconds = 0;
  double totalInferenceSeconds = 0;   // segmentation + embedding extraction + clustering
  double totalProcessingSeconds = 0;  // all six stages

  // Computes both totals from the six stages.
  static PipelineTimings fromStages(double modelCompilationSeconds, double audioLoadingSeconds,
                                    double segmentationSeconds, double embeddingExtractionSeconds,
                                    double speakerClusteringSeconds, double postProcessingSeconds);

  // Each stage's share of the total in percent, keyed by stage name; empty
  // unless the total is above zero.
  std::map<std::string, double> stagePercentages() const;
  // The stage with the most seconds; ties go to the earlier stage.
  std::string bottleneckStage() const;

  TAVRIN_JSON_FIELDS(PipelineTimings, modelCompilationSeconds, audioLoadingSeconds, segmentationSeconds,
                     embeddingExtractionSeconds, speakerClusteringSeconds, postProcessingSeconds,
                     totalInferenceSeconds, totalProcessingSeconds)
};

}  // namespace vocalframe::diarization
