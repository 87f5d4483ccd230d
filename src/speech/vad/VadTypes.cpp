#include "speech/vad/VadTypes.h"

namespace vocalframe::vad {

VadException VadException::modelProcessingFailed(const std::string& message) {
  return {VadError::modelProcessingFailed, "Model processing failed: " + message};
}

VadException VadException::notInitialized() {
  return {VadError::notInitialized, "VAD system not initialized"};
}

VadException VadException::modelLoadingFailed() {
  return {VadError::modelLoadingFailed, "Failed to load VAD model"};
}

}  // namespace vocalframe::vad
