#pragma once
// The end-to-end streaming speaker diarizer: takes 16 kHz mono samples in
// pieces of any size, turns them into log-mel frames, cuts chunks with left and
// right context, runs the model with the speaker cache and FIFO, and keeps a
// timeline of speaker segments; or diarizes a whole recording in one call.
// Every operation holds one non-re-entrant lock for its whole duration (model
// loading from a file runs outside it), so the object may be shared between
// threads. The timeline it hands out is the live object: read it only while no
// call of this diarizer runs.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "speech/diarization/SortformerConfig.h"
#include "speech/diarization/SortformerPostProcessingConfig.h"
#include "speech/diarization/sortformer/SortformerChunkResult.h"
#include "speech/diarization/sortformer/SortformerModels.h"
#include "speech/diarization/sortformer/SortformerStateUpdater.h"
#include "speech/diarization/sortformer/SortformerTimeline.h"
#include "speech/eou/NeMoMelSpectrogram.h"

namespace vocalframe::diarization {

// Cuts a whole recording's mel frames into the chunks streaming uses. A value.
struct SortformerFeatureLoader {
  struct Chunk {
    std::vector<float> features;  // mel frames, frame-major
    int length = 0;               // mel frames
    int leftOffset = 0;
    int rightOffset = 0;
  };

  SortformerFeatureLoader(const SortformerConfig& config, std::span<const float> samples);
  // The next full chunk (core and whole right context), or nothing.
  std::optional<Chunk> nextChunk();
  // After the last full chunk: the frames no full chunk covers, with the left
  // context before them and no right context; nothing when none are left.
  std::optional<Chunk> remainderChunk();

  int numChunks = 0;
  int lc = 0;
  int rc = 0;
  int chunkLen = 0;
  int melFeatures = 0;
  std::vector<float> featSeq;
  int featLength = 0;
  int featSeqLength = 0;
  int startFeat = 0;
  int endFeat = 0;

 private:
  Chunk cut(int from, int end) const;
};

class SortformerDiarizer {
 public:
  // Samples processed, total samples, chunks processed; runs under the lock.
  using ProgressCallback = std::function<void(int64_t, int64_t, int)>;

  explicit SortformerDiarizer(SortformerConfig config = {},
                              SortformerPostProcessingConfig postProcessing = {});

  // Loads the model at `path` (outside the lock), then installs it.
  void initialize(const std::filesystem::path& path, foundation::ModelRuntime& runtime);
  void initialize(SortformerModels models);
  // Fresh buffers, state and timeline; the models and the frame count stay.
  void reset();
  // Releases the models and empties the state.
  void cleanup();

  void addAudio(std::span<const float> samples);
  // Runs every chunk the buffered audio completes. Nothing when no chunk
  // completed. Throws `SortformerException` notInitialized without models, and
  // the errors of the model and the state update. The chunks that succeeded
  // before a failure are recorded first; the failing chunk stays buffered, so
  // the next call tries it again.
  std::optional<SortformerChunkResult> process();
  std::optional<SortformerChunkResult> processSamples(std::span<const float> samples);
  // Diarizes a whole recording from a fresh state, its end included: after the
  // last full chunk the remaining frames run as one more chunk.
  std::shared_ptr<SortformerTimeline> processComplete(std::span<const float> samples,
                                                      const ProgressCallback& progress = nullptr);

  std::shared_ptr<SortformerTimeline> timeline() const;
  bool isAvailable() const;
  SortformerStreamingState state() const;
  int numFramesProcessed() const;
  const SortformerConfig& config() const { return config_; }

 private:
  struct ChunkFeatures {
    std::vector<float> features;
    int length = 0;
    int end = 0;  // where the core ends: the next chunk's start
  };

  void resetBuffers();                                   // lock held
  void installModels(SortformerModels models);           // lock held
  void preprocessAudioToFeatures();                      // lock held
  std::optional<ChunkFeatures> peekNextChunk() const;    // lock held
  void commitChunk(int end);                             // lock held
  std::optional<SortformerChunkResult> processLocked();  // lock held
  // Runs one chunk on a copy of the state, kept only when all succeeded.
  StreamingUpdateResult runChunk(std::span<const float> features, int length, int leftContext,
                                 int rightContext);  // lock held

  mutable std::mutex lock_;
  SortformerConfig config_;
  foundation::AppLogger logger_{"SortformerDiarizerPipeline"};
  SortformerStateUpdater stateUpdater_;
  std::shared_ptr<SortformerTimeline> timeline_;  // guarded by lock_
  SortformerStreamingState state_;                // guarded by lock_
  int numFramesProcessed_ = 0;                    // guarded by lock_
  std::optional<SortformerModels> models_;        // guarded by lock_
  eou::NeMoMelSpectrogram melSpectrogram_;        // guarded by lock_
  std::vector<float> audioBuffer_;                // guarded by lock_
  float lastAudioSample_ = 0;                     // guarded by lock_
  std::vector<float> featureBuffer_;              // guarded by lock_
  int startFeat_ = 0;                             // guarded by lock_
  int diarizerChunkIndex_ = 0;                    // guarded by lock_
};

}  // namespace vocalframe::diarization
