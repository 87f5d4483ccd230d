#pragma once
// Refines the agglomerative partition by variational Bayes inference of a
// mixture of speaker models over PLDA features, warm-started from the
// agglomerative labels; re-clusters with K-means when the number of speakers it
// keeps falls outside requested bounds. Never throws; any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "speech/diarization/offline/KMeansClustering.h"
#include "speech/diarization/offline/OfflineDiarizationRecords.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::diarization::offline {

// The responsibilities, mixture weights and ELBO of every iteration of one run.
struct VBxIteration {
  std::vector<double> gamma;  // N × K, row-major
  std::vector<double> pi;
  std::vector<double> elbos;
};

// The settings of one variational Bayes loop.
struct VBxParameters {
  std::int64_t maxIterations = 20;
  double tolerance = 1e-4;
  double fa = 0.07;
  double fb = 0.8;
  double smoothingFactor = 7.0;
};

class VBxClustering {
 public:
  // `psi`: the PLDA transform's across-speaker variance per feature dimension.
  VBxClustering(OfflineDiarizerConfig config, std::vector<double> psi);

  // `embeddings`: the vectors agglomerative clustering saw, in the same order.
  VBxOutput clusterWithinBounds(const std::vector<std::vector<double>>& features,
                                const std::vector<std::vector<double>>& embeddings,
                                const std::vector<std::int64_t>& warmStartLabels,
                                const std::optional<SpeakerCountConstraints>& bounds) const;

  VBxOutput cluster(const std::vector<std::vector<double>>& features,
                    const std::vector<std::int64_t>& warmStartLabels) const;

  // Throws `ASRException::processingFailed` when N, K or D does not fit a
  // signed 32-bit count.
  static VBxIteration iterate(const std::vector<double>& features, std::size_t n, std::size_t d,
                              const std::vector<double>& psi, std::vector<double> gamma, std::size_t k,
                              const VBxParameters& parameters);

  // The number of clusters a run keeps: mixture weights above 1e-7.
  static std::int64_t keptClusterCount(const std::vector<double>& pi);

 private:
  OfflineDiarizerConfig config_;
  std::vector<double> psi_;
  foundation::AppLogger logger_;
};

}  // namespace vocalframe::diarization::offline
