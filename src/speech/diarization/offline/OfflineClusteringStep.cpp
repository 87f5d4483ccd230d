#include "speech/diarization/offline/OfflineClusteringStep.h"

#include <algorithm>

#include "speech/diarization/offline/AHCClustering.h"
#include "speech/diarization/offline/KMeansClustering.h"
#include "speech/diarization/offline/VBxClustering.h"

namespace vocalframe::diarization::offline {
namespace {

std::vector<std::int64_t> warmStartLabels(const OfflineDiarizerConfig& config, const Vectors& kept) {
  if (kept.size() >= 2) return AHCClustering().cluster(kept, config.clustering.threshold);
  return kept.size() == 1 ? std::vector<std::int64_t>{0} : std::vector<std::int64_t>{};
}

std::optional<SpeakerCountConstraints> constraintsFor(const OfflineDiarizerConfig& config, std::size_t kept) {
  const auto& c = config.clustering;
  if (!c.numSpeakers && !c.minSpeakers && !c.maxSpeakers) return std::nullopt;
  return SpeakerCountConstraints::resolve(static_cast<std::int64_t>(kept), c.numSpeakers, c.minSpeakers,
                                          c.maxSpeakers);
}

VBxOutput labelsOnly(const std::vector<std::int64_t>& labels) {
  VBxOutput output;
  output.hardClusters = {labels};
  output.numClusters = labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1;
  return output;
}

}  // namespace

ClusteringStepResult clusterEmbeddings(const OfflineDiarizerConfig& config, const std::vector<double>& psi,
                                       const SegmentationOutput& segmentation,
                                       const std::vector<TimedEmbedding>& embeddings,
                                       const foundation::AppLogger& logger) {
  Vectors all;
  all.reserve(embeddings.size());
  for (const TimedEmbedding& e : embeddings) all.emplace_back(e.embedding256.begin(), e.embedding256.end());
  const std::vector<std::size_t> kept = filterFiniteEmbeddings(embeddings);
  Vectors keptVectors, keptFeatures;
  for (std::size_t i : kept) {
    keptVectors.push_back(all[i]);
    keptFeatures.push_back(embeddings[i].rho128);
  }
  logger.debug("Clustering will use " + std::to_string(kept.size()) + "/" +
               std::to_string(embeddings.size()) + " embeddings (NaN filtered)");
  const std::vector<std::int64_t> labels = warmStartLabels(config, keptVectors);
  const VBxOutput clustering =
      !keptFeatures.empty() && !labels.empty()
          ? VBxClustering(config, psi)
                .clusterWithinBounds(keptFeatures, keptVectors, labels, constraintsFor(config, kept.size()))
          : labelsOnly(labels);
  ClusteringStepResult result;
  result.centroids = computeCentroids(keptVectors, clustering, labels);
  if (result.centroids.empty()) result.centroids = meanCentroid(all);
  result.assignments = assignToCentroids(all, result.centroids);
  unassignSetAside(result.assignments, kept);
  result.clusterTable =
      mapChunkSpeakersToCentroids(segmentation, embeddings, result.assignments, result.centroids.size());
  return result;
}

}  // namespace vocalframe::diarization::offline
