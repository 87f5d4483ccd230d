#pragma once
// The synthesizer's fixed numbers: audio format, model widths, generation limits,
// the default voice and where the repository keeps its models. Read-only; any thread.

#include <string_view>

namespace vocalframe::synthesis {

struct PocketTtsConstants {
  static constexpr int sampleRate = 24000;
  static constexpr int samplesPerFrame = 1920;
  static constexpr int latentDim = 32;
  static constexpr int modelDim = 1024;
  static constexpr int vocabSize = 4001;
  static constexpr int flowSteps = 1;
  static constexpr float temperature = 0.7f;
  static constexpr float eosThreshold = -4.0f;
  static constexpr int shortTextFramesAfterEos = 3;
  static constexpr int longTextFramesAfterEos = 1;
  static constexpr int extraFramesAfterEos = 2;
  static constexpr int shortTextWordLimit = 5;
  static constexpr int maxTokensPerChunk = 50;
  static constexpr int kvCacheLength = 1000;
  static constexpr std::string_view defaultVoice = "alba";
  static constexpr std::string_view modelsDirectoryName = "Models";
};

}  // namespace vocalframe::synthesis
