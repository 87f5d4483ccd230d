#include "speech/diarization/SortformerConfig.h"

#include <algorithm>

namespace vocalframe::diarization {

SortformerConfig::SortformerConfig(int chunkLen, int chunkLeftContext, int chunkRightContext, int fifoLen,
                                   int spkcacheLen, int spkcacheUpdatePeriod, int spkcacheSilFramesPerSpk,
                                   bool debugMode, float silenceThreshold, float predScoreThreshold,
                                   float scoresBoostLatest, float strongBoostRate, float weakBoostRate,
                                   float minPosScoresRate)
    : chunkLen(std::max(chunkLen, 1)),
      chunkLeftContext(chunkLeftContext),
      chunkRightContext(chunkRightContext),
      fifoLen(fifoLen),
      spkcacheLen(std::max(spkcacheLen, (spkcacheSilFramesPerSpk + 1) * 4)),
      spkcacheUpdatePeriod(
          std::max(this->chunkLen, std::min(spkcacheUpdatePeriod, fifoLen + this->chunkLen))),
      spkcacheSilFramesPerSpk(spkcacheSilFramesPerSpk),
      debugMode(debugMode),
      silenceThreshold(silenceThreshold),
      predScoreThreshold(predScoreThreshold),
      scoresBoostLatest(scoresBoostLatest),
      strongBoostRate(strongBoostRate),
      weakBoostRate(weakBoostRate),
      minPosScoresRate(minPosScoresRate) {}

namespace {

SortformerConfig preset(int chunkLen, int chunkRightContext, int fifoLen, int spkcacheUpdatePeriod) {
  return {chunkLen, 1,     chunkRightContext,
          fifoLen,  188,   spkcacheUpdatePeriod,
          3,        false, 0.2f,
          0.25f,    0.05f, 0.75f,
          1.5f,     0.5f};
}

}  // namespace

const SortformerConfig& SortformerConfig::defaultConfiguration() {
  static const SortformerConfig config = preset(6, 7, 40, 31);
  return config;
}

const SortformerConfig& SortformerConfig::nvidiaLowLatency() {
  static const SortformerConfig config = preset(6, 7, 188, 144);
  return config;
}

const SortformerConfig& SortformerConfig::nvidiaHighLatency() {
  static const SortformerConfig config = preset(340, 40, 40, 340);
  return config;
}

bool SortformerConfig::isCompatible(const SortformerConfig& other) const {
  return chunkMelFrames() == other.chunkMelFrames() && fifoLen == other.fifoLen &&
         spkcacheLen == other.spkcacheLen;
}

}  // namespace vocalframe::diarization
