#include "speech/diarization/sortformer/SortformerStateUpdater.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "speech/diarization/sortformer/SortformerError.h"

namespace vocalframe::diarization {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLn2 = 0.6931472f;

[[noreturn]] void fail(SortformerError error, const std::string& what, std::size_t needed,
                       std::size_t available) {
  throw SortformerException(error, what + std::to_string(needed) + " > " + std::to_string(available));
}

template <typename T>
void append(std::vector<T>& to, std::span<const T> values) {
  to.insert(to.end(), values.begin(), values.end());
}

}  // namespace

SortformerStreamingState::SortformerStreamingState(const SortformerConfig& config)
    : meanSilenceEmbedding(static_cast<std::size_t>(config.preEncoderDims), 0.0f) {
  spkcache.reserve(
      static_cast<std::size_t>((config.spkcacheLen + config.spkcacheUpdatePeriod) * config.preEncoderDims));
  fifo.reserve(static_cast<std::size_t>((config.fifoLen + config.chunkLen) * config.preEncoderDims));
}

void SortformerStreamingState::reset() {
  spkcache.clear();
  spkcacheLength = 0;
  spkcachePreds.reset();
  fifo.clear();
  fifoLength = 0;
  fifoPreds.reset();
  meanSilenceEmbedding.clear();
  silenceFrameCount = 0;
}

std::vector<float> SortformerStateUpdater::sigmoid(std::span<const float> values) {
  std::vector<float> result(values.size());
  std::transform(values.begin(), values.end(), result.begin(),
                 [](float x) { return 1.0f / (1.0f + std::exp(-x)); });
  return result;
}

StreamingUpdateResult SortformerStateUpdater::streamingUpdate(SortformerStreamingState& state,
                                                              std::span<const float> chunkEmbeddings,
                                                              std::span<const float> predictions,
                                                              int leftContext, int rightContext) const {
  const auto n = static_cast<std::size_t>(config_.numSpeakers);
  const auto dims = static_cast<std::size_t>(config_.preEncoderDims);
  const auto cached = static_cast<std::size_t>(state.spkcacheLength);
  const auto queued = static_cast<std::size_t>(state.fifoLength);
  const std::size_t count = predictions.size();

  if (queued > 0) {
    if (count < n * (cached + queued))
      fail(SortformerError::insufficientPredsLength,
           "Not enough predictions for FIFO in streaming update: ", n * (cached + queued), count);
    state.fifoPreds.emplace(predictions.begin() + static_cast<std::ptrdiff_t>(n * cached),
                            predictions.begin() + static_cast<std::ptrdiff_t>(n * (cached + queued)));
  }

  const auto frames = static_cast<long>(chunkEmbeddings.size() / dims);
  const long core = frames - leftContext - rightContext;
  if (core < 0) {
    fail(SortformerError::insufficientChunkLength, "Not enough chunk embeddings for streaming update: ",
         static_cast<std::size_t>(leftContext + rightContext) * dims, chunkEmbeddings.size());
  }
  const auto lc = static_cast<std::size_t>(leftContext);
  const auto coreFrames = static_cast<std::size_t>(core);
  const auto rc = static_cast<std::size_t>(rightContext);

  const std::size_t start = n * (cached + queued + lc);
  const std::size_t end = start + n * coreFrames;
  const std::size_t tentativeEnd = end + n * rc;
  if (count < tentativeEnd) {
    if (count >= end) {
      fail(SortformerError::insufficientPredsLength,
           "Not enough predictions for tentative predictions in streaming update: ", tentativeEnd, count);
    }
    fail(SortformerError::insufficientPredsLength,
         "Not enough predictions for chunk in streaming update: ", end, count);
  }
  StreamingUpdateResult result;
  result.numSpeakers = config_.numSpeakers;
  result.confirmed.assign(predictions.begin() + static_cast<std::ptrdiff_t>(start),
                          predictions.begin() + static_cast<std::ptrdiff_t>(end));
  result.tentative.assign(predictions.begin() + static_cast<std::ptrdiff_t>(end),
                          predictions.begin() + static_cast<std::ptrdiff_t>(tentativeEnd));

  append(state.fifo, chunkEmbeddings.subspan(lc * dims, coreFrames * dims));
  state.fifoLength += static_cast<int>(coreFrames);
  if (!state.fifoPreds) state.fifoPreds.emplace();
  append<float>(*state.fifoPreds, result.confirmed);

  if (state.fifoLength > config_.fifoLen) {
    const int pop = std::min(state.fifoLength,
                             std::max(config_.spkcacheUpdatePeriod, state.fifoLength - config_.fifoLen));
    const auto popped = static_cast<std::size_t>(pop);
    const std::vector<float> poppedEmbeddings(
        state.fifo.begin(), state.fifo.begin() + static_cast<std::ptrdiff_t>(popped * dims));
    const std::vector<float> poppedPredictions(
        state.fifoPreds->begin(), state.fifoPreds->begin() + static_cast<std::ptrdiff_t>(popped * n));
    updateSilenceProfile(state, poppedEmbeddings, poppedPredictions, pop);
    state.fifo.erase(state.fifo.begin(), state.fifo.begin() + static_cast<std::ptrdiff_t>(popped * dims));
    state.fifoPreds->erase(state.fifoPreds->begin(),
                           state.fifoPreds->begin() + static_cast<std::ptrdiff_t>(popped * n));
    state.fifoLength -= pop;
    append<float>(state.spkcache, poppedEmbeddings);
    state.spkcacheLength += pop;
    if (state.spkcachePreds) append<float>(*state.spkcachePreds, poppedPredictions);
    if (state.spkcacheLength > config_.spkcacheLen) {
      if (!state.spkcachePreds) {
        // The model predicted the old cache frames in this very call.
        std::vector<float> preds(predictions.begin(),
                                 predictions.begin() + static_cast<std::ptrdiff_t>(n * cached));
        append<float>(preds, poppedPredictions);
        state.spkcachePreds = std::move(preds);
      }
      compressSpkcache(state);
    }
  }
  return result;
}

void SortformerStateUpdater::updateSilenceProfile(SortformerStreamingState& state,
                                                  std::span<const float> embeddings,
                                                  std::span<const float> predictions, int frames) const {
  const auto n = static_cast<std::size_t>(config_.numSpeakers);
  const auto dims = static_cast<std::size_t>(config_.preEncoderDims);
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i) {
    const auto row = predictions.subspan(i * n, n);
    if (!(std::accumulate(row.begin(), row.end(), 0.0f) < config_.silenceThreshold)) continue;
    const auto c = static_cast<float>(state.silenceFrameCount);
    for (std::size_t j = 0; j < dims && j < state.meanSilenceEmbedding.size(); ++j) {
      state.meanSilenceEmbedding[j] =
          (state.meanSilenceEmbedding[j] * c + embeddings[i * dims + j]) / (c + 1);
    }
    state.silenceFrameCount += 1;
  }
}

std::vector<float> SortformerStateUpdater::getLogPredScores(std::span<const float> predictions) const {
  const auto n = static_cast<std::size_t>(config_.numSpeakers);
  const float a = config_.predScoreThreshold;
  std::vector<float> scores(predictions.size());
  for (std::size_t frame = 0; frame * n < predictions.size(); ++frame) {
    float sumB = 0;
    std::vector<float> b(n);
    for (std::size_t s = 0; s < n; ++s) {
      b[s] = std::log1p(-std::clamp(predictions[frame * n + s], 0.0f, 1 - a));
      sumB += b[s];
    }
    for (std::size_t s = 0; s < n; ++s) {
      const float x = predictions[frame * n + s];
      const float score = std::log(std::clamp(x, a, 3.4028235e38f)) - b[s] + kLn2 + sumB;
      // A NaN prediction ranks below every real frame.
      scores[frame * n + s] = std::isnan(score) ? -kInfinity : score;
    }
  }
  return scores;
}

void SortformerStateUpdater::disableLowScores(std::span<const float> predictions, std::vector<float>& scores,
                                              int minPositives) const {
  const auto n = static_cast<std::size_t>(config_.numSpeakers);
  std::vector<int> positives(n, 0);
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (predictions[i] > 0.5f && scores[i] > 0) ++positives[i % n];
  }
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (!(predictions[i] > 0.5f)) {
      scores[i] = -kInfinity;
    } else if (scores[i] <= 0 && positives[i % n] >= minPositives) {
      scores[i] = -kInfinity;
    }
  }
}

void SortformerStateUpdater::boostTopkScores(std::vector<float>& scores, int frames, int count,
                                             float boost) const {
  const auto n = static_cast<std::size_t>(config_.numSpeakers);
  const auto take = static_cast<std::size_t>(std::min(frames, count));
  for (std::size_t s = 0; s < n; ++s) {
    std::vector<std::size_t> candidates;
    for (std::size_t f = 0; f < static_cast<std::size_t>(frames); ++f) {
      if (scores[f * n + s] != -kInfinity) candidates.push_back(f);
    }
    const auto best = candidates.begin() + static_cast<std::ptrdiff_t>(std::min(take, candidates.size()));
    std::partial_sort(candidates.begin(), best, candidates.end(), [&](std::size_t a, std::size_t b) {
      return scores[a * n + s] > scores[b * n + s] || (scores[a * n + s] == scores[b * n + s] && a < b);
    });
    for (auto it = candidates.begin(); it != best; ++it) scores[*it * n + s] += boost;
  }
}

std::vector<int> SortformerStateUpdater::getTopkIndices(std::span<const float> scores, int frames,
                                                        int k) const {
  const auto n = static_cast<std::size_t>(config_.numSpeakers);
  struct Pair {
    float score;
    int flat;
  };
  std::vector<Pair> pairs;
  pairs.reserve(scores.size());
  for (std::size_t f = 0; f < static_cast<std::size_t>(frames); ++f) {
    for (std::size_t s = 0; s < n; ++s) {
      pairs.push_back({scores[f * n + s], static_cast<int>(f + static_cast<std::size_t>(frames) * s)});
    }
  }
  const auto chosen = std::min(static_cast<std::size_t>(std::max(k, 0)), pairs.size());
  std::partial_sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(chosen), pairs.end(),
                    [](const Pair& a, const Pair& b) {
                      return a.score > b.score || (a.score == b.score && a.flat < b.flat);
                    });
  std::vector<int> indices(static_cast<std::size_t>(std::max(k, 0)), config_.maxIndex);
  for (std::size_t slot = 0; slot < chosen; ++slot) {
    if (pairs[slot].score != -kInfinity) indices[slot] = pairs[slot].flat;
  }
  std::sort(indices.begin(), indices.end());
  return indices;
}

void SortformerStateUpdater::compressSpkcache(SortformerStreamingState& state) const {
  if (!state.spkcachePreds) return;
  const int n = config_.numSpeakers;
  const int frames = state.spkcacheLength;
  const int capacity = config_.spkcacheLen;
  const int silenceSlots = config_.spkcacheSilFramesPerSpk;
  const auto share = static_cast<float>(capacity / n - silenceSlots);
  const auto strong = static_cast<int>(config_.strongBoostRate * share);
  const auto weak = static_cast<int>(config_.weakBoostRate * share);
  const auto minPositives = static_cast<int>(config_.minPosScoresRate * share);

  const auto& preds = *state.spkcachePreds;
  std::vector<float> scores = getLogPredScores(preds);
  disableLowScores(preds, scores, minPositives);
  for (std::size_t i = static_cast<std::size_t>(capacity * n); i < scores.size(); ++i) {
    scores[i] += config_.scoresBoostLatest;
  }
  if (n >= 1 && frames >= 1) {
    if (strong >= 1) boostTopkScores(scores, frames, strong, 2 * kLn2);
    if (weak >= 1) boostTopkScores(scores, frames, weak, kLn2);
  }
  scores.resize(static_cast<std::size_t>((frames + silenceSlots) * n), kInfinity);
  const int total = frames + silenceSlots;
  const auto indices = getTopkIndices(scores, total, capacity);

  const auto dims = static_cast<std::size_t>(config_.preEncoderDims);
  const auto speakers = static_cast<std::size_t>(n);
  std::vector<float> cache;
  std::vector<float> cachePreds;
  cache.reserve(static_cast<std::size_t>(capacity) * dims);
  cachePreds.reserve(static_cast<std::size_t>(capacity) * speakers);
  for (int index : indices) {
    const int frame = index == config_.maxIndex ? -1 : index % total;
    if (frame < 0 || frame >= frames) {
      cache.insert(cache.end(), state.meanSilenceEmbedding.begin(), state.meanSilenceEmbedding.end());
      cache.resize(cache.size() + dims - std::min(dims, state.meanSilenceEmbedding.size()), 0.0f);
      cachePreds.insert(cachePreds.end(), speakers, 0.0f);
    } else {
      const auto at = static_cast<std::size_t>(frame);
      cache.insert(cache.end(), state.spkcache.begin() + static_cast<std::ptrdiff_t>(at * dims),
                   state.spkcache.begin() + static_cast<std::ptrdiff_t>((at + 1) * dims));
      cachePreds.insert(cachePreds.end(), preds.begin() + static_cast<std::ptrdiff_t>(at * speakers),
                        preds.begin() + static_cast<std::ptrdiff_t>((at + 1) * speakers));
    }
  }
  state.spkcache = std::move(cache);
  state.spkcacheLength = capacity;
  state.spkcachePreds = std::move(cachePreds);
}

}  // namespace vocalframe::diarization
