#pragma once
// Rebuilds a recording's speaker turns from the per-window frame activity of
// the local speakers and the cluster each of them was given: windows laid on
// one frame grid, a speaker count per frame, that many clusters per frame,
// consecutive frames joined into turns, short gaps merged, short turns dropped
// and, by default, overlaps removed. Pure apart from logging; any thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "speech/diarization/DiarizationResult.h"
#include "speech/diarization/TimedSpeakerSegment.h"
#include "speech/diarization/offline/OfflineDiarizationRecords.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::diarization::offline {

class OfflineReconstruction {
 public:
  explicit OfflineReconstruction(OfflineDiarizerConfig config);

  // `assignments`: per window, one cluster index per local speaker (negative or
  // beyond the clusters: none; `kSetAside` for a speaker whose embedding was set aside, whose
  // speech is then no speaker's: not of the window's other, silent, speakers' clusters);
  // `centroids`: one per cluster. Sorted by start. With `unassigned`, the stretches where a
  // set-aside speaker's speech was given to no speaker are added to it, in start order.
  std::vector<TimedSpeakerSegment> reconstruct(const SegmentationOutput& segmentation,
                                               const std::vector<std::vector<std::int64_t>>& assignments,
                                               const std::vector<std::vector<double>>& centroids,
                                               std::vector<UnassignedSpeech>* unassigned = nullptr) const;

  // The mean embedding of every speaker's segments.
  static std::map<std::string, std::vector<float>> speakerEmbeddings(
      const std::vector<TimedSpeakerSegment>& segments);

  // Joins neighbours in start order of one speaker at most `gap` seconds apart.
  static std::vector<TimedSpeakerSegment> mergeSegments(std::vector<TimedSpeakerSegment> segments,
                                                        double gap);
  // Drops turns shorter than the minimum and, when configured, removes overlaps.
  std::vector<TimedSpeakerSegment> filterSegments(std::vector<TimedSpeakerSegment> segments) const;
  // Later-starting turns lose the part that overlaps turns already kept.
  std::vector<TimedSpeakerSegment> excludeOverlaps(const std::vector<TimedSpeakerSegment>& segments) const;

 private:
  OfflineDiarizerConfig config_;
  foundation::AppLogger logger_;
};

}  // namespace vocalframe::diarization::offline
