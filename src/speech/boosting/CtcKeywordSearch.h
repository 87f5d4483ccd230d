#pragma once
// The searches of the CTC keyword spotter on per-frame log-probabilities: the
// constrained alignment of a token sequence on increasing frames, the keyword
// occurrences over a whole recording, the score of a sequence inside a frame window,
// and the frame arithmetic of long recordings (log-softmax, trimming of padded
// frames, windows and their stitching). Pure functions; any thread.

#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace vocalframe::boosting {

// One frame per row, one natural-log probability per CTC class.
using LogProbFrames = std::vector<std::vector<float>>;

namespace CtcKeywordSearch {

// Marks unreachable states: the most negative finite float.
inline constexpr float floorScore = std::numeric_limits<float>::lowest();
inline constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();

// The tables of one alignment, (frames + 1) x (tokens + 1), row-major.
struct Alignment {
  std::size_t frames = 0;
  std::size_t tokens = 0;
  std::vector<float> score;          // best total of the first j tokens in the first t frames
  std::vector<std::int64_t> start;   // frame of the state's last emission
  std::vector<std::int64_t> finish;  // start + 1

  std::size_t at(std::size_t t, std::size_t j) const { return t * (tokens + 1) + j; }
};

struct KeywordOccurrence {
  float score = 0;
  std::int64_t startFrame = 0;
  std::int64_t endFrame = 0;

  bool operator==(const KeywordOccurrence&) const = default;
};

struct WindowScore {
  std::int64_t startFrame = 0;
  std::int64_t endFrame = 0;
  float score = 0;
};

// Ids that are not the wildcard −1.
int scoredTokenCount(std::span<const int> ids);
// Needs at least one frame and one id. A wildcard matches any frame at no cost;
// an id outside the frame's classes is never matched.
Alignment alignKeyword(std::span<const std::vector<float>> frames, std::span<const int> ids);
std::vector<KeywordOccurrence> findKeywordOccurrences(std::span<const std::vector<float>> frames,
                                                      std::span<const int> ids, bool merge, float threshold);
// The best alignment inside [startFrame, endFrame) (clamped to the frames) per
// scored token; negative infinity when the window is too small for the ids or no
// placement of the ids reaches the last one.
WindowScore scoreKeywordInWindow(std::span<const std::vector<float>> frames, std::span<const int> ids,
                                 std::int64_t startFrame, std::int64_t endFrame);

std::vector<float> logSoftmax(std::span<const float> logits, float temperature);
// Keeps the frames computed from the valid samples of a zero-padded window.
std::size_t keptFrameCount(std::size_t frameCount, std::int64_t validSamples, std::int64_t windowSamples);
// [start, end) sample ranges of the model windows over a long recording.
std::vector<std::pair<std::int64_t, std::int64_t>> chunkWindows(std::int64_t sampleCount,
                                                                std::int64_t windowSamples,
                                                                std::int64_t overlapSamples);
// Appends `window` to `stitched`, averaging its first frames with the last
// `overlapFrames` collected ones.
void appendStitched(LogProbFrames& stitched, const LogProbFrames& window, std::int64_t overlapFrames);

}  // namespace CtcKeywordSearch
}  // namespace vocalframe::boosting
