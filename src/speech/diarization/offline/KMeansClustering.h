#pragma once
// Partitions embeddings into exactly k clusters by Lloyd's iteration on
// unit-length vectors, from a seeded random start, and resolves a caller's
// speaker counts into bounds. Pure apart from logging; any thread.

#include <cstdint>
#include <optional>
#include <vector>

namespace vocalframe::diarization::offline {

// A 64-bit linear congruential generator: a given seed reproduces a run.
class KMeansRandom {
 public:
  explicit KMeansRandom(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next();
  // Uniform below `bound` (at least 1), without modulo bias.
  std::uint64_t below(std::uint64_t bound);

 private:
  std::uint64_t state_;
};

struct KMeansResult {
  std::vector<std::int64_t> labels;            // 0..k − 1, one per embedding
  std::vector<std::vector<double>> centroids;  // k vectors
};

namespace KMeansClustering {

// Without a seed the generator starts from the system's random source.
KMeansResult cluster(const std::vector<std::vector<double>>& embeddings, std::int64_t k,
                     std::int64_t maxIterations, std::optional<std::uint64_t> seed = std::nullopt);

}  // namespace KMeansClustering

// Speaker-count bounds: 1 ≤ minSpeakers ≤ maxSpeakers ≤ max(1, embeddings).
struct SpeakerCountConstraints {
  std::optional<std::int64_t> numSpeakers;  // present exactly when the bounds are equal
  std::int64_t minSpeakers = 1;
  std::int64_t maxSpeakers = 1;

  static SpeakerCountConstraints resolve(std::int64_t embeddingCount, std::optional<std::int64_t> numSpeakers,
                                         std::optional<std::int64_t> minSpeakers,
                                         std::optional<std::int64_t> maxSpeakers);
};

}  // namespace vocalframe::diarization::offline
