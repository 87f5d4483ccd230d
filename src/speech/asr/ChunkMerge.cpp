// The merge of neighbouring windows' token streams: a contiguous match, else a
// longest common subsequence, else a cut at the middle of the seam.

#include <algorithm>
#include <cmath>
#include <functional>

#include "speech/asr/ChunkProcessor.h"

namespace vocalframe::asr {
namespace {

bool matches(const ChunkProcessor::IndexedToken& a, const ChunkProcessor::IndexedToken& b, double tolerance) {
  return a.token.token == b.token.token && std::abs(a.start - b.start) < tolerance;
}

}  // namespace

std::vector<ChunkToken> ChunkProcessor::mergeTokenStreams(const std::vector<ChunkToken>& left,
                                                          const std::vector<ChunkToken>& right) const {
  MergedTokens merged;
  appendWindow(merged, left);
  appendWindow(merged, right);
  return std::move(merged.tokens);
}

std::vector<ChunkToken> ChunkProcessor::mergeWindows(
    const std::vector<std::vector<ChunkToken>>& windows) const {
  MergedTokens merged;
  for (const auto& window : windows) appendWindow(merged, window);
  return std::move(merged.tokens);
}

void ChunkProcessor::MergedTokens::truncate(std::size_t size) {
  tokens.resize(size);
  runningMax.resize(size);
}

void ChunkProcessor::MergedTokens::append(const ChunkToken* first, const ChunkToken* last) {
  for (; first != last; ++first) {
    runningMax.push_back(runningMax.empty() ? first->timestamp
                                            : std::max(runningMax.back(), first->timestamp));
    tokens.push_back(*first);
  }
}

// Where the tokens begin whose timestamp may pass `reaches`: every token before has a
// timestamp (at most the running maximum there) that does not.
std::size_t ChunkProcessor::MergedTokens::firstThatMay(const std::function<bool(int)>& reaches) const {
  return static_cast<std::size_t>(std::partition_point(runningMax.begin(), runningMax.end(),
                                                       [&reaches](int most) { return !reaches(most); }) -
                                  runningMax.begin());
}

// Merges `right` into the list as the pairwise merge of the whole list with it would, but
// reads and rewrites only the list's tail from the first token that can overlap `right`.
void ChunkProcessor::appendWindow(MergedTokens& merged, const std::vector<ChunkToken>& right) const {
  if (right.empty()) return;
  std::vector<ChunkToken>& left = merged.tokens;
  if (left.empty()) {
    merged.append(right.data(), right.data() + right.size());
    return;
  }
  const double f = frameDuration();
  const double leftEnd = f * (left.back().timestamp + 1);
  const double rightStart = f * right.front().timestamp;
  if (leftEnd <= rightStart) {
    merged.append(right.data(), right.data() + right.size());
    return;
  }
  const std::size_t tailStart =
      merged.firstThatMay([&](int timestamp) { return f * (timestamp + 1) > rightStart - overlapSeconds_; });
  std::vector<IndexedToken> leftOverlap;
  for (std::size_t i = tailStart; i < left.size(); ++i) {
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
    if (!pairs.empty()) {
      const std::size_t keep = leftOverlap[pairs.front().first].index;
      auto tail = mergeAlongMatches(pairs, leftOverlap, rightOverlap, left, right, keep);
      merged.truncate(keep);
      merged.append(tail.data(), tail.data() + tail.size());
      return;
    }
  }
  const std::size_t cutStart = merged.firstThatMay([&](int timestamp) { return f * timestamp > cutoff; });
  std::vector<ChunkToken> tail;
  for (std::size_t i = cutStart; i < left.size(); ++i) {
    if (f * left[i].timestamp <= cutoff) tail.push_back(left[i]);
  }
  for (const auto& token : right) {
    if (f * token.timestamp >= cutoff) tail.push_back(token);
  }
  merged.truncate(cutStart);
  merged.append(tail.data(), tail.data() + tail.size());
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
                                                          const std::vector<ChunkToken>& right,
                                                          std::size_t from) {
  std::vector<std::pair<std::size_t, std::size_t>> positions;
  for (const auto& [l, r] : pairs) positions.emplace_back(leftOverlap[l].index, rightOverlap[r].index);
  std::vector<ChunkToken> merged(left.begin() + static_cast<std::ptrdiff_t>(from),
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
