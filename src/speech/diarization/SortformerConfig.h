#pragma once
// The chunk geometry of the streaming end-to-end diarizer, with its three preset
// configurations, one per model variant. Plain values; any thread.

namespace vocalframe::diarization {

struct SortformerConfig {
  int chunkLen = 6;
  int chunkLeftContext = 1;
  int chunkRightContext = 7;
  int fifoLen = 40;
  int spkcacheLen = 188;
  int subsamplingFactor = 8;

  static const SortformerConfig& defaultConfiguration();
  static const SortformerConfig& lowLatency();
  static const SortformerConfig& highLatency();
};

}  // namespace vocalframe::diarization
