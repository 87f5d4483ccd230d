#pragma once
// Transcribes a recording longer than one model window, or any recording read
// from disk: windows of 238080 samples, 206080 apart (2 s shared, one frame of
// context before each later window), each decoded on its own from a zeroed
// state, their token streams merged where neighbours overlap. Reads one window
// at a time from its sample source. Runs on the calling thread; one call at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "speech/asr/ASRResult.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/StreamingAudioSampleSource.h"

namespace vocalframe::asr {

class AsrManager;

struct ChunkToken {
  int token = 0;
  int timestamp = 0;  // global encoder frame
  float confidence = 0;
  bool operator==(const ChunkToken&) const = default;
};

class ChunkProcessor {
 public:
  using ProgressHandler = std::function<void(double)>;
  using Clock = std::chrono::steady_clock;

  // A token of an overlap region, with its place in its window's list.
  struct IndexedToken {
    std::size_t index = 0;
    ChunkToken token;
    double start = 0;
    double end = 0;
  };
  using IndexPairs = std::vector<std::pair<std::size_t, std::size_t>>;

  ChunkProcessor(std::shared_ptr<const foundation::StreamingAudioSampleSource> sampleSource,
                 int64_t totalSamples, foundation::AppLogger logger, int sampleRate = 16000,
                 double overlapSeconds = 2.0, int64_t melContextSamples = 1280);

  // Throws the source's, the inference's and `ASRException` errors.
  ASRResult process(AsrManager& manager, Clock::time_point startTime,
                    const ProgressHandler& progress = nullptr) const;

  int64_t windowSampleCount() const;
  int64_t overlapSampleCount() const;
  int64_t stepSampleCount() const;

  std::vector<ChunkToken> mergeTokenStreams(const std::vector<ChunkToken>& left,
                                            const std::vector<ChunkToken>& right) const;
  // The windows merged in order, as repeated pairwise merges would give, in time linear
  // in their total size: each window is compared only with the tail it can overlap.
  std::vector<ChunkToken> mergeWindows(const std::vector<std::vector<ChunkToken>>& windows) const;
  static IndexPairs longestContiguousMatch(const std::vector<IndexedToken>& left,
                                           const std::vector<IndexedToken>& right, double tolerance);
  static IndexPairs longestCommonSubsequenceMatch(const std::vector<IndexedToken>& left,
                                                  const std::vector<IndexedToken>& right, double tolerance);
  // The merged list from left's token `from` on (0: the whole list); `from` must not
  // pass the first matched left token.
  static std::vector<ChunkToken> mergeAlongMatches(const IndexPairs& pairs,
                                                   const std::vector<IndexedToken>& leftOverlap,
                                                   const std::vector<IndexedToken>& rightOverlap,
                                                   const std::vector<ChunkToken>& left,
                                                   const std::vector<ChunkToken>& right,
                                                   std::size_t from = 0);
  static std::vector<ChunkToken> zipTokens(const std::vector<int>& tokens, const std::vector<int>& timestamps,
                                           const std::vector<float>& confidences);
  static void sortByTimestamp(std::vector<ChunkToken>& tokens);

 private:
  // The list merged so far, with the largest timestamp up to each token, so that the
  // tokens a new window can reach are found without reading the whole list.
  struct MergedTokens {
    std::vector<ChunkToken> tokens;
    std::vector<int> runningMax;

    void truncate(std::size_t size);
    void append(const ChunkToken* first, const ChunkToken* last);
    std::size_t firstThatMay(const std::function<bool(int)>& reaches) const;
  };

  void appendWindow(MergedTokens& merged, const std::vector<ChunkToken>& right) const;
  double frameDuration() const;
  std::vector<ChunkToken> decodeWindow(AsrManager& manager, class TdtDecoderState& state, int64_t start,
                                       int64_t usableEnd) const;

  std::shared_ptr<const foundation::StreamingAudioSampleSource> sampleSource_;
  int64_t totalSamples_;
  foundation::AppLogger logger_;
  int sampleRate_;
  double overlapSeconds_;
  int64_t melContextSamples_;
};

}  // namespace vocalframe::asr
