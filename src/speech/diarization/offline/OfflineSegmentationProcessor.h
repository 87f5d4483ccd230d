#pragma once
// The first stage of offline diarization: slides overlapping windows over the
// recording, runs the powerset segmentation model on batches of up to 32
// windows and turns every frame's class scores into log-probabilities and the
// activity of three local speakers. Each finished window is handed to an
// optional handler at once, so embedding extraction can start early. Blocking;
// a processor serves one run.

#include <functional>
#include <memory>

#include "speech/diarization/offline/OfflineDiarizationRecords.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/foundation/ANEMemoryOptimizer.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/MLModel.h"
#include "speech/foundation/StreamingAudioSampleSource.h"

namespace vocalframe::diarization::offline {

class OfflineSegmentationProcessor {
 public:
  // Returns true to receive no further windows (the run still goes on).
  using ChunkHandler = std::function<bool(const SegmentationChunk&)>;

  // The local speakers of every powerset class (class 0: nobody).
  static const std::vector<std::vector<int>>& powerset();

  OfflineSegmentationProcessor();

  // Throws `OfflineDiarizationException` (`noSpeechDetected` for an empty
  // source, `processingFailed` for unusable model outputs), the source's and
  // the model's errors and `CancellationError`.
  SegmentationOutput process(const foundation::StreamingAudioSampleSource& source, foundation::MLModel& model,
                             const OfflineDiarizerConfig& config, const ChunkHandler& chunkHandler = nullptr);

 private:
  foundation::AppLogger logger_;
  std::shared_ptr<foundation::ANEMemoryOptimizer> memoryOptimizer_;
};

}  // namespace vocalframe::diarization::offline
