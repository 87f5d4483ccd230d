#include "speech/diarization/offline/PLDATransform.h"

#include <algorithm>
#include <cmath>

#include "runtime/Cancellation.h"
#include "speech/diarization/offline/ModelOutputs.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"

namespace vocalframe::diarization::offline {
namespace {

using foundation::MultiArray;
using foundation::MultiArrayDataType;

constexpr const char* kInput = "embeddings";
constexpr const char* kOutput = "rho";

}  // namespace

PLDATransform::PLDATransform(std::shared_ptr<foundation::MLModel> pldaRhoModel, std::vector<double> psi)
    : model_(std::move(pldaRhoModel)),
      psi_(std::move(psi)),
      memoryOptimizer_(std::make_shared<foundation::ANEMemoryOptimizer>()),
      logger_("OfflinePLDA") {}

std::vector<std::vector<double>> PLDATransform::transform(
    const std::vector<std::vector<float>>& embeddings) const {
  if (embeddings.empty()) return {};
  for (const auto& embedding : embeddings) {
    if (static_cast<std::int64_t>(embedding.size()) != embeddingDimension)
      throw OfflineDiarizationException::invalidConfiguration(
          "Expected " + std::to_string(embeddingDimension) + "-dim embeddings, got " +
          std::to_string(embedding.size()));
  }
  try {
    warmUp();
  } catch (const std::exception& error) {
    logger_.debug(std::string("PLDA warmup skipped due to error: ") + error.what());
  }
  std::vector<std::vector<double>> rows;
  rows.reserve(embeddings.size());
  for (std::size_t start = 0; start < embeddings.size(); start += maxBatchSize) {
    tavrin::runtime::checkCancellation();
    auto batch = transformBatch(embeddings, start, std::min(start + maxBatchSize, embeddings.size()));
    std::move(batch.begin(), batch.end(), std::back_inserter(rows));
  }
  return rows;
}

std::vector<double> PLDATransform::transformSingle(const std::vector<float>& embedding) const {
  if (static_cast<std::int64_t>(embedding.size()) != embeddingDimension)
    throw OfflineDiarizationException::invalidConfiguration("Expected " + std::to_string(embeddingDimension) +
                                                            "-dim embedding, got " +
                                                            std::to_string(embedding.size()));
  auto rows = transform({embedding});
  return rows.empty() ? std::vector<double>{} : rows.front();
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

void PLDATransform::warmUp() const {
  MultiArray input =
      memoryOptimizer_->getPooledBuffer("offline_plda_warmup_embedding_" + std::to_string(embeddingDimension),
                                        {1, embeddingDimension}, MultiArrayDataType::float32);
  std::fill_n(input.data<float>(), input.count(), 0.0f);
  model_->prediction(foundation::ZeroCopyDiarizerFeatureProvider({{kInput, input}}));
}

std::vector<std::vector<double>> PLDATransform::transformBatch(
    const std::vector<std::vector<float>>& embeddings, std::size_t begin, std::size_t end) const {
  const auto n = static_cast<std::int64_t>(end - begin);
  if (n == 0) return {};
  if (n > maxBatchSize)
    throw OfflineDiarizationException::invalidBatchSize(
        "PldaRho batch size must be <= " + std::to_string(maxBatchSize) + ", got " + std::to_string(n));
  MultiArray input =
      memoryOptimizer_->createAlignedArray({n, embeddingDimension}, MultiArrayDataType::float32);
  for (std::size_t j = begin; j < end; ++j)
    std::copy(embeddings[j].begin(), embeddings[j].end(),
              input.data<float>() + static_cast<std::int64_t>(j - begin) * embeddingDimension);
  const auto prediction = model_->prediction(foundation::ZeroCopyDiarizerFeatureProvider({{kInput, input}}));
  const std::vector<float> values =
      float32Values(prediction, kOutput, n * rhoDimension, "PldaRho model did not produce rho output");
  std::vector<std::vector<double>> rows;
  for (std::int64_t j = 0; j < n; ++j)
    rows.emplace_back(values.begin() + j * rhoDimension, values.begin() + (j + 1) * rhoDimension);
  return rows;
}

}  // namespace vocalframe::diarization::offline
