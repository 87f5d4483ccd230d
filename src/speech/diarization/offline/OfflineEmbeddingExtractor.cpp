#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"

#include <algorithm>

#include "speech/diarization/SpeakerEmbeddingModel.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/GraphContract.h"

namespace vocalframe::diarization::offline {

OfflineEmbeddingExtractor::OfflineEmbeddingExtractor(std::shared_ptr<foundation::MLModel> embeddingModel,
                                                     PLDATransform pldaTransform,
                                                     OfflineDiarizerConfig config)
    : embeddingModel_(std::move(embeddingModel)),
      pldaTransform_(std::move(pldaTransform)),
      config_(std::move(config)),
      logger_("OfflineEmbedding") {
  try {
    SpeakerEmbeddingModel::checkContract(*embeddingModel_, "The embedding model");
  } catch (const foundation::GraphContractMismatch& mismatch) {
    logger_.error(mismatch.what());
    throw OfflineDiarizationException::processingFailed(mismatch.what());
  }
  modelBatchLimit_ = std::max<std::int64_t>(1, std::min<std::int64_t>(config_.embedding.batchSize, 32));
  logger_.debug("Offline embedding configured: filter bank of each window, embedding model " +
                std::string(SpeakerEmbeddingModel::kInput) + " → " + SpeakerEmbeddingModel::kOutput +
                ", maxBatch=" + std::to_string(modelBatchLimit_));
}

void OfflineEmbeddingExtractor::warmUp() const {
  SpeakerEmbeddingModel model(embeddingModel_);
  model.setWindow(std::vector<float>(
      static_cast<std::size_t>(std::max<std::int64_t>(config_.chunkSizeSamples(), 0)), 0.0f));
  model.embed(std::vector<float>(1, 1.0f));
}

}  // namespace vocalframe::diarization::offline
