#include "speech/diarization/offline/OfflineCentroids.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/AllFinite.h"

namespace vocalframe::diarization::offline {
namespace {

constexpr double kActiveWeight = 1e-7;

void addScaled(double weight, const std::vector<double>& x, std::vector<double>& sum) {
  const auto length = static_cast<blasint>(std::min(x.size(), sum.size()));
  cblas_daxpy(length, weight, x.data(), 1, sum.data(), 1);
}

std::vector<double> unitLength(std::vector<double> vector) {
  if (vector.empty()) return vector;
  const auto length = static_cast<blasint>(vector.size());
  const double q = cblas_ddot(length, vector.data(), 1, vector.data(), 1);
  if (q > 0 || std::isnan(q)) {
    const double scale = 1 / std::sqrt(q);
    for (double& x : vector) x *= scale;
  }
  return vector;
}

double similarity(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  return cblas_ddot(static_cast<blasint>(a.size()), a.data(), 1, b.data(), 1);
}

std::vector<double> weightedMean(const Vectors& vectors, const VBxOutput& clustering, std::size_t cluster,
                                 std::size_t d) {
  std::vector<double> sum(d, 0.0);
  double totalWeight = 0;
  for (std::size_t i = 0; i < std::min(vectors.size(), clustering.gamma.size()); ++i) {
    if (cluster >= clustering.gamma[i].size()) continue;
    const double weight = clustering.gamma[i][cluster];
    if (!(weight > 0)) continue;
    addScaled(weight, vectors[i], sum);
    totalWeight += weight;
  }
  if (!(totalWeight > 0)) return std::vector<double>(d, 0.0);
  for (double& x : sum) x /= totalWeight;
  return sum;
}

}  // namespace

std::vector<std::size_t> filterFiniteEmbeddings(const std::vector<TimedEmbedding>& embeddings) {
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < embeddings.size(); ++i) {
    if (foundation::allFinite(embeddings[i].embedding256)) kept.push_back(i);
  }
  // With none left, every speaker would be assigned by values that are no numbers: all to one.
  if (kept.empty() && !embeddings.empty())
    throw OfflineDiarizationException::processingFailed("Every speaker embedding holds a NaN or an infinity");
  return kept;
}

Vectors computeCentroids(const Vectors& vectors, const VBxOutput& clustering,
                         const std::vector<std::int64_t>& labels) {
  if (vectors.empty()) return {};
  const std::size_t d = vectors.front().size();
  if (clustering.wasAdjusted && !clustering.centroids.empty()) return clustering.centroids;
  if (!clustering.gamma.empty() && !clustering.pi.empty()) {
    Vectors centroids;
    for (std::size_t k = 0; k < clustering.pi.size(); ++k) {
      if (clustering.pi[k] > kActiveWeight) centroids.push_back(weightedMean(vectors, clustering, k, d));
    }
    if (!centroids.empty()) return centroids;
  }
  return centroidsFromLabels(vectors, labels);
}

Vectors centroidsFromLabels(const Vectors& vectors, const std::vector<std::int64_t>& labels) {
  if (vectors.empty() || labels.size() != vectors.size()) return {};
  std::map<std::int64_t, std::pair<std::vector<double>, std::size_t>> sums;
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    auto [entry, inserted] = sums.try_emplace(labels[i], std::vector<double>(vectors[i].size(), 0.0), 0);
    addScaled(1.0, vectors[i], entry->second.first);
    ++entry->second.second;
  }
  Vectors centroids;
  for (auto& [label, sum] : sums) {
    for (double& x : sum.first) x /= static_cast<double>(sum.second);
    centroids.push_back(std::move(sum.first));
  }
  return centroids;
}

Vectors meanCentroid(const Vectors& vectors) {
  if (vectors.empty()) return {};
  std::vector<double> sum(vectors.front().size(), 0.0);
  for (const std::vector<double>& vector : vectors) addScaled(1.0, vector, sum);
  const double scale = 1.0 / static_cast<double>(vectors.size());
  for (double& x : sum) x *= scale;
  return {sum};
}

std::vector<std::int64_t> assignToCentroids(const Vectors& vectors, const Vectors& centroids) {
  if (centroids.empty()) return std::vector<std::int64_t>(vectors.size(), 0);
  Vectors units;
  for (const std::vector<double>& centroid : centroids) units.push_back(unitLength(centroid));
  std::vector<std::int64_t> assignments;
  assignments.reserve(vectors.size());
  for (const std::vector<double>& vector : vectors) {
    const std::vector<double> unit = unitLength(vector);
    double best = -std::numeric_limits<double>::infinity();
    std::int64_t index = 0;
    for (std::size_t c = 0; c < units.size(); ++c) {
      const double value = similarity(unit, units[c]);
      if (best < value) {
        best = value;
        index = static_cast<std::int64_t>(c);
      }
    }
    assignments.push_back(index);
  }
  return assignments;
}

void unassignSetAside(std::vector<std::int64_t>& assignments, const std::vector<std::size_t>& clustered) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    if (next < clustered.size() && clustered[next] == i) {
      ++next;
    } else {
      assignments[i] = kUnassigned;
    }
  }
}

std::vector<std::vector<std::int64_t>> mapChunkSpeakersToCentroids(
    const SegmentationOutput& segmentation, const std::vector<TimedEmbedding>& embeddings,
    const std::vector<std::int64_t>& assignments, std::size_t centroidCount) {
  const std::int64_t windows = std::max<std::int64_t>(segmentation.numChunks, 0);
  const std::int64_t speakers = std::max<std::int64_t>(segmentation.numSpeakers, 0);
  std::vector<std::vector<std::int64_t>> table(
      static_cast<std::size_t>(windows),
      std::vector<std::int64_t>(static_cast<std::size_t>(speakers), kNoCluster));
  const auto m = static_cast<std::int64_t>(centroidCount);
  for (std::size_t i = 0; i < std::min(embeddings.size(), assignments.size()); ++i) {
    const std::int64_t w = embeddings[i].chunkIndex, s = embeddings[i].speakerIndex, a = assignments[i];
    if (w >= 0 && w < windows && s >= 0 && s < speakers && ((a >= 0 && a < m) || a == kUnassigned))
      table[static_cast<std::size_t>(w)][static_cast<std::size_t>(s)] = a == kUnassigned ? kSetAside : a;
  }
  return table;
}

}  // namespace vocalframe::diarization::offline
