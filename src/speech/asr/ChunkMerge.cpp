// The merge of neighbouring windows' token streams: a contiguous match, else a
// longest common subsequence, else a cut at the middle of the seam.

#include <algorithm>
#include <cmath>

#include "speech/asr/ChunkProcessor.h"

namespace vocalframe::asr {
namespace {

bool matches(const ChunkProcessor::IndexedToken& a, const ChunkProcessor::IndexedToken& b, double tolerance) {
  return a.token.token == b.token.token && std::abs(a.start - b.start) < tolerance;
}

}  // namespace

std::vector<ChunkToken> ChunkProcessor::mergeTokenStreams(const std::vector<ChunkToken>& left,
                                                          const std::vector<ChunkToken>& right) const {
  if (left.empty()) return right;
  if (right.empty()) return left;
  const double f = frameDuration();
  const double leftEnd = f * (left.back().timestamp + 1);
  const double rightStart = f * right.front().timestamp;
  if (leftEnd <= rightStart) {
    auto merged = left;
    merged.insert(merged.end(), right.begin(), right.end());
    return merged;
  }
  std::vector<IndexedToken> leftOverlap;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const double end = f * (left[i].timestamp + 1);
    if (end > rightStart - overlapSeconds_) leftOverlap.push_back({i, left[i], f * left[i].timestamp, end});
  }
  std::vector<IndexedToken> rightOverlap;
  for (std::size_t j = 0; j < right.size(); ++j) {
    const double start = f * right[j].timestamp;
    if (start < leftEnd + overlapSeconds_)
      rightOverlap.push_back({j, right[j], start, f * (right[j].timestamp + 1)});
  }
  const double cutoff = (leftEnd + rightStart) / 2;
  const double tolerance = overlapSeconds_ / 2;
  if (leftOverlap.size() > 1 && rightOverlap.size() > 1) {
    IndexPairs pairs = longestContiguousMatch(leftOverlap, rightOverlap, tolerance);
    if (pairs.size() < leftOverlap.size() / 2)
      pairs = longestCommonSubsequenceMatch(leftOverlap, rightOverlap, tolerance);
    if (!pairs.empty()) return mergeAlongMatches(pairs, leftOverlap, rightOverlap, left, right);
  }
  std::vector<ChunkToken> merged;
  for (const auto& token : left) {
    if (f * token.timestamp <= cutoff) merged.push_back(token);
  }
  for (const auto& token : right) {
    if (f * token.timestamp >= cutoff) merged.push_back(token);
  }
  return merged;
}

ChunkProcessor::IndexPairs ChunkProcessor::longestContiguousMatch(const std::vector<IndexedToken>& left,
                                                                  const std::vector<IndexedToken>& right,
                                                                  double tolerance) {
  IndexPairs best;
  for (std::size_t i = 0; i < left.size(); ++i) {
    for (std::size_t j = 0; j < right.size(); ++j) {
      std::size_t length = 0;
      while (i + length < left.size() && j + length < right.size() &&
             matches(left[i + length], right[j + length], tolerance)) {
        ++length;
      }
      if (length > best.size()) {
        best.clear();
        for (std::size_t k = 0; k < length; ++k) best.emplace_back(i + k, j + k);
      }
    }
  }
  return best;
}

ChunkProcessor::IndexPairs ChunkProcessor::longestCommonSubsequenceMatch(
    const std::vector<IndexedToken>& left, const std::vector<IndexedToken>& right, double tolerance) {
  const std::size_t m = left.size();
  const std::size_t r = right.size();
  std::vector<std::vector<int>> table(m + 1, std::vector<int>(r + 1, 0));
  for (std::size_t i = 1; i <= m; ++i) {
    for (std::size_t j = 1; j <= r; ++j) {
      table[i][j] = matches(left[i - 1], right[j - 1], tolerance)
                        ? table[i - 1][j - 1] + 1
                        : std::max(table[i - 1][j], table[i][j - 1]);
    }
  }
  IndexPairs pairs;
  std::size_t i = m;
  std::size_t j = r;
  while (i >= 1 && j >= 1) {
    if (matches(left[i - 1], right[j - 1], tolerance)) {
      pairs.emplace_back(i - 1, j - 1);
      if (i < 2 || j < 2) break;
      --i;
      --j;
    } else if (table[i][j - 1] < table[i - 1][j]) {
      --i;
    } else {
      --j;
    }
  }
  std::reverse(pairs.begin(), pairs.end());
  return pairs;
}

std::vector<ChunkToken> ChunkProcessor::mergeAlongMatches(const IndexPairs& pairs,
                                                          const std::vector<IndexedToken>& leftOverlap,
                                                          const std::vector<IndexedToken>& rightOverlap,
                                                          const std::vector<ChunkToken>& left,
                                                          const std::vector<ChunkToken>& right) {
  std::vector<std::pair<std::size_t, std::size_t>> positions;
  for (const auto& [l, r] : pairs) positions.emplace_back(leftOverlap[l].index, rightOverlap[r].index);
  std::vector<ChunkToken> merged(left.begin(),
                                 left.begin() + static_cast<std::ptrdiff_t>(positions.front().first));
  for (std::size_t k = 0; k < positions.size(); ++k) {
    const auto [l, r] = positions[k];
    merged.push_back(left[l]);
    if (k + 1 == positions.size()) break;
    const auto [nextL, nextR] = positions[k + 1];
    const auto leftGap = nextL - l - 1;
    const auto rightGap = nextR - r - 1;
    if (leftGap >= rightGap) {
      merged.insert(merged.end(), left.begin() + static_cast<std::ptrdiff_t>(l + 1),
                    left.begin() + static_cast<std::ptrdiff_t>(nextL));
    } else {
      merged.insert(merged.end(), right.begin() + static_cast<std::ptrdiff_t>(r + 1),
                    right.begin() + static_cast<std::ptrdiff_t>(nextR));
    }
  }
  merged.insert(merged.end(), right.begin() + static_cast<std::ptrdiff_t>(positions.back().second + 1),
                right.end());
  return merged;
}

std::vector<ChunkToken> ChunkProcessor::zipTokens(const std::vector<int>& tokens,
                                                  const std::vector<int>& timestamps,
                                                  const std::vector<float>& confidences) {
  const std::size_t count = std::min({tokens.size(), timestamps.size(), confidences.size()});
  std::vector<ChunkToken> zipped;
  zipped.reserve(count);
  for (std::size_t i = 0; i < count; ++i) zipped.push_back({tokens[i], timestamps[i], confidences[i]});
  return zipped;
}

void ChunkProcessor::sortByTimestamp(std::vector<ChunkToken>& tokens) {
  std::stable_sort(tokens.begin(), tokens.end(),
                   [](const ChunkToken& a, const ChunkToken& b) { return a.timestamp < b.timestamp; });
}

}  // namespace vocalframe::asr
