#pragma once
// Turns one chunk of audio and one frame mask per local speaker into one
// 256-value speaker embedding per local speaker with the embedding model.
// Audio shorter than 160000 samples is repeated end to end, and the masks with
// it; the model sees the filter-bank frames of the masked parts only. One call
// at a time per extractor; any thread.

#include <memory>
#include <span>
#include <vector>

#include "speech/diarization/SpeakerEmbeddingModel.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/MLModel.h"

namespace vocalframe::diarization {

class EmbeddingExtractor {
 public:
  static constexpr int64_t kWaveformSamples = 160000;
  static constexpr std::size_t kEmbeddingSize = SpeakerEmbeddingModel::kEmbeddingSize;

  explicit EmbeddingExtractor(std::shared_ptr<foundation::MLModel> embeddingModel);

  // One embedding per mask, in mask order: 256 zeros for a mask whose values
  // sum below `minActivityThreshold` (the model is not run) or when the model
  // gives no embedding. Throws `DiarizerException` processingFailed for audio
  // over 160000 samples or masks of unequal length, and the runtime's errors.
  std::vector<std::vector<float>> getEmbeddings(std::span<const float> audio,
                                                const std::vector<std::vector<float>>& masks,
                                                float minActivityThreshold);

 private:
  SpeakerEmbeddingModel wespeakerModel_;
  foundation::AppLogger logger_{"EmbeddingExtractor"};
};

}  // namespace vocalframe::diarization
