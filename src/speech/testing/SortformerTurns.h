#pragma once
// Streaming a recording through the end-to-end diarizer in pieces, and the
// check that a timeline holds the tone recording's turns: one segment per
// speaker, each within a model frame of its turn, and a stream's last segment
// ending where its diarized frames end. Test code only.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "speech/diarization/sortformer/SortformerDiarizer.h"
#include "speech/testing/ToneRecordings.h"

namespace vocalframe::testing {

// The finalized timeline of `samples` fed in pieces of `piece` samples.
inline std::shared_ptr<diarization::SortformerTimeline> diarizeInPieces(
    diarization::SortformerDiarizer& diarizer, std::span<const float> samples, std::size_t piece) {
  for (std::size_t at = 0; at < samples.size(); at += piece)
    diarizer.processSamples(samples.subspan(at, std::min(piece, samples.size() - at)));
  auto timeline = diarizer.timeline();
  timeline->finalize();
  return timeline;
}

inline void expectOneSegmentPerTurn(const diarization::SortformerTimeline& timeline,
                                    const std::vector<ToneTurn>& turns) {
  for (const auto& turn : turns) {
    const auto& list = timeline.segments[static_cast<std::size_t>(turn.speaker)];
    ASSERT_EQ(list.size(), 1u) << turn.speaker;
    EXPECT_NEAR(list[0].startTime(), turn.start, 0.08) << turn.speaker;
    // A stream is diarized up to its last whole chunk.
    EXPECT_NEAR(list[0].endTime(), std::min(turn.end, static_cast<double>(timeline.duration())), 0.08)
        << turn.speaker;
  }
}

}  // namespace vocalframe::testing
