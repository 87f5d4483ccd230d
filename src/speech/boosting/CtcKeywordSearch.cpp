#include "speech/boosting/CtcKeywordSearch.h"

#include <algorithm>
#include <cmath>

#include "speech/boosting/ContextBiasingConstants.h"

namespace vocalframe::boosting::CtcKeywordSearch {

int scoredTokenCount(std::span<const int> ids) {
  return static_cast<int>(std::count_if(
      ids.begin(), ids.end(), [](int id) { return id != ContextBiasingConstants::wildcardTokenId; }));
}

Alignment alignKeyword(std::span<const std::vector<float>> frames, std::span<const int> ids) {
  Alignment a;
  a.frames = frames.size();
  a.tokens = ids.size();
  const std::size_t cells = (a.frames + 1) * (a.tokens + 1);
  a.score.assign(cells, floorScore);
  a.start.assign(cells, 0);
  a.finish.assign(cells, 0);
  // The keyword may start at any frame.
  for (std::size_t t = 0; t <= a.frames; ++t) a.score[a.at(t, 0)] = 0;
  for (std::size_t t = 1; t <= a.frames; ++t) {
    const std::vector<float>& frame = frames[t - 1];
    for (std::size_t j = 1; j <= a.tokens; ++j) {
      const int id = ids[j - 1];
      const std::size_t here = a.at(t, j);
      const std::size_t stay = a.at(t - 1, j);
      const std::size_t advance = a.at(t - 1, j - 1);
      const auto emitHere = [&](float value) {
        a.score[here] = value;
        a.start[here] = static_cast<std::int64_t>(t - 1);
        a.finish[here] = static_cast<std::int64_t>(t);
      };
      const auto keep = [&](float value) {
        a.score[here] = value;
        a.start[here] = a.start[stay];
        a.finish[here] = a.finish[stay];
      };
      if (id == ContextBiasingConstants::wildcardTokenId) {
        if (a.score[stay] > a.score[advance]) {
          keep(a.score[stay]);
        } else {
          emitHere(a.score[advance]);
        }
      } else if (id >= 0 && static_cast<std::size_t>(id) < frame.size()) {
        const float emitted = frame[static_cast<std::size_t>(id)] + std::max(a.score[advance], a.score[stay]);
        // Ties keep the earlier state.
        if (a.score[stay] < emitted) {
          emitHere(emitted);
        } else {
          keep(a.score[stay]);
        }
      }
    }
  }
  return a;
}

namespace {

std::vector<KeywordOccurrence> merged(std::vector<KeywordOccurrence> occurrences) {
  std::stable_sort(occurrences.begin(), occurrences.end(),
                   [](const auto& a, const auto& b) { return a.startFrame < b.startFrame; });
  std::vector<KeywordOccurrence> kept;
  for (const KeywordOccurrence& next : occurrences) {
    if (kept.empty() || kept.back().endFrame < next.startFrame) {
      kept.push_back(next);
      continue;
    }
    KeywordOccurrence& last = kept.back();
    const std::int64_t start = next.score > last.score ? next.startFrame : last.startFrame;
    last = {std::max(last.score, next.score), start, std::max(last.endFrame, next.endFrame)};
  }
  return kept;
}

}  // namespace

std::vector<KeywordOccurrence> findKeywordOccurrences(std::span<const std::vector<float>> frames,
                                                      std::span<const int> ids, bool merge, float threshold) {
  const std::size_t T = frames.size();
  const std::size_t N = ids.size();
  if (T == 0 || N == 0 || T < N) return {};
  const Alignment a = alignKeyword(frames, ids);
  const float D = static_cast<float>(std::max(1, scoredTokenCount(ids)));
  const auto f = [&](std::size_t t) { return a.score[a.at(t, N)] / D; };
  const auto occurrenceAt = [&](std::size_t t) {
    return KeywordOccurrence{f(t), a.start[a.at(t, N)], a.finish[a.at(t, N)]};
  };
  std::vector<KeywordOccurrence> occurrences;
  for (std::size_t t = N; t <= T; ++t) {
    const float previous = t > N ? f(t - 1) : floorScore;
    const float next = t < T ? f(t + 1) : floorScore;
    if (previous <= f(t) && next < f(t) && f(t) >= threshold) occurrences.push_back(occurrenceAt(t));
  }
  if (occurrences.empty()) {
    std::size_t best = N;
    for (std::size_t t = N + 1; t <= T; ++t) {
      if (f(t) > f(best)) best = t;
    }
    if (f(best) >= threshold) occurrences.push_back(occurrenceAt(best));
  }
  return merge ? merged(std::move(occurrences)) : occurrences;
}

WindowScore scoreKeywordInWindow(std::span<const std::vector<float>> frames, std::span<const int> ids,
                                 std::int64_t startFrame, std::int64_t endFrame) {
  const std::int64_t lo = std::max<std::int64_t>(startFrame, 0);
  const std::int64_t hi = std::min(static_cast<std::int64_t>(frames.size()), endFrame);
  if (ids.empty() || hi <= lo || hi - lo < static_cast<std::int64_t>(ids.size()))
    return {lo, lo, negativeInfinity};
  const auto window = frames.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
  const Alignment a = alignKeyword(window, ids);
  const std::size_t N = ids.size();
  float best = floorScore;
  std::size_t bestT = 0;
  for (std::size_t t = N; t <= window.size(); ++t) {
    if (best < a.score[a.at(t, N)]) {
      best = a.score[a.at(t, N)];
      bestT = t;
    }
  }
  // No placement reaches the last id (one lies outside the model's classes): no
  // acoustic evidence at all, which must never look like a poor but real match.
  if (bestT == 0) return {lo, lo, negativeInfinity};
  const int m = scoredTokenCount(ids);
  const float score = m >= 1 ? best / static_cast<float>(m) : best;
  return {lo + a.start[a.at(bestT, N)], lo + a.finish[a.at(bestT, N)], score};
}

std::vector<float> logSoftmax(std::span<const float> logits, float temperature) {
  std::vector<float> out(logits.begin(), logits.end());
  if (out.empty()) return out;
  if (temperature != 1.0f) {
    for (float& x : out) x /= temperature;
  }
  const float largest = *std::max_element(out.begin(), out.end());
  double sum = 0;
  for (const float x : out) sum += std::exp(static_cast<double>(x - largest));
  const auto logSum = static_cast<float>(std::log(sum));
  for (float& x : out) x = x - largest - logSum;
  return out;
}

std::size_t keptFrameCount(std::size_t frameCount, std::int64_t validSamples, std::int64_t windowSamples) {
  if (frameCount == 0 || validSamples >= windowSamples) return frameCount;
  const double samplesPerFrame = static_cast<double>(windowSamples) / static_cast<double>(frameCount);
  const auto validFrames =
      static_cast<std::int64_t>(std::ceil(static_cast<double>(validSamples) / samplesPerFrame));
  return static_cast<std::size_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(frameCount, validFrames)));
}

std::vector<std::pair<std::int64_t, std::int64_t>> chunkWindows(std::int64_t sampleCount,
                                                                std::int64_t windowSamples,
                                                                std::int64_t overlapSamples) {
  std::vector<std::pair<std::int64_t, std::int64_t>> windows;
  if (sampleCount <= 0) return windows;
  const std::int64_t stride = windowSamples - overlapSamples;
  for (std::int64_t start = 0;; start += stride) {
    windows.emplace_back(start, std::min(start + windowSamples, sampleCount));
    if (start + windowSamples >= sampleCount || start + stride >= sampleCount) break;
  }
  return windows;
}

void appendStitched(LogProbFrames& stitched, const LogProbFrames& window, std::int64_t overlapFrames) {
  if (window.empty()) return;
  std::size_t averaged = 0;
  if (!stitched.empty()) {
    const auto k = static_cast<std::size_t>(
        std::clamp<std::int64_t>(overlapFrames, 0, static_cast<std::int64_t>(stitched.size())));
    averaged = std::min(window.size(), k);
    const std::size_t first = stitched.size() - averaged;
    for (std::size_t i = 0; i < averaged; ++i) {
      std::vector<float>& old = stitched[first + i];
      const std::vector<float>& fresh = window[i];
      for (std::size_t v = 0; v < old.size(); ++v) {
        old[v] = (old[v] + (v < fresh.size() ? fresh[v] : 0.0f)) * 0.5f;
      }
    }
  }
  stitched.insert(stitched.end(), window.begin() + static_cast<std::ptrdiff_t>(averaged), window.end());
}

}  // namespace vocalframe::boosting::CtcKeywordSearch
