#pragma once
// The first partition of a recording's speaker embeddings: unit-length
// embeddings merged by centroid linkage, the tree cut at the distance of a
// cosine-similarity threshold. Pure apart from logging; any thread.

#include <cstdint>
#include <vector>

#include "speech/foundation/AppLogger.h"

namespace vocalframe::diarization::offline {

class AHCClustering {
 public:
  AHCClustering() : logger_("OfflineAHC") {}
  explicit AHCClustering(foundation::AppLogger logger) : logger_(std::move(logger)) {}

  // One label per embedding, 0..k − 1 in order of first appearance. Never fails:
  // when the linkage fails every embedding becomes its own cluster.
  std::vector<std::int64_t> cluster(const std::vector<std::vector<double>>& embeddings,
                                    double threshold) const;

  // The Euclidean distance between unit vectors of cosine similarity `threshold`.
  double cosineThresholdToDistance(double threshold) const;

 private:
  foundation::AppLogger logger_;
};

// Labels of a cut of the merge tree `linkage` (4(n − 1) values) at `distance`,
// renumbered by first appearance. A node whose own merge distance is within the
// cut takes its whole subtree, even when a merge inside it was farther.
std::vector<std::int64_t> cutLinkage(const std::vector<double>& linkage, std::size_t n, double distance);

}  // namespace vocalframe::diarization::offline
