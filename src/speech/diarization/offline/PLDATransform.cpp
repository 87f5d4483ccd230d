#include "speech/diarization/offline/PLDATransform.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "runtime/Cancellation.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/AllFinite.h"

namespace vocalframe::diarization::offline {
namespace {

constexpr auto kPldaInputSize = static_cast<std::size_t>(PLDATransform::embeddingDimension);
constexpr auto kPldaFeatureSize = static_cast<std::size_t>(PLDATransform::rhoDimension);

void requireLength(const std::vector<double>& values, std::size_t length, const char* name) {
  if (values.size() != length)
    throw OfflineDiarizationException::invalidConfiguration("PLDA array " + std::string(name) + " holds " +
                                                            std::to_string(values.size()) +
                                                            " values, expected " + std::to_string(length));
}

// One value that is not finite in any array makes every feature NaN, and so puts every
// speaker into one cluster without a word.
void requireFinite(const std::vector<double>& values, const char* name) {
  if (!foundation::allFinite(values))
    throw OfflineDiarizationException::invalidConfiguration("PLDA array " + std::string(name) +
                                                            " holds a NaN or an infinity");
}

// Scales to length √n, as the transform's length normalisations do. A zero
// vector (an embedding equal to the mean) stays zero rather than becoming NaN.
void scaleToRootLength(std::vector<double>& vector) {
  const double norm = cblas_dnrm2(static_cast<blasint>(vector.size()), vector.data(), 1);
  if (norm > 0)
    cblas_dscal(static_cast<blasint>(vector.size()), std::sqrt(double(vector.size())) / norm, vector.data(),
                1);
}

}  // namespace

struct PLDATransform::Projection {
  std::vector<double> mean1, mean2, lda, mu;
  // The whitening of the PLDA model: row k maps a centred vector to feature k.
  std::vector<double> rows;
  std::vector<double> phi;
};

PLDATransform::PLDATransform(const PLDAParameters& parameters) {
  requireLength(parameters.mean1, kPldaInputSize, "mean1");
  requireLength(parameters.mean2, kPldaFeatureSize, "mean2");
  requireLength(parameters.lda, kPldaInputSize * kPldaFeatureSize, "lda");
  requireLength(parameters.mu, kPldaFeatureSize, "mu");
  requireLength(parameters.tr, kPldaFeatureSize * kPldaFeatureSize, "tr");
  requireLength(parameters.psi, kPldaFeatureSize, "psi");
  if (!std::all_of(parameters.psi.begin(), parameters.psi.end(),
                   [](double value) { return value > 0 && std::isfinite(value); }))
    throw OfflineDiarizationException::invalidConfiguration("PLDA psi values must be positive and finite");
  requireFinite(parameters.mean1, "mean1");
  requireFinite(parameters.mean2, "mean2");
  requireFinite(parameters.lda, "lda");
  requireFinite(parameters.mu, "mu");
  requireFinite(parameters.tr, "tr");
  // The model's within-speaker covariance is W = inv(trᵀ·tr) and its
  // across-speaker covariance B = inv(trᵀ·diag(1/psi)·tr). With u = tr⁻ᵀ·v the
  // generalised eigenproblem B·v = λ·W·v becomes diag(psi)·u = λ·u: its
  // eigenvalues are psi and its W-normalised eigenvectors the rows of tr. The
  // features are the projections on those rows, largest eigenvalue first.
  std::vector<std::size_t> order(kPldaFeatureSize);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return parameters.psi[a] > parameters.psi[b]; });
  auto projection = std::make_shared<Projection>(
      Projection{parameters.mean1, parameters.mean2, parameters.lda, parameters.mu, {}, {}});
  for (std::size_t row : order) {
    projection->rows.insert(projection->rows.end(),
                            parameters.tr.begin() + static_cast<long>(row * kPldaFeatureSize),
                            parameters.tr.begin() + static_cast<long>((row + 1) * kPldaFeatureSize));
    projection->phi.push_back(parameters.psi[row]);
  }
  projection_ = std::move(projection);
}

const std::vector<double>& PLDATransform::psi() const { return projection_->phi; }

std::vector<std::vector<double>> PLDATransform::transform(
    const std::vector<std::vector<float>>& embeddings) const {
  for (const auto& embedding : embeddings) {
    if (embedding.size() != kPldaInputSize)
      throw OfflineDiarizationException::invalidConfiguration(
          "Expected " + std::to_string(embeddingDimension) + "-dim embeddings, got " +
          std::to_string(embedding.size()));
  }
  std::vector<std::vector<double>> rows;
  rows.reserve(embeddings.size());
  for (std::size_t i = 0; i < embeddings.size(); ++i) {
    if (i % maxBatchSize == 0) tavrin::runtime::checkCancellation();
    rows.push_back(project(embeddings[i]));
  }
  return rows;
}

std::vector<double> PLDATransform::transformSingle(const std::vector<float>& embedding) const {
  if (embedding.size() != kPldaInputSize)
    throw OfflineDiarizationException::invalidConfiguration("Expected " + std::to_string(embeddingDimension) +
                                                            "-dim embedding, got " +
                                                            std::to_string(embedding.size()));
  return transform({embedding}).front();
}

// x1 = √128 · l2norm(ldaᵀ · (√256 · l2norm(x − mean1)) − mean2); features = rows · (x1 − mu).
std::vector<double> PLDATransform::project(const std::vector<float>& embedding) const {
  const Projection& p = *projection_;
  std::vector<double> centred(kPldaInputSize);
  for (std::size_t i = 0; i < kPldaInputSize; ++i) centred[i] = double{embedding[i]} - p.mean1[i];
  scaleToRootLength(centred);
  std::vector<double> reduced = p.mean2;
  cblas_dgemv(CblasRowMajor, CblasTrans, kPldaInputSize, kPldaFeatureSize, 1.0, p.lda.data(),
              kPldaFeatureSize, centred.data(), 1, -1.0, reduced.data(), 1);
  scaleToRootLength(reduced);
  cblas_daxpy(kPldaFeatureSize, -1.0, p.mu.data(), 1, reduced.data(), 1);
  std::vector<double> features(kPldaFeatureSize);
  cblas_dgemv(CblasRowMajor, CblasNoTrans, kPldaFeatureSize, kPldaFeatureSize, 1.0, p.rows.data(),
              kPldaFeatureSize, reduced.data(), 1, 0.0, features.data(), 1);
  return features;
}

double PLDATransform::similarity(const std::vector<double>& a, const std::vector<double>& b) {
  if (static_cast<std::int64_t>(a.size()) != rhoDimension || b.size() != a.size()) return 0;
  double dot = 0, squaresA = 0, squaresB = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    squaresA += a[i] * a[i];
    squaresB += b[i] * b[i];
  }
  const double norms = std::sqrt(squaresA) * std::sqrt(squaresB);
  return norms > 0 ? dot / norms : 0;
}

}  // namespace vocalframe::diarization::offline
