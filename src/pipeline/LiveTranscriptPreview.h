#pragma once
// The live preview's published record and the two plain values that shape its
// text: the stabiliser, whose leading words never change once two hypotheses in
// a row agree on them, and the merger, which splices the decode of a recording's
// most recent seconds onto the text on display by the words they share. Words
// are runs of non-white-space; they compare case-insensitively and are joined
// with one space. Plain values; the owner's executor.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonEnum.h"

namespace tavrin::pipeline {

enum class LiveTranscriptPreviewDecodeMode { full, tail };
TAVRIN_JSON_ENUM(LiveTranscriptPreviewDecodeMode, full, tail)

enum class LiveTranscriptPreviewPhase { provisional, frozen };

struct LiveTranscriptPreviewState {
  std::string text;
  LiveTranscriptPreviewPhase phase = LiveTranscriptPreviewPhase::provisional;

  bool operator==(const LiveTranscriptPreviewState&) const = default;
};

std::vector<std::string> liveTranscriptPreviewWords(std::string_view text);

struct LiveTranscriptPreviewStabilizer {
  std::int64_t provisionalHoldbackWords = 3;
  std::vector<std::string> stableWords;
  std::vector<std::string> lastHypothesisWords;

  // Takes a hypothesis of the whole utterance; returns the text to display.
  std::string update(std::string_view hypothesis);
  static std::size_t commonPrefixCount(const std::vector<std::string>& a, const std::vector<std::string>& b);

  bool operator==(const LiveTranscriptPreviewStabilizer&) const = default;
};

struct LiveTranscriptPreviewMergeOutcome {
  std::string text;
  int overlapWords = 0;
  int anchorMisses = 0;
  bool anchorMissed = false;
  bool tailReset = false;

  bool operator==(const LiveTranscriptPreviewMergeOutcome&) const = default;
};

struct LiveTranscriptPreviewMerger {
  std::int64_t consecutiveAnchorMisses = 0;

  // `tail` is the trimmed, non-empty text of a decode of the recording's end.
  LiveTranscriptPreviewMergeOutcome merge(std::string_view displayed,
                                          const std::vector<std::string>& stableWords, std::string_view tail);
  // The longest k of at least `minimum` and at most 20 with the last k words of
  // `displayed` equal to the first k of `tail`; 0 when there is none.
  static std::size_t anchorOverlap(const std::vector<std::string>& displayed,
                                   const std::vector<std::string>& tail, std::size_t minimum);
  static bool sameWords(std::span<const std::string> a, std::span<const std::string> b);

  bool operator==(const LiveTranscriptPreviewMerger&) const = default;
};

}  // namespace tavrin::pipeline
