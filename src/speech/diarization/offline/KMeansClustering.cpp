#include "speech/diarization/offline/KMeansClustering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "foundation/RandomSource.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::diarization::offline {
namespace {

using Vectors = std::vector<std::vector<double>>;
// The 128-bit product of the unbiased bounded draw.
__extension__ typedef unsigned __int128 Wide;

const foundation::AppLogger& kMeansLogger() {
  static const foundation::AppLogger logger("KMeansClustering");
  return logger;
}

const foundation::AppLogger& constraintsLogger() {
  static const foundation::AppLogger logger("SpeakerCountConstraints");
  return logger;
}

Vectors normalised(const Vectors& embeddings) {
  Vectors result = embeddings;
  for (std::vector<double>& vector : result) {
    double sumOfSquares = 0;
    for (double x : vector) sumOfSquares += x * x;
    const double norm = std::sqrt(sumOfSquares);
    if (norm > 1e-10) {
      for (double& x : vector) x /= norm;
    }
  }
  return result;
}

double squaredDistance(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return std::numeric_limits<double>::max();
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double difference = a[i] - b[i];
    sum += difference * difference;
  }
  return sum;
}

std::vector<std::int64_t> assign(const Vectors& points, const Vectors& centroids) {
  std::vector<std::int64_t> labels(points.size(), 0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t c = 0; c < centroids.size(); ++c) {
      const double distance = squaredDistance(points[i], centroids[c]);
      if (distance < best) {
        best = distance;
        labels[i] = static_cast<std::int64_t>(c);
      }
    }
  }
  return labels;
}

// Member means; a cluster without members takes a randomly drawn point.
Vectors recomputed(const Vectors& points, const std::vector<std::int64_t>& labels, std::size_t k,
                   KMeansRandom& random) {
  const std::size_t d = points.front().size();
  Vectors sums(k, std::vector<double>(d, 0.0));
  std::vector<std::size_t> counts(k, 0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto c = static_cast<std::size_t>(labels[i]);
    for (std::size_t j = 0; j < d && j < points[i].size(); ++j) sums[c][j] += points[i][j];
    ++counts[c];
  }
  for (std::size_t c = 0; c < k; ++c) {
    if (counts[c] == 0) {
      sums[c] = points[random.below(points.size())];
    } else {
      for (double& x : sums[c]) x /= static_cast<double>(counts[c]);
    }
  }
  return sums;
}

std::uint64_t systemSeed() {
  const std::vector<std::uint8_t> bytes = tavrin::foundation::SystemRandomSource::shared().bytes(8);
  std::uint64_t seed = 0;
  for (std::uint8_t byte : bytes) seed = (seed << 8) | byte;
  return seed;
}

}  // namespace

std::uint64_t KMeansRandom::next() {
  state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
  return state_;
}

std::uint64_t KMeansRandom::below(std::uint64_t bound) {
  auto product = static_cast<Wide>(next()) * bound;
  auto low = static_cast<std::uint64_t>(product);
  if (low < bound) {
    const std::uint64_t threshold = (0 - bound) % bound;
    while (low < threshold) {
      product = static_cast<Wide>(next()) * bound;
      low = static_cast<std::uint64_t>(product);
    }
  }
  return static_cast<std::uint64_t>(product >> 64);
}

KMeansResult KMeansClustering::cluster(const Vectors& embeddings, std::int64_t k, std::int64_t maxIterations,
                                       std::optional<std::uint64_t> seed) {
  const std::size_t n = embeddings.size();
  if (n == 0) return {};
  if (embeddings.front().empty() || k < 1) return {std::vector<std::int64_t>(n, 0), {}};
  const auto clusters = static_cast<std::size_t>(k);
  if (clusters >= n) {
    std::vector<std::int64_t> labels(n);
    std::iota(labels.begin(), labels.end(), 0);
    return {labels, embeddings};
  }
  KMeansRandom random(seed ? *seed : systemSeed());
  const Vectors points = normalised(embeddings);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  for (std::size_t i = 0; i + 1 < n; ++i) std::swap(order[i], order[i + random.below(n - i)]);
  Vectors centroids;
  for (std::size_t c = 0; c < clusters; ++c) centroids.push_back(points[order[c]]);

  std::vector<std::int64_t> previous(n, 0);
  std::vector<std::int64_t> labels;
  for (std::int64_t iteration = 0; iteration < maxIterations; ++iteration) {
    labels = assign(points, centroids);
    if (labels == previous) return {labels, centroids};
    centroids = recomputed(points, labels, clusters, random);
    if (iteration > 80) {
      kMeansLogger().warning("K-Means slow convergence at iteration " + std::to_string(iteration + 1));
    }
    previous = labels;
  }
  return {labels.empty() ? previous : labels, centroids};
}

SpeakerCountConstraints SpeakerCountConstraints::resolve(std::int64_t embeddingCount,
                                                         std::optional<std::int64_t> numSpeakers,
                                                         std::optional<std::int64_t> minSpeakers,
                                                         std::optional<std::int64_t> maxSpeakers) {
  const auto clamp = [&](std::int64_t value) {
    return std::max<std::int64_t>(std::min(value, embeddingCount), 1);
  };
  std::int64_t lower = clamp(numSpeakers.value_or(minSpeakers.value_or(1)));
  const std::int64_t upper = clamp(numSpeakers.value_or(maxSpeakers.value_or(embeddingCount)));
  if (lower > upper) {
    constraintsLogger().warning("minSpeakers (" + std::to_string(lower) + ") > maxSpeakers (" +
                                std::to_string(upper) + "); clamping minSpeakers to " +
                                std::to_string(upper));
    lower = upper;
  }
  SpeakerCountConstraints constraints;
  if (lower == upper) constraints.numSpeakers = lower;
  constraints.minSpeakers = lower;
  constraints.maxSpeakers = upper;
  constraintsLogger().debug("Resolved constraints: numSpeakers=" +
                            (constraints.numSpeakers ? std::to_string(lower) : std::string("nil")) +
                            ", min=" + std::to_string(lower) + ", max=" + std::to_string(upper));
  return constraints;
}

}  // namespace vocalframe::diarization::offline
