#pragma once
// Projects 256-value speaker embeddings to 128 PLDA features with the published
// PLDA arrays (the x-vector transform: mean1, mean2, lda; the PLDA model: mu,
// tr, psi), and carries the across-speaker variance of each feature, which VBx
// reads. Blocking; a value whose copies share the projection; any thread.

#include <cstdint>
#include <memory>
#include <vector>

namespace vocalframe::diarization::offline {

// The arrays as published, each row-major.
struct PLDAParameters {
  std::vector<double> mean1;  // 256
  std::vector<double> mean2;  // 128
  std::vector<double> lda;    // 256 × 128
  std::vector<double> mu;     // 128
  std::vector<double> tr;     // 128 × 128
  std::vector<double> psi;    // 128
};

class PLDATransform {
 public:
  static constexpr std::int64_t embeddingDimension = 256;
  static constexpr std::int64_t rhoDimension = 128;
  static constexpr std::int64_t maxBatchSize = 32;

  // Throws `OfflineDiarizationException` (invalidConfiguration) when an array
  // has another length or a `psi` value is not positive and finite.
  explicit PLDATransform(const PLDAParameters& parameters);

  // The across-speaker variance of each feature, largest first.
  const std::vector<double>& psi() const;

  // One feature vector per embedding, in order. Throws `OfflineDiarizationException`
  // (a wrong embedding length) and `CancellationError` between batches.
  std::vector<std::vector<double>> transform(const std::vector<std::vector<float>>& embeddings) const;
  std::vector<double> transformSingle(const std::vector<float>& embedding) const;
  static double similarity(const std::vector<double>& a, const std::vector<double>& b);

 private:
  struct Projection;
  std::vector<double> project(const std::vector<float>& embedding) const;

  std::shared_ptr<const Projection> projection_;
};

}  // namespace vocalframe::diarization::offline
