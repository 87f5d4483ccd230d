#pragma once
// The voice activity detector's values: its configuration, the model state carried
// from chunk to chunk, one chunk's result and the detector's error. Plain values;
// any thread.

#include <array>
#include <string>
#include <vector>

#include "speech/foundation/ComputeUnits.h"
#include "speech/foundation/PackageError.h"

namespace vocalframe::vad {

inline constexpr int kVadSampleRate = 16000;
inline constexpr std::size_t kVadChunkSamples = 4096;
inline constexpr std::size_t kVadContextSamples = 64;
inline constexpr std::size_t kVadStateSize = 128;

struct VadConfig {
  float defaultThreshold = 0.85f;  // a chunk at or above this counts as voice
  bool debugMode = false;
  foundation::ComputeUnits computeUnits = foundation::ComputeUnits::cpuAndNeuralEngine;
};

struct VadState {
  std::vector<float> hiddenState = std::vector<float>(kVadStateSize, 0.0f);
  std::vector<float> cellState = std::vector<float>(kVadStateSize, 0.0f);
  std::vector<float> context =
      std::vector<float>(kVadContextSamples, 0.0f);  // last samples of the chunk before

  static VadState initial() { return {}; }
};

struct VadResult {
  float probability = 0.0f;
  bool isVoiceActive = false;
  double processingTime = 0.0;  // seconds
  VadState outputState;
};

enum class VadError { modelProcessingFailed, notInitialized, modelLoadingFailed };

class VadException : public foundation::PackageError<VadError> {
 public:
  static VadException modelProcessingFailed(const std::string& message);
  static VadException notInitialized();
  static VadException modelLoadingFailed();

 private:
  using PackageError::PackageError;
};

}  // namespace vocalframe::vad
