#pragma once
// Settings of the token-and-duration greedy decoder, carried inside `ASRConfig`
// and copied into every decoder. A plain value; any thread.

#include <vector>

namespace vocalframe::asr {

struct TdtConfig {
  // Declared setting: the greedy decoder always decodes durations.
  bool includeTokenDuration = true;
  int maxSymbolsPerStep = 10;
  std::vector<int> durationBins = {0, 1, 2, 3, 4};
  int blankId = 8192;
  int boundarySearchFrames = 20;
  int maxTokensPerChunk = 150;
  int consecutiveBlankLimit = 5;

  // The shared default, returned as a copy.
  static TdtConfig defaultConfig();

  bool operator==(const TdtConfig&) const = default;
};

}  // namespace vocalframe::asr
