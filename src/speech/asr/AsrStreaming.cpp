// Windows of a live stream: one carried decoder state per source, and the
// tokens that repeat the end of the previous window removed.

#include <algorithm>

#include "speech/asr/ASRConstants.h"
#include "speech/asr/AsrManager.h"

namespace vocalframe::asr {
namespace {

std::string idList(std::vector<int>::const_iterator begin, std::vector<int>::const_iterator end) {
  std::string text = "[";
  for (auto it = begin; it != end; ++it) text += (it == begin ? "" : ", ") + std::to_string(*it);
  return text + "]";
}

}  // namespace

StreamingChunkResult AsrManager::transcribeStreamingChunk(std::span<const float> samples, AudioSource source,
                                                          const std::vector<int>& previousTokens,
                                                          bool isLastChunk) {
  TdtDecoderState carried = state(source);
  std::vector<float> audio(samples.begin(), samples.end());
  const auto n = static_cast<int64_t>(audio.size());
  const int64_t padded = ASRConstants::encoderFrameCount(n) * ASRConstants::samplesPerEncoderFrame;
  int64_t length = n;
  if (previousTokens.empty() && padded != n && padded <= 187 * ASRConstants::samplesPerEncoderFrame) {
    length = padded;
    audio.resize(static_cast<std::size_t>(padded), 0.0f);
  }
  if (static_cast<int64_t>(audio.size()) < ASRConstants::maxModelSamples) {
    audio.resize(static_cast<std::size_t>(ASRConstants::maxModelSamples), 0.0f);
  }
  auto inference = executeInference(audio, length, std::nullopt, carried, 0, isLastChunk, 0);
  state(source) = carried;

  StreamingChunkResult result{
      std::move(inference.hypothesis.ySequence), std::move(inference.hypothesis.timestamps),
      std::move(inference.hypothesis.tokenConfidences), inference.encoderSequenceLength};
  if (!previousTokens.empty() && !result.tokens.empty()) {
    auto [kept, removed] = removeDuplicateTokenSequence(previousTokens, result.tokens, 12);
    if (removed >= 1) {
      result.tokens = std::move(kept);
      result.timestamps.erase(result.timestamps.begin(), result.timestamps.begin() + removed);
      result.confidences.erase(result.confidences.begin(), result.confidences.begin() + removed);
    }
  }
  return result;
}

std::pair<std::vector<int>, int> AsrManager::removeDuplicateTokenSequence(const std::vector<int>& previous,
                                                                          const std::vector<int>& current,
                                                                          int maxOverlap) const {
  std::vector<int> rest = current;
  int removed = 0;
  if (!previous.empty() && !rest.empty() && previous.back() == rest.front() &&
      std::ranges::find(kBoundaryTokenIds, rest.front()) != std::end(kBoundaryTokenIds)) {
    rest.erase(rest.begin());
    removed = 1;
  }
  const int p = static_cast<int>(previous.size());
  const int c = static_cast<int>(rest.size());
  int a = std::min(maxOverlap, c);
  if (p < 2 || a < 2) return {rest, removed};
  const int d = std::min(p, 15);
  a = std::min(a, d);
  for (int j = a; j >= 2; --j) {
    if (std::equal(previous.end() - j, previous.end(), rest.begin())) {
      logger_.debug("Found exact suffix-prefix overlap of length " + std::to_string(j) + ": " +
                    idList(rest.begin(), rest.begin() + j));
      rest.erase(rest.begin(), rest.begin() + j);
      return {rest, removed + j};
    }
  }
  const int boundary = config_.tdtConfig().boundarySearchFrames;
  for (int i = a; i >= 2; --i) {
    for (int k = std::max(0, p - d); k <= p - i; ++k) {
      for (int l = 0; l < std::min(c - i + 1, boundary); ++l) {
        if (!std::equal(previous.begin() + k, previous.begin() + k + i, rest.begin() + l)) continue;
        logger_.debug("Found duplicate sequence length=" + std::to_string(i) + " at currStart=" +
                      std::to_string(l) + ": " + idList(rest.begin() + l, rest.begin() + l + i) +
                      " (boundarySearch=" + std::to_string(boundary) + ")");
        rest.erase(rest.begin(), rest.begin() + l + i);
        return {rest, removed + l + i};
      }
    }
  }
  return {rest, removed};
}

}  // namespace vocalframe::asr
