#pragma once
// Projects 256-value speaker embeddings to 128 PLDA features through the PLDA
// model, in batches of up to 32, and carries the PLDA `psi` variances that VBx
// reads. Blocking; one caller at a time per transform (copies share the model
// and the buffer pool).

#include <cstdint>
#include <memory>
#include <vector>

#include "speech/foundation/ANEMemoryOptimizer.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/MLModel.h"

namespace vocalframe::diarization::offline {

class PLDATransform {
 public:
  static constexpr std::int64_t embeddingDimension = 256;
  static constexpr std::int64_t rhoDimension = 128;
  static constexpr std::int64_t maxBatchSize = 32;

  PLDATransform(std::shared_ptr<foundation::MLModel> pldaRhoModel, std::vector<double> psi);

  const std::vector<double>& psi() const { return psi_; }

  // One feature vector per embedding, in order. Throws `OfflineDiarizationException`
  // (a wrong embedding length, a missing or short "rho" output), the model's
  // errors and `CancellationError` between batches.
  std::vector<std::vector<double>> transform(const std::vector<std::vector<float>>& embeddings) const;
  std::vector<double> transformSingle(const std::vector<float>& embedding) const;
  static double similarity(const std::vector<double>& a, const std::vector<double>& b);

 private:
  void warmUp() const;
  std::vector<std::vector<double>> transformBatch(const std::vector<std::vector<float>>& embeddings,
                                                  std::size_t begin, std::size_t end) const;

  std::shared_ptr<foundation::MLModel> model_;
  std::vector<double> psi_;
  std::shared_ptr<foundation::ANEMemoryOptimizer> memoryOptimizer_;
  foundation::AppLogger logger_;
};

}  // namespace vocalframe::diarization::offline
