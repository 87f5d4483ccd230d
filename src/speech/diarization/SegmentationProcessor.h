#pragma once
// Runs the segmentation model on one chunk and decodes its per-frame
// log-probabilities over 7 powerset classes into on/off activity of 3 local
// speakers. One call at a time per processor (its buffers are its own); any thread.

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "speech/foundation/ANEMemoryOptimizer.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/MLModel.h"

namespace vocalframe::diarization {

// batch x frame x local speaker, each 1.0 (active) or 0.0.
using SpeakerActivity = std::vector<std::vector<std::vector<float>>>;

class SegmentationProcessor {
 public:
  static constexpr int kLocalSpeakers = 3;
  static constexpr int kPowersetClasses = 7;

  // The first `chunkSize` samples (zero-padded) as the model's audio input;
  // returns the decoded activity and the model's raw scores. Throws
  // `DiarizerException` processingFailed when the model is not a segmentation
  // graph or gives no scores, memoryAllocationFailed, and the runtime's errors.
  std::pair<SpeakerActivity, foundation::MultiArray> getSegments(std::span<const float> samples,
                                                                 foundation::MLModel& model, int chunkSize);

  // The powerset decoding of [1, frames, 7] scores: the highest class wins,
  // the lowest class among equals.
  static SpeakerActivity decodePowerset(const foundation::MultiArray& segments);

 private:
  foundation::AppLogger logger_{"Segmentation"};
  std::shared_ptr<foundation::ANEMemoryOptimizer> memoryOptimizer_ =
      std::make_shared<foundation::ANEMemoryOptimizer>();
};

}  // namespace vocalframe::diarization
