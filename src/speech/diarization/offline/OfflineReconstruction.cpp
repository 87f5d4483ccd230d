#include "speech/diarization/offline/OfflineReconstruction.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "speech/diarization/offline/OfflineCentroids.h"

namespace vocalframe::diarization::offline {
namespace {

using Segments = std::vector<TimedSpeakerSegment>;

float clampedQuality(double quality) { return static_cast<float>(std::clamp(quality, 0.0, 1.0)); }

void sortByStart(Segments& segments) {
  std::stable_sort(segments.begin(), segments.end(),
                   [](const auto& a, const auto& b) { return a.startTimeSeconds < b.startTimeSeconds; });
}

// Per global frame and cluster: the summed and counted activations, and the
// local activity with the number of window frames that reached the frame.
struct FrameGrid {
  std::size_t frames = 0;
  std::size_t clusters = 0;
  std::vector<double> activationSums;  // frames × clusters
  std::vector<std::size_t> activationCounts;
  std::vector<double> localActivity;
  std::vector<std::size_t> windowFrames;
  // Frames × clusters: a window heard a speaker whose embedding was set aside there while
  // that cluster's local speaker of the window was silent, so the speech is not that cluster's.
  std::vector<char> excluded;
  std::vector<char> setAsideSpeech;  // per frame: such a speaker speaks in some window

  double average(std::size_t g, std::size_t c) const {
    const std::size_t count = activationCounts[g * clusters + c];
    return count == 0 ? 0.0 : activationSums[g * clusters + c] / static_cast<double>(count);
  }
};

class GridBuilder {
 public:
  GridBuilder(const SegmentationOutput& segmentation,
              const std::vector<std::vector<std::int64_t>>& assignments, std::size_t clusters,
              double windowDuration)
      : segmentation_(segmentation), assignments_(assignments), windowDuration_(windowDuration) {
    grid_.clusters = clusters;
  }

  FrameGrid build() {
    const double duration = totalDuration();
    grid_.frames =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(duration / segmentation_.frameDuration)));
    grid_.activationSums.assign(grid_.frames * grid_.clusters, 0.0);
    grid_.activationCounts.assign(grid_.frames * grid_.clusters, 0);
    grid_.localActivity.assign(grid_.frames, 0.0);
    grid_.windowFrames.assign(grid_.frames, 0);
    grid_.excluded.assign(grid_.frames * grid_.clusters, 0);
    grid_.setAsideSpeech.assign(grid_.frames, 0);
    const auto windows = static_cast<std::size_t>(segmentation_.numChunks);
    for (std::size_t i = 0; i < std::min(windows, segmentation_.speakerWeights.size()); ++i) addWindow(i);
    return std::move(grid_);
  }

 private:
  double offset(std::size_t window) const {
    return window < segmentation_.chunkOffsets.size() ? segmentation_.chunkOffsets[window]
                                                      : windowDuration_ * static_cast<double>(window);
  }

  double totalDuration() const {
    double duration = 0;
    const double windowLength = segmentation_.frameDuration * static_cast<double>(segmentation_.numFrames);
    for (std::size_t i = 0; i < static_cast<std::size_t>(segmentation_.numChunks); ++i)
      duration = std::max(duration, offset(i) + windowLength);
    return duration;
  }

  std::vector<std::int64_t> windowAssignment(std::size_t window) const {
    if (window < assignments_.size()) return assignments_[window];
    return std::vector<std::int64_t>(
        static_cast<std::size_t>(std::max<std::int64_t>(segmentation_.numSpeakers, 0)), -2);
  }

  void addWindow(std::size_t window) {
    const std::vector<std::int64_t> assignment = windowAssignment(window);
    const auto& frames = segmentation_.speakerWeights[window];
    const double frameDuration = segmentation_.frameDuration;
    const auto lastFrame = static_cast<double>(grid_.frames - 1);
    std::vector<double> perCluster(grid_.clusters);
    for (std::size_t f = 0; f < frames.size(); ++f) {
      const double position =
          std::round((offset(window) + frameDuration * static_cast<double>(f)) / frameDuration);
      const auto g = static_cast<std::size_t>(std::clamp(position, 0.0, lastFrame));
      const std::vector<float>& weights = frames[f];
      std::fill(perCluster.begin(), perCluster.end(), 0.0);
      for (std::size_t s = 0; s < std::min(assignment.size(), weights.size()); ++s) {
        const std::int64_t c = assignment[s];
        if (c >= 0 && static_cast<std::size_t>(c) < grid_.clusters)
          perCluster[static_cast<std::size_t>(c)] =
              std::max(perCluster[static_cast<std::size_t>(c)], double{weights[s]});
      }
      excludeForSetAside(assignment, weights, g);
      grid_.localActivity[g] += std::accumulate(weights.begin(), weights.end(), 0.0);
      grid_.windowFrames[g] += 1;
      for (std::size_t c = 0; c < grid_.clusters; ++c) {
        if (!(perCluster[c] > 0)) continue;
        grid_.activationSums[g * grid_.clusters + c] += perCluster[c];
        grid_.activationCounts[g * grid_.clusters + c] += 1;
      }
    }
  }

  void excludeForSetAside(const std::vector<std::int64_t>& assignment, const std::vector<float>& weights,
                          std::size_t g) {
    const std::size_t speakers = std::min(assignment.size(), weights.size());
    bool setAside = false;
    for (std::size_t s = 0; s < speakers; ++s)
      setAside = setAside || (assignment[s] == kSetAside && weights[s] > kActivityThreshold);
    if (!setAside) return;
    grid_.setAsideSpeech[g] = 1;
    for (std::size_t s = 0; s < speakers; ++s) {
      const std::int64_t c = assignment[s];
      if (c >= 0 && static_cast<std::size_t>(c) < grid_.clusters && !(weights[s] > kActivityThreshold))
        grid_.excluded[g * grid_.clusters + static_cast<std::size_t>(c)] = 1;
    }
  }

  const SegmentationOutput& segmentation_;
  const std::vector<std::vector<std::int64_t>>& assignments_;
  double windowDuration_;
  FrameGrid grid_;
};

std::vector<std::size_t> speakerCounts(const FrameGrid& grid, std::int64_t localSpeakers) {
  const auto limit =
      static_cast<double>(std::min<std::int64_t>(localSpeakers, static_cast<std::int64_t>(grid.clusters)));
  std::vector<std::size_t> counts(grid.frames, 0);
  for (std::size_t g = 0; g < grid.frames; ++g) {
    if (grid.windowFrames[g] == 0) continue;
    // Halves round to even, as the current rounding mode does by default.
    const double count = std::nearbyint(grid.localActivity[g] / static_cast<double>(grid.windowFrames[g]));
    counts[g] = static_cast<std::size_t>(std::clamp(count, 0.0, std::max(limit, 0.0)));
  }
  return counts;
}

std::string histogramLine(const FrameGrid& grid, const std::vector<std::size_t>& counts) {
  std::map<std::size_t, std::size_t> histogram;
  for (std::size_t g = 0; g < grid.frames; ++g)
    if (grid.windowFrames[g] > 0) ++histogram[counts[g]];
  std::string line;
  for (const auto& [count, frames] : histogram)
    line += (line.empty() ? "" : ", ") + std::to_string(count) + ":" + std::to_string(frames);
  return line;
}

// Up to `m` clusters with the largest activation sums in frame g; ties keep the
// lower index. Only clusters with activity there, and not excluded there, take part: when the frame counts
// more speakers than clusters were active (two local speakers of one cluster, a
// speaker whose embedding was set aside), an idle cluster would otherwise take the
// slot and, with overlaps removed, the active speaker's time.
std::vector<std::size_t> activeClusters(const FrameGrid& grid, std::size_t g, std::size_t m) {
  const double* sums = grid.activationSums.data() + g * grid.clusters;
  const char* excluded = grid.excluded.data() + g * grid.clusters;
  std::vector<std::size_t> order;
  for (std::size_t c = 0; c < grid.clusters; ++c)
    if (sums[c] > 0 && !excluded[c]) order.push_back(c);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sums[a] > sums[b]; });
  order.resize(std::min(m, order.size()));
  return order;
}

// Adds the frame from `t0` to the stretches, joined to the last one it follows on.
void addFrame(std::vector<UnassignedSpeech>& stretches, double t0, double frameDuration) {
  if (!stretches.empty() && stretches.back().endTimeSeconds >= t0 - frameDuration / 2) {
    stretches.back().endTimeSeconds = t0 + frameDuration;
  } else {
    stretches.push_back({t0, t0 + frameDuration});
  }
}

struct Accumulator {
  double start = 0;
  double end = 0;
  double scoreSum = 0;
  std::int64_t frameCount = 0;
};

class TurnBuilder {
 public:
  explicit TurnBuilder(const std::vector<std::vector<double>>& centroids) : centroids_(centroids) {}

  void frame(double t0, double frameDuration, const std::vector<std::pair<std::size_t, double>>& active) {
    for (auto it = open_.begin(); it != open_.end();) {
      const bool stillActive = std::any_of(active.begin(), active.end(),
                                           [&](const auto& entry) { return entry.first == it->first; });
      if (stillActive) {
        ++it;
        continue;
      }
      if (it->second.start < t0) yield(it->first, it->second, t0);
      it = open_.erase(it);
    }
    for (const auto& [cluster, score] : active) {
      const auto [entry, opened] = open_.try_emplace(cluster, Accumulator{t0, t0 + frameDuration, score, 1});
      if (opened) continue;
      entry->second.end = t0 + frameDuration;
      entry->second.scoreSum += score;
      entry->second.frameCount += 1;
    }
  }

  Segments finish() {
    for (const auto& [cluster, accumulator] : open_)
      if (accumulator.start < accumulator.end) yield(cluster, accumulator, accumulator.end);
    open_.clear();
    return std::move(segments_);
  }

 private:
  void yield(std::size_t cluster, const Accumulator& accumulator, double end) {
    std::vector<float> embedding;
    if (cluster < centroids_.size()) {
      embedding.assign(centroids_[cluster].begin(), centroids_[cluster].end());
    } else if (!centroids_.empty()) {
      embedding.assign(centroids_.front().size(), 0.0f);
    }
    segments_.emplace_back(
        "S" + std::to_string(cluster + 1), std::move(embedding), static_cast<float>(accumulator.start),
        static_cast<float>(end),
        clampedQuality(accumulator.scoreSum / static_cast<double>(accumulator.frameCount)));
  }

  const std::vector<std::vector<double>>& centroids_;
  std::map<std::size_t, Accumulator> open_;
  Segments segments_;
};

}  // namespace

OfflineReconstruction::OfflineReconstruction(OfflineDiarizerConfig config)
    : config_(std::move(config)), logger_("OfflineReconstruction") {}

std::vector<TimedSpeakerSegment> OfflineReconstruction::reconstruct(
    const SegmentationOutput& segmentation, const std::vector<std::vector<std::int64_t>>& assignments,
    const std::vector<std::vector<double>>& centroids, std::vector<UnassignedSpeech>* unassigned) const {
  if (segmentation.numChunks <= 0 || segmentation.numFrames <= 0 || !(segmentation.frameDuration > 0))
    return {};
  const std::size_t clusters = std::max<std::size_t>(1, centroids.size());
  const FrameGrid grid =
      GridBuilder(segmentation, assignments, clusters, config_.segmentation.windowDurationSeconds).build();
  const std::vector<std::size_t> counts = speakerCounts(grid, segmentation.numSpeakers);
  if (const std::string histogram = histogramLine(grid, counts); !histogram.empty())
    logger_.debug("Speaker-count histogram " + histogram);

  TurnBuilder turns(centroids);
  std::vector<std::pair<std::size_t, double>> active;
  for (std::size_t g = 0; g < grid.frames; ++g) {
    active.clear();
    for (std::size_t c : activeClusters(grid, g, counts[g])) active.emplace_back(c, grid.average(g, c));
    const double t0 = segmentation.frameDuration * static_cast<double>(g);
    turns.frame(t0, segmentation.frameDuration, active);
    if (unassigned && grid.setAsideSpeech[g] && active.size() < counts[g])
      addFrame(*unassigned, t0, segmentation.frameDuration);
  }
  const double gap =
      std::max(config_.postProcessing.minGapDurationSeconds, config_.segmentation.minDurationOff);
  return filterSegments(mergeSegments(turns.finish(), gap));
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::mergeSegments(
    std::vector<TimedSpeakerSegment> segments, double gap) {
  if (segments.empty()) return segments;
  sortByStart(segments);
  Segments merged;
  TimedSpeakerSegment current = segments.front();
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const TimedSpeakerSegment& next = segments[i];
    const double distance = double{next.startTimeSeconds} - double{current.endTimeSeconds};
    if (next.speakerId != current.speakerId || distance > gap) {
      merged.push_back(std::move(current));
      current = next;
      continue;
    }
    const double d1 = current.durationSeconds(), d2 = next.durationSeconds();
    const double quality = d1 + d2 <= 0 ? (double{current.qualityScore} + next.qualityScore) / 2
                                        : (d1 * current.qualityScore + d2 * next.qualityScore) / (d1 + d2);
    current =
        TimedSpeakerSegment(current.speakerId, current.embedding, current.startTimeSeconds,
                            std::max(current.endTimeSeconds, next.endTimeSeconds), clampedQuality(quality));
  }
  merged.push_back(std::move(current));
  return merged;
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::filterSegments(
    std::vector<TimedSpeakerSegment> segments) const {
  sortByStart(segments);
  const auto minimum = static_cast<float>(
      std::max(config_.segmentation.minDurationOn, config_.embedding.minSegmentDurationSeconds));
  Segments kept;
  for (TimedSpeakerSegment& segment : segments)
    if (segment.endTimeSeconds - segment.startTimeSeconds >= minimum) kept.push_back(std::move(segment));
  return config_.embedding.excludeOverlap ? excludeOverlaps(kept) : kept;
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::excludeOverlaps(
    const std::vector<TimedSpeakerSegment>& segments) const {
  Segments kept;
  for (const TimedSpeakerSegment& segment : segments) {
    const float start = kept.empty() ? segment.startTimeSeconds
                                     : std::max(segment.startTimeSeconds, kept.back().endTimeSeconds);
    const double remaining = double{segment.endTimeSeconds} - start;
    if (!(start < segment.endTimeSeconds) || remaining < config_.embedding.minSegmentDurationSeconds)
      continue;
    const double duration = segment.durationSeconds();
    const double share = duration <= 0 ? 1.0 : remaining / duration;
    kept.emplace_back(segment.speakerId, segment.embedding, start, segment.endTimeSeconds,
                      clampedQuality(segment.qualityScore * share));
  }
  return kept;
}

std::map<std::string, std::vector<float>> OfflineReconstruction::speakerEmbeddings(
    const std::vector<TimedSpeakerSegment>& segments) {
  std::map<std::string, std::pair<std::vector<float>, std::size_t>> sums;
  for (const TimedSpeakerSegment& segment : segments) {
    auto [entry, inserted] = sums.try_emplace(segment.speakerId, segment.embedding, 0);
    if (!inserted) {
      std::vector<float>& sum = entry->second.first;
      for (std::size_t j = 0; j < std::min(sum.size(), segment.embedding.size()); ++j)
        sum[j] += segment.embedding[j];
    }
    ++entry->second.second;
  }
  std::map<std::string, std::vector<float>> means;
  for (auto& [speaker, sum] : sums) {
    for (float& x : sum.first) x /= static_cast<float>(sum.second);
    means.emplace(speaker, std::move(sum.first));
  }
  return means;
}

}  // namespace vocalframe::diarization::offline
