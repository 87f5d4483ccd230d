#pragma once
// The end-to-end diarizer's streaming state between predictions: a FIFO of the
// latest pre-encoder embedding frames and a speaker cache of older frames chosen
// to represent every speaker, with their predictions and a mean silence
// embedding. The updater cuts each prediction into confirmed and tentative
// frames, moves frames from a full FIFO into the cache and compresses an
// overfull cache per speaker. Values; one update at a time per state.

#include <optional>
#include <span>
#include <vector>

#include "speech/diarization/SortformerConfig.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::diarization {

struct SortformerStreamingState {
  explicit SortformerStreamingState(const SortformerConfig& config);

  std::vector<float> spkcache;  // spkcacheLength x preEncoderDims
  int spkcacheLength = 0;
  std::optional<std::vector<float>> spkcachePreds;  // absent until the cache first overflows
  std::vector<float> fifo;                          // fifoLength x preEncoderDims
  int fifoLength = 0;
  std::optional<std::vector<float>> fifoPreds;  // absent until the first chunk
  std::vector<float> meanSilenceEmbedding;
  int silenceFrameCount = 0;

  // Empties everything, the mean silence embedding included.
  void reset();
};

struct StreamingUpdateResult {
  std::vector<float> confirmed;  // frames x numSpeakers
  std::vector<float> tentative;
  int numSpeakers = 0;

  int confirmedFrameCount() const {
    return numSpeakers == 0 ? 0 : static_cast<int>(confirmed.size()) / numSpeakers;
  }
  int tentativeFrameCount() const {
    return numSpeakers == 0 ? 0 : static_cast<int>(tentative.size()) / numSpeakers;
  }
};

class SortformerStateUpdater {
 public:
  explicit SortformerStateUpdater(const SortformerConfig& config) : config_(config) {}

  // Throws `SortformerException` insufficientPredsLength or
  // insufficientChunkLength when the model's output is too short.
  StreamingUpdateResult streamingUpdate(SortformerStreamingState& state,
                                        std::span<const float> chunkEmbeddings,
                                        std::span<const float> predictions, int leftContext,
                                        int rightContext) const;

  static std::vector<float> sigmoid(std::span<const float> values);

  // The steps of the cache compression, exposed for their tests.
  std::vector<float> getLogPredScores(std::span<const float> predictions) const;
  void disableLowScores(std::span<const float> predictions, std::vector<float>& scores,
                        int minPositives) const;
  // Each speaker's best `count` frames gain `boost`.
  void boostTopkScores(std::vector<float>& scores, int frames, int count, float boost) const;
  // The indices of the k best (frame, speaker) pairs, flat speaker-major, sorted,
  // with `maxIndex` in the slots left empty.
  std::vector<int> getTopkIndices(std::span<const float> scores, int frames, int k) const;
  void compressSpkcache(SortformerStreamingState& state) const;
  void updateSilenceProfile(SortformerStreamingState& state, std::span<const float> embeddings,
                            std::span<const float> predictions, int frames) const;

  const SortformerConfig& config() const { return config_; }

 private:
  foundation::AppLogger logger_{"SortformerStateUpdater"};
  SortformerConfig config_;
};

}  // namespace vocalframe::diarization
