#pragma once
// The clustering step of one offline run: embeddings with non-finite values
// are set aside, agglomerative clustering gives VBx its warm start, VBx
// refines it within the requested speaker counts, and every embedding is given
// its nearest speaker centroid (none for those set aside). Pure apart from
// logging; any thread.

#include <cstdint>
#include <vector>

#include "speech/diarization/offline/OfflineCentroids.h"
#include "speech/diarization/offline/OfflineDiarizationRecords.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::diarization::offline {

struct ClusteringStepResult {
  Vectors centroids;
  std::vector<std::int64_t> assignments;                // per embedding; kUnassigned when set aside
  std::vector<std::vector<std::int64_t>> clusterTable;  // per window and local speaker
};

ClusteringStepResult clusterEmbeddings(const OfflineDiarizerConfig& config, const std::vector<double>& psi,
                                       const SegmentationOutput& segmentation,
                                       const std::vector<TimedEmbedding>& embeddings,
                                       const foundation::AppLogger& logger);

}  // namespace vocalframe::diarization::offline
